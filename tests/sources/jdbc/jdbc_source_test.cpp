// The JDBC source read through ReadData from H2 file databases: the exact text of every
// common type, nulls and empty values, long values, the record limit, the count, and the
// failures that must be "E" lines without the password.
#include "sources/jdbc/jdbc_source.h"

#include <gtest/gtest.h>

#include <functional>

#include "jdbc_test_support.h"
#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"

namespace quillon {
namespace {

// Everything one ReadData call handed to the callbacks. Rows, Nulls and LastFlags get one entry
// per delivered record and stay in step. FieldNames are taken from the first record only. Log
// keeps every line in order, and Descs is copied from the reader after the read.
struct TReadResult {
    std::vector<std::string> FieldNames;
    std::vector<std::vector<std::string>> Rows;
    std::vector<std::vector<bool>> Nulls;
    std::vector<int> LastFlags;
    std::vector<std::pair<std::string, std::string>> Log;
    TODBCFieldDescs Descs;

    // True when a line has exactly this status and contains part. An empty part matches any
    // message, which is how the tests ask whether any Error or Warning line was written.
    bool Logged(const std::string& status, const std::string& part) const {
        for (const auto& [s, m] : Log)
            if (s == status && m.find(part) != std::string::npos) return true;
        return false;
    }
    // Joins the whole log as "status: message" lines, both for failure output and so a secret can
    // be searched for anywhere in it.
    std::string LogText() const {
        std::string text;
        for (const auto& [s, m] : Log) text += s + ": " + m + "\n";
        return text;
    }
};

class JdbcSource : public testing::Test {
protected:
    // Runs once before the suite. The environment must be set before the process's Java VM first
    // starts, and the JDBC kind must be registered before any reader asks for it.
    static void SetUpTestSuite() {
        test::UseTestJavaSetup();
        RegisterSource(dsJDBC, MakeJdbcSource);
    }

    // A table read of one named table with every record, using the fixture's user and password as
    // separate fields. Each test then changes only the fields it cares about.
    static TReaderConnection Connection(const test::TH2Database& db, const std::string& table) {
        TReaderConnection c;
        c.ConnectionType = dsJDBC;
        c.Server = db.Url();
        c.UserName = test::kH2User;
        c.Password = test::kH2Password;
        c.IsTable = true;
        c.Tables = table;
        c.ReadAllData = true;
        c.ReadAllTables = true;
        return c;
    }

    // Installs fresh log and data callbacks bound to a local result, then reads. LastRecordFile is
    // sampled inside the data callback, so each LastFlags entry is the flag as it stood while that
    // record was delivered.
    static TReadResult Read(TDataReader& reader) {
        TReadResult result;
        reader.setOnWriteToLog([&result](const std::string& status, const std::string& message) {
            result.Log.emplace_back(status, message);
        });
        reader.setOnSetData([&result, &reader](const TTrValues& values) {
            result.LastFlags.push_back(reader.Connection().LastRecordFile);
            if (result.FieldNames.empty())
                for (const TTrValue& v : values) result.FieldNames.push_back(v.FieldName);
            std::vector<std::string> row;
            std::vector<bool> nulls;
            for (const TTrValue& v : values) {
                row.push_back(v.StrValue);
                nulls.push_back(v.ValueIsNull);
            }
            result.Rows.push_back(std::move(row));
            result.Nulls.push_back(std::move(nulls));
        });
        reader.ReadData();
        result.Descs = reader.FieldDescs;
        return result;
    }

    // Reads with a new reader. count sets CountNumberOfRecords, which the count test expects to
    // produce the total in an Information line.
    static TReadResult Read(const TReaderConnection& c, bool count = false) {
        TDataReader reader;
        reader.setConnection(c);
        reader.CountNumberOfRecords = count;
        return Read(reader);
    }
};

// One column of the all-types table: its name, its SQL type, the literal inserted in the value
// row, and the exact text the source must deliver for it.
struct TTypeCase {
    const char* Column;
    const char* Type;
    const char* Literal;
    const char* Expected;
};

TEST_F(JdbcSource, EveryCommonTypeHasTheOdbcSourcesText) {
    // The expected texts encode several rules. Decimals drop trailing zeros, so 10.50 becomes 10.5
    // and 100.000 becomes 100. Doubles keep 15 significant digits and use an E exponent when large
    // or small. Booleans become 1 and 0, and CHAR(5) is padded to five characters. Dates gain a
    // zero time with milliseconds, binary becomes lower-case hex, and UUIDs are upper case.
    const std::vector<TTypeCase> cases = {
        {"I8", "TINYINT", "-128", "-128"},
        {"I16", "SMALLINT", "-32768", "-32768"},
        {"I32", "INTEGER", "2147483647", "2147483647"},
        {"I64", "BIGINT", "-9223372036854775808", "-9223372036854775808"},
        {"D10", "DECIMAL(10,2)", "10.50", "10.5"},
        {"D38", "NUMERIC(38,10)", "1234567890123456789012345678.0123456789", "1234567890123456789012345678.0123456789"},
        {"DNEG", "NUMERIC(10,4)", "-0.5000", "-0.5"},
        {"DZERO", "NUMERIC(10,3)", "100.000", "100"},
        {"DBIG", "DECFLOAT", "1.5E+30", "1500000000000000000000000000000"},
        {"DBL", "DOUBLE PRECISION", "3.14159265358979", "3.14159265358979"},
        {"DBLBIG", "DOUBLE PRECISION", "1.5e300", "1.5E300"},
        {"DBLSMALL", "DOUBLE PRECISION", "-1.5e-7", "-1.5E-7"},
        {"DBL17", "DOUBLE PRECISION", "0.1234567890123456789", "0.123456789012346"},
        {"RL", "REAL", "0.1", "0.1"},
        {"BOOL", "BOOLEAN", "TRUE", "1"},
        {"BOOLF", "BOOLEAN", "FALSE", "0"},
        {"CH", "CHAR(5)", "'abc'", "abc  "},
        {"VC", "VARCHAR(40)", "'hello, \"world\"'", "hello, \"world\""},
        {"NAT", "VARCHAR(40)", "U&'Gr\\00fc\\00dfe, \\6771\\4eac \\+01f600'",
         "Gr\xc3\xbc\xc3\x9f"
         "e, \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80"},
        {"EMPTY", "VARCHAR(10)", "''", ""},
        {"DT", "DATE", "DATE '2012-09-01'", "2012-09-01 00:00:00.000"},
        {"DTOLD", "DATE", "DATE '0001-01-01'", "0001-01-01 00:00:00.000"},
        {"TM", "TIME", "TIME '13:45:59'", "13:45:59"},
        {"TS", "TIMESTAMP", "TIMESTAMP '2020-02-29 23:59:58.123'", "2020-02-29 23:59:58.123"},
        {"TSWHOLE", "TIMESTAMP", "TIMESTAMP '2024-01-01 00:00:00'", "2024-01-01 00:00:00.000"},
        {"TS9", "TIMESTAMP(9)", "TIMESTAMP '2020-02-29 23:59:58.123456789'", "2020-02-29 23:59:58.123456789"},
        {"BIN", "VARBINARY(8)", "X'00ff10ab'", "00ff10ab"},
        {"GID", "UUID", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"},
    };
    // Builds one CREATE TABLE and a two-row INSERT from the cases. Row ID 1 holds every literal
    // and row ID 2 holds NULL in every case column, so each type is checked both with a value and
    // as a null.
    std::string columns = "ID INTEGER PRIMARY KEY";
    std::string values = "1";
    std::string nulls = "2";
    for (const TTypeCase& c : cases) {
        columns += std::string(", ") + c.Column + " " + c.Type;
        values += std::string(", ") + c.Literal;
        nulls += ", NULL";
    }
    const test::TH2Database db("CREATE TABLE ALL_TYPES (" + columns + ");\nINSERT INTO ALL_TYPES VALUES (" + values +
                               "), (" + nulls + ");\n");
    TReaderConnection c = Connection(db, "ALL_TYPES");
    // A statement rather than the table name, so that ORDER BY guarantees the value row is
    // delivered before the null row.
    c.IsTable = false;
    c.SelectStatement = "select * from ALL_TYPES order by ID";
    const TReadResult r = Read(c);
    ASSERT_EQ(r.Rows.size(), 2u) << r.LogText();
    EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
    // ID plus one field per case, each name wrapped in brackets.
    ASSERT_EQ(r.FieldNames.size(), cases.size() + 1);
    EXPECT_EQ(r.FieldNames[0], "[ID]");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::size_t f = i + 1;
        SCOPED_TRACE(std::string(cases[i].Column) + " " + cases[i].Type);
        EXPECT_EQ(r.FieldNames[f], std::string("[") + cases[i].Column + "]");
        EXPECT_EQ(r.Rows[0][f], cases[i].Expected);
        // Only the EMPTY case is expected to be null in the value row: an empty text arrives as
        // null, not as an empty value.
        EXPECT_EQ(r.Nulls[0][f], std::string(cases[i].Expected).empty());
        EXPECT_EQ(r.Rows[1][f], "");
        EXPECT_TRUE(r.Nulls[1][f]);
    }
    // The column descriptions: the type name, sizes, and whether nulls are allowed.
    ASSERT_EQ(r.Descs.size(), cases.size() + 1);
    // ID is the primary key and so not nullable; field 1 (I8) allows nulls.
    EXPECT_TRUE(r.Descs[0].Mandatory);
    EXPECT_FALSE(r.Descs[1].Mandatory);
    // Index 5 is the D10 column, DECIMAL(10,2). FieldNo counts from 1, which makes it 6.
    EXPECT_EQ(r.Descs[5].DataType, "DECIMAL");
    EXPECT_EQ(r.Descs[5].Precision, 10);
    EXPECT_EQ(r.Descs[5].Scale, 2);
    EXPECT_EQ(r.Descs[5].FieldNo, 6);
}

TEST_F(JdbcSource, EmptyIsNullLongTextAndBinaryArriveWhole) {
    // With no extra SQL the database holds only the shared fixture, which provides the
    // EMPTY_VALUES, LONG_VALUES and ITEMS tables.
    const test::TH2Database db;
    TReaderConnection c = Connection(db, "EMPTY_VALUES");
    TReadResult r = Read(c);
    ASSERT_EQ(r.Rows.size(), 3u) << r.LogText();
    // Field 3 of row 2 is empty after a row that had a value there.
    EXPECT_EQ(r.Rows[1][2], "");
    // Row 2's empty field 3 must be null even though row 1 filled it, while field 2 of the same
    // row keeps its value, so null state must not carry over between records.
    EXPECT_TRUE(r.Nulls[1][2]);
    EXPECT_FALSE(r.Nulls[1][1]);
    EXPECT_TRUE(r.Nulls[2][1]);
    EXPECT_TRUE(r.Nulls[2][2]);

    // The same connection reads another table. 3 MiB of text plus one 4-byte UTF-8 character,
    // 3145732 bytes in all, must arrive in one piece.
    c.Tables = "LONG_VALUES";
    r = Read(c);
    ASSERT_EQ(r.Rows.size(), 1u) << r.LogText();
    const std::string& doc = r.Rows[0][1];
    ASSERT_EQ(doc.size(), 3u * 1024 * 1024 + 4);
    EXPECT_EQ(doc.substr(0, 16), "abcdefghabcdefgh");
    EXPECT_EQ(doc.substr(doc.size() - 4), "\xf0\x9f\x98\x80");
    // Binary comes back as two lower-case hex digits per byte, including bytes above 7f.
    EXPECT_EQ(r.Rows[0][2], "000102030405060708090a0b0c0d0e0f7f80feff");
}

TEST_F(JdbcSource, CountGivesTheTotalAndFlagsTheLastRecord) {
    const test::TH2Database db;
    // With counting on, an Information line must carry the total of 10, and only the last
    // delivered record carries LastRecordFile 1.
    const TReadResult r = Read(Connection(db, "ITEMS"), true);
    ASSERT_EQ(r.Rows.size(), 10u) << r.LogText();
    EXPECT_FALSE(r.Logged("Warning", "")) << r.LogText();
    EXPECT_TRUE(r.Logged("Information", "10")) << r.LogText();
    EXPECT_EQ(r.LastFlags.back(), 1);
    EXPECT_EQ(r.LastFlags.front(), 0);
    // A space in a column name is kept inside the brackets.
    EXPECT_EQ(r.FieldNames, (std::vector<std::string>{"[ID]", "[NAME]", "[LOWER CASE]"}));
    EXPECT_EQ(r.Rows[9], (std::vector<std::string>{"10", "item 10", "20"}));
}

TEST_F(JdbcSource, RecordLimitStopsAtThreeAndTheNextReadWorks) {
    const test::TH2Database db;
    TReaderConnection c = Connection(db, "ITEMS");
    // A limit of 3 instead of every record. The same reader is read twice, so the limit and its
    // Information line must hold on the second ReadData too.
    c.ReadAllData = false;
    c.NoOfRecordsToRead = 3;
    TDataReader reader;
    reader.setConnection(c);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("read " + std::to_string(pass + 1));
        const TReadResult r = Read(reader);
        ASSERT_EQ(r.Rows.size(), 3u) << r.LogText();
        EXPECT_EQ(r.Rows[2][0], "3");
        EXPECT_TRUE(r.Logged("Information", "Read first 3 records")) << r.LogText();
        EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
    }
}

TEST_F(JdbcSource, BlankUserPassesTheUrlAlone) {
    const test::TH2Database db;
    // The URL carries the credentials; H2 refuses a user or password given twice, so
    // this read only works when neither is passed as a property.
    TReaderConnection c = Connection(db, "ITEMS");
    c.Server = db.Url() + ";USER=" + test::kH2User + ";PASSWORD=" + test::kH2Password;
    // A user of only spaces counts as blank. The read succeeds only if neither this user nor the
    // differing password is sent alongside the URL's own.
    c.UserName = "   ";
    c.Password = "not this one";
    const TReadResult r = Read(c);
    EXPECT_EQ(r.Rows.size(), 10u) << r.LogText();
}

TEST_F(JdbcSource, FailuresAreErrorLinesThatNameTheSourceAndHideThePassword) {
    const test::TH2Database db;
    // Each case changes one field of a working connection and gives text the Error line must
    // contain.
    struct TCase {
        const char* Name;
        std::function<void(TReaderConnection&)> Change;
        const char* Expected;  // part of the "E" line
    };
    // A wrong password containing characters that are special in URLs; it must never appear in the
    // log.
    const std::string wrong = "Wr0ng&Secret#1";
    const TCase cases[] = {
        {"missing table", [](TReaderConnection& c) { c.Tables = "NO_SUCH_TABLE"; }, "NO_SUCH_TABLE"},
        {"wrong password", [&](TReaderConnection& c) { c.Password = wrong; }, "Wrong user name or password"},
        {"bad statement",
         [](TReaderConnection& c) {
             c.IsTable = false;
             c.SelectStatement = "select nonsense from ITEMS";
         },
         "select nonsense from ITEMS"},
        {"no driver", [](TReaderConnection& c) { c.Server = "jdbc:nosuchdb:x"; },
         "No suitable driver found for jdbc:nosuchdb:x (put the driver's jar on QUILLON_JDBC_CLASSPATH)"},
        {"no driver, passwords in the URL",
         [&](TReaderConnection& c) {
             // The password appears twice, once after "ann:" and once as a Password parameter. The
             // expected message shows both as *** while the rest of the URL, user names included,
             // is kept.
             c.Server = "jdbc:nosuchdb://ann:" + wrong + "@db/x?user=ann&Password=Url5ecret;ssl=true";
             c.UserName.clear();
         },
         "No suitable driver found for jdbc:nosuchdb://ann:***@db/x?user=ann&Password=***;ssl=true"},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TReaderConnection c = Connection(db, "ITEMS");
        tc.Change(c);
        const TReadResult r = Read(c, true);
        EXPECT_TRUE(r.Rows.empty());
        EXPECT_TRUE(r.Logged("Error", tc.Expected)) << r.LogText();
        const std::string text = r.LogText();
        // No line may contain the fixture's password, the wrong password, or the URL's Password
        // parameter value.
        EXPECT_EQ(text.find(test::kH2Password), std::string::npos) << text;
        EXPECT_EQ(text.find(wrong), std::string::npos) << text;
        EXPECT_EQ(text.find("Url5ecret"), std::string::npos) << text;
    }
    // No database file was made from a URL with the credentials appended.
    for (const auto& entry : std::filesystem::directory_iterator(db.Dir()))
        EXPECT_EQ(entry.path().filename().string().find('?'), std::string::npos) << entry.path();
}

TEST_F(JdbcSource, AnErrorWhileFetchingIsAnErrorAndKeepsTheRecordsDelivered) {
    const test::TH2Database db;
    // Lazy execution makes H2 compute each row at fetch time, so row 5 fails there.
    TReaderConnection c = Connection(db, "");
    c.Server = db.Url() + ";LAZY_QUERY_EXECUTION=TRUE";
    c.IsTable = false;
    // 10 / (X - 5) divides by zero at X = 5, so rows 1 to 4 are delivered and the fifth fetch
    // fails.
    c.SelectStatement = "select X, 10 / (X - 5) from SYSTEM_RANGE(1, 10)";
    const TReadResult r = Read(c);
    EXPECT_EQ(r.Rows.size(), 4u) << r.LogText();
    // One Error names the statement and how many records came before the failure; another carries
    // the database's own message.
    EXPECT_TRUE(r.Logged("Error", "Reading select X, 10 / (X - 5) from SYSTEM_RANGE(1, 10) failed after 4 record(s)"))
        << r.LogText();
    EXPECT_TRUE(r.Logged("Error", "Division by zero")) << r.LogText();
}

TEST_F(JdbcSource, ListsTheTablesOfTheDatabase) {
    const test::TH2Database db;
    TDataReader reader;
    reader.setConnection(Connection(db, ""));
    // The context wraps a reader whose connection names no table.
    TSourceContext context(reader);
    StringArray tables;
    MakeJdbcSource()->ListTables(context, tables);
    // Sorted so the check does not depend on the order the listing returns.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (StringArray{"EMPTY_VALUES", "ITEMS", "LONG_VALUES"}));
}

}  // namespace
}  // namespace quillon
