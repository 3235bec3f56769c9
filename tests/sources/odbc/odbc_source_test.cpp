// The ODBC source read through ReadData against each real driver: counting, bulk and
// single-row fetch, limits, field names, long values, under-reported column sizes,
// failures before and during the fetch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "tests/sources/odbc/odbc_read_helper.h"

namespace quillon {
namespace {

using test::ReadTable;
using test::ReadWith;
using test::TReadResult;
using test::TTestDataSource;

enum class TDriver { Sqlite, Postgres, MariaDb };

// Gives each instantiated test a readable suffix, such as CountsThenReadsEveryRowInBulk/SQLite,
// instead of a parameter index.
std::string DriverName(const ::testing::TestParamInfo<TDriver>& info) {
    switch (info.param) {
        case TDriver::Sqlite:
            return "SQLite";
        case TDriver::Postgres:
            return "PostgreSQL";
        case TDriver::MariaDb:
            return "MariaDB";
    }
    return "unknown";
}

class OdbcSource : public ::testing::TestWithParam<TDriver> {
protected:
    // Picks the data source that matches the driver under test, copying it into Source so a test
    // may adjust its copy.
    void SetUp() override {
        const auto& env = test::OdbcTestEnv();
        switch (GetParam()) {
            case TDriver::Sqlite:
                Source = env.Sqlite;
                break;
            case TDriver::Postgres:
                Source = env.Postgres;
                break;
            case TDriver::MariaDb:
                Source = env.MariaDb;
                break;
        }
        // GTEST_SKIP in SetUp skips the test body, so a driver missing from the machine shows as
        // skipped with the reason held in Missing, not as a failure.
        if (!Source.Available) GTEST_SKIP() << Source.Missing;
    }

    // SQL that yields the numbers 1..n as column x.
    std::string Numbers(int n) const {
        // Each dialect needs its own row generator: a recursive CTE for SQLite, generate_series
        // for PostgreSQL, and the seq_1_to_N table for MariaDB, so n is pasted into the SQL text.
        const std::string count = std::to_string(n);
        switch (GetParam()) {
            case TDriver::Sqlite:
                return "with recursive c(x) as (select 1 union all select x + 1 from c where x < " + count +
                       ") select x from c";
            case TDriver::Postgres:
                return "select x from generate_series(1, " + count + ") as g(x)";
            case TDriver::MariaDb:
                return "select seq as x from seq_1_to_" + count;
        }
        return "";
    }

    void Exec(const std::vector<std::string>& statements) const { test::ExecDirect(Source, statements); }

    // Drops the table first so each run starts from a fresh table; fill is the rest of an INSERT,
    // usually a SELECT built from Numbers.
    void MakeTable(const std::string& name, const std::string& columns, const std::string& fill) const {
        Exec({"drop table if exists " + name, "create table " + name + " (" + columns + ")",
              "insert into " + name + " " + fill});
    }

    bool Is(TDriver d) const { return GetParam() == d; }

    TTestDataSource Source;
};

TEST_P(OdbcSource, CountsThenReadsEveryRowInBulk) {
    // In MariaDB's default mode || is a logical OR, so the name column is built with concat there
    // and with || elsewhere, giving "name 1" up to "name 1234".
    MakeTable("rows1234", "id integer, name varchar(20)",
              "select x, " + std::string(Is(TDriver::MariaDb) ? "concat('name ', x)" : "'name ' || x") + " from (" +
                  Numbers(1234) + ") n");
    // Each assertion is made on both the bulk path and the single-row path from one table.
    for (bool bulk : {true, false}) {
        TReaderConnection c = test::OdbcConnection(Source, "rows1234");
        c.DisableBulkFetch = !bulk;
        // The second argument turns on record counting, so the "Data Source has" line must appear
        // before the rows.
        const TReadResult r = ReadWith(c, true);
        ASSERT_EQ(r.Rows.size(), 1234u) << r.LogText();
        EXPECT_TRUE(r.Logged("Information", "Source Table: rows1234")) << r.LogText();
        EXPECT_TRUE(r.Logged("Information", "Data Source has: 1234 Record(s)")) << r.LogText();
        EXPECT_EQ(r.Logged("Information", "Using Bulk Fetch"), bulk) << r.LogText();
        EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
        EXPECT_FALSE(r.Logged("Warning", "")) << r.LogText();
        // Order as the database returns it, every value intact.
        std::vector<int> ids;
        // No ORDER BY is used, so the loop only checks that each row pairs its id with its own
        // name; the sorted ids must then be exactly 1..1234, which shows that no row was lost or
        // repeated.
        for (std::size_t i = 0; i < r.Rows.size(); ++i) {
            ids.push_back(std::stoi(r.Rows[i][0]));
            EXPECT_EQ(r.Rows[i][1], "name " + r.Rows[i][0]);
        }
        std::sort(ids.begin(), ids.end());
        for (int i = 0; i < 1234; ++i) ASSERT_EQ(ids[static_cast<std::size_t>(i)], i + 1);
        // Field names reach the writers upper-cased and in brackets, whatever case the table used.
        EXPECT_EQ(r.FieldNames, (std::vector<std::string>{"[ID]", "[NAME]"}));
    }
}

// The count runs beside the read; it must still be known when the last record goes
// out, whether the table ends inside a rowset, exactly at its end, or is empty.
TEST_P(OdbcSource, CountedReadFlagsOnlyTheLastRecordLast) {
    // For each size the expected flags are all 0 except the final record's: rows=3 gives {0,0,1},
    // and rows=0 gives an empty vector, so no flag may be raised at all.
    for (int rows : {0, 1, 499, 500, 1000, 1234}) {
        const std::string table = "flags" + std::to_string(rows);
        // An empty table cannot be filled through MakeTable, so it is created directly with no
        // insert.
        if (rows == 0)
            Exec({"drop table if exists " + table, "create table " + table + " (id integer)"});
        else
            MakeTable(table, "id integer", Numbers(rows));
        for (bool bulk : {true, false}) {
            TReaderConnection c = test::OdbcConnection(Source, table);
            c.DisableBulkFetch = !bulk;
            const TReadResult r = ReadWith(c, true);
            // SCOPED_TRACE labels every failure in this iteration with the table and fetch path,
            // as the loops would otherwise hide which case failed.
            SCOPED_TRACE(table + (bulk ? " bulk" : " single rows"));
            ASSERT_EQ(r.Rows.size(), static_cast<std::size_t>(rows)) << r.LogText();
            EXPECT_TRUE(r.Logged("Information", "Data Source has: " + std::to_string(rows) + " Record(s)"))
                << r.LogText();
            std::vector<int> expected(static_cast<std::size_t>(rows), 0);
            if (rows > 0) expected.back() = 1;
            EXPECT_EQ(r.LastFlags, expected);
        }
    }
}

// A host that runs threads counts before the read instead of beside it, with the same
// outcome.
TEST_P(OdbcSource, CountsTheSameInAProcessThatRunsThreads) {
    MakeTable("threaded", "id integer", Numbers(700));
    std::promise<void> release;
    // The waiting thread blocks on the promise's future for the whole read, so the process really
    // runs a second thread while ReadData counts.
    std::thread waiting([done = release.get_future()]() mutable { done.wait(); });
    const TReadResult r = ReadWith(test::OdbcConnection(Source, "threaded"), true);
    // The promise is released and the thread joined before any assertion; a std::thread destroyed
    // while still joinable would call std::terminate.
    release.set_value();
    waiting.join();
    ASSERT_EQ(r.Rows.size(), 700u) << r.LogText();
    EXPECT_TRUE(r.Logged("Information", "Data Source has: 700 Record(s)")) << r.LogText();
    EXPECT_EQ(r.LastFlags.back(), 1);
    // The final record carries the flag and no earlier record does, which is the same outcome as
    // the counted read without threads.
    EXPECT_EQ(std::count(r.LastFlags.begin(), r.LastFlags.end(), 1), 1);
}

TEST_P(OdbcSource, RecordLimitDeliversThatManyAndSaysSo) {
    MakeTable("rows50", "id integer", Numbers(50));
    for (bool bulk : {true, false}) {
        // A limit of 0 is still tried: the expected size is max(limit, 1), so 10 gives 10 rows and
        // 0 gives one row, while the log line still repeats the limit as given.
        for (std::uint32_t limit : {10u, 0u}) {
            TReaderConnection c = test::OdbcConnection(Source, "rows50");
            c.DisableBulkFetch = !bulk;
            c.ReadAllData = false;
            c.NoOfRecordsToRead = limit;
            const TReadResult r = ReadWith(c);
            // NoOfRecordsToRead only applies because ReadAllData was turned off.
            EXPECT_EQ(r.Rows.size(), std::max<std::size_t>(limit, 1)) << r.LogText();
            EXPECT_TRUE(r.Logged("Information", "Read first " + std::to_string(limit) + " records")) << r.LogText();
        }
    }
}

// The record limit applies to each table: Tables=a;b gives that many of each, on the
// bulk path as on the single-row path.
TEST_P(OdbcSource, RecordLimitEndsTheTableNotTheRead) {
    // The two tables differ in size so that a limit which ended the whole read would show up as 5
    // rows instead of 10.
    MakeTable("limit_a", "id integer", Numbers(20));
    MakeTable("limit_b", "id integer", Numbers(30));
    for (bool bulk : {true, false}) {
        TReaderConnection c = test::OdbcConnection(Source, "limit_a;limit_b");
        c.DisableBulkFetch = !bulk;
        c.ReadAllData = false;
        c.NoOfRecordsToRead = 5;
        const TReadResult r = ReadWith(c);
        // 5 from limit_a and 5 from limit_b make 10, even though the tables hold 20 and 30 rows.
        EXPECT_EQ(r.Rows.size(), 10u) << (bulk ? "bulk\n" : "single rows\n") << r.LogText();
        // The second table's "Source Table" line shows that the read went on after the first table
        // hit its limit.
        EXPECT_TRUE(r.Logged("Information", "Source Table: limit_b")) << r.LogText();
    }
}

// NULL is known by the driver's indicator: an empty string is a value, not a null, on
// both fetch paths and for bound and piecewise columns alike.
TEST_P(OdbcSource, NullAndEmptyStringStayApart) {
    const std::string longType = Is(TDriver::MariaDb) ? "longtext" : "text";
    // Row 1 holds empty strings, row 2 NULLs, row 3 values; the long type, longtext on MariaDB and
    // text elsewhere, gives the third column that the existing comment calls piecewise.
    MakeTable("null_empty", "id integer, v varchar(10), t " + longType, "select 1, '', ''");
    Exec({"insert into null_empty values (2, NULL, NULL)", "insert into null_empty values (3, 'x', 'y')"});
    // Run first without the long column and then with it, so the check covers both a read of only
    // bound columns and a read that mixes in one read in pieces.
    for (const std::string columns : {"id, v", "id, v, t"}) {
        for (bool bulk : {true, false}) {
            SCOPED_TRACE(columns + (bulk ? " bulk" : " single rows"));
            // The table name is left empty because the read is driven by the statement, with
            // IsTable off.
            TReaderConnection c = test::OdbcConnection(Source, "");
            c.IsTable = false;
            c.SelectStatement = "select " + columns + " from null_empty order by id";
            c.DisableBulkFetch = !bulk;
            const TReadResult r = ReadWith(c);
            ASSERT_EQ(r.Rows.size(), 3u) << r.LogText();
            // Field 0 is the id and is skipped; every other column must give "" for both row 1 and
            // row 2, told apart only by the null flag.
            for (std::size_t f = 1; f < r.Rows[0].size(); ++f) {
                EXPECT_EQ(r.Rows[0][f], "");
                EXPECT_FALSE(r.Nulls[0][f]) << f;
                EXPECT_EQ(r.Rows[1][f], "");
                EXPECT_TRUE(r.Nulls[1][f]) << f;
                EXPECT_FALSE(r.Nulls[2][f]) << f;
            }
        }
    }
}

TEST_P(OdbcSource, FieldNamesAreBracketedUpperCaseAndUnique) {
    MakeTable("names", "id integer, total integer", "select 1, 2");
    TReaderConnection c = test::OdbcConnection(Source, "");
    c.IsTable = false;
    // PostgreSQL folds unquoted names to lower case, so the aliases are quoted there to keep "ID"
    // and "Total"; the other drivers keep the alias as written.
    c.SelectStatement = Is(TDriver::Postgres) ? "select id, id as \"ID\", total as \"Total\" from names"
                                              : "select id, id as ID, total as Total from names";
    const TReadResult r = ReadWith(c);
    ASSERT_EQ(r.Rows.size(), 1u) << r.LogText();
    ASSERT_EQ(r.FieldNames.size(), 3u);
    EXPECT_EQ(r.FieldNames[0], "[ID]");
    // The second column would also become [ID] once upper-cased, so it must get some other name;
    // only its "[ID" prefix is checked, not the exact suffix used to make it unique.
    EXPECT_NE(r.FieldNames[1], "[ID]");
    EXPECT_EQ(r.FieldNames[1].rfind("[ID", 0), 0u) << r.FieldNames[1];
    EXPECT_EQ(r.FieldNames[2], "[TOTAL]");
    // The column descriptions keep the database's names and the driver's SQL type codes
    // (SQL_INTEGER), not the C type the values are bound as.
    ASSERT_EQ(r.Descs.size(), 3u);
    // Descs hold the names as the database reported them, without brackets or upper case, and
    // field numbers that start at 1.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.Descs[i].FieldName, (std::vector<std::string>{"id", "ID", "Total"})[i]);
        EXPECT_EQ(r.Descs[i].FieldNo, static_cast<int>(i + 1));
        EXPECT_EQ(r.Descs[i].ODBCDataType, 4) << i;
    }

    // The configure hook runs after the callbacks are set and before ReadData, turning on
    // setKeepFieldNames so the delivered names are exactly the database's, with no brackets and no
    // renaming.
    const TReadResult kept = ReadWith(c, false, [](TDataReader& reader) { reader.setKeepFieldNames(true); });
    EXPECT_EQ(kept.FieldNames, (std::vector<std::string>{"id", "ID", "Total"}));
}

// A value of 3 MiB and more, with non-ASCII characters, read in pieces and whole.
TEST_P(OdbcSource, LongTextArrivesWhole) {
    std::string expected;
    // Each piece is 9 bytes, so the value is 400000 × 9 + 3 = 3,600,003 bytes and ends in END,
    // which shows that the tail was not cut off.
    for (int i = 0; i < 400000; ++i)
        expected +=
            "abcd\xc3\xa9"
            "fgh";
    expected += "END";
    const std::string type = Is(TDriver::MariaDb) ? "longtext" : "text";
    std::string fill;
    switch (GetParam()) {
        case TDriver::Sqlite:
            // hex(zeroblob(400000)) gives 800000 '0' characters, and replacing each of the 400000
            // "00" pairs with the 9-byte piece rebuilds the same text as expected.
            fill = "select 1, replace(hex(zeroblob(400000)), '00', 'abcd' || char(233) || 'fgh') || 'END'";
            break;
        case TDriver::Postgres:
            fill = "select 1, repeat('abcd' || chr(233) || 'fgh', 400000) || 'END'";
            break;
        case TDriver::MariaDb:
            // MariaDB takes the bytes straight in the literal, so its text matches expected byte
            // for byte.
            fill =
                "select 1, concat(repeat('abcd\xc3\xa9"
                "fgh', 400000), 'END')";
            break;
    }
    MakeTable("long_text", "id integer, body " + type, fill);
    Exec({"insert into long_text values (2, NULL)", "insert into long_text values (3, '')",
          "insert into long_text values (4, 'short')"});
    // Bulk fetch is allowed and counting is on, yet with a long column in the table the read must
    // not report bulk fetch.
    const TReadResult r = ReadTable(Source, "long_text", true, true);
    ASSERT_EQ(r.Rows.size(), 4u) << r.LogText();
    EXPECT_FALSE(r.Logged("Information", "Using Bulk Fetch"));
    // The sizes are compared first and the text through EXPECT_TRUE, so a failure reports two
    // lengths instead of printing 3.6 MB strings.
    EXPECT_EQ(r.Rows[0][1].size(), expected.size());
    EXPECT_TRUE(r.Rows[0][1] == expected);
    // The NULL row and the empty-string row both read as "", and only the null flag tells them
    // apart, as for short columns.
    EXPECT_EQ(r.Rows[1][1], "");
    EXPECT_TRUE(r.Nulls[1][1]);
    EXPECT_EQ(r.Rows[2][1], "");
    EXPECT_FALSE(r.Nulls[2][1]);
    EXPECT_EQ(r.Rows[3][1], "short");
}

// A driver that reports a column smaller than its values: every value still whole.
TEST_P(OdbcSource, UnderReportedColumnSizeNeverCutsAValue) {
    // A copy is made so the PostgreSQL case can swap in the data source set up to under-report
    // sizes without touching the fixture.
    TTestDataSource source = Source;
    std::string type = "varchar(5)";
    std::string longValue = "a value much longer than five characters";
    if (Is(TDriver::Postgres)) {
        source = test::OdbcTestEnv().PostgresUndersized;  // unsized varchar reported as 8
        type = "varchar";
    } else if (Is(TDriver::MariaDb)) {
        // Five characters outside the BMP need ten UTF-16 units.
        longValue = "\xf0\x9f\x98\x80\xf0\x9f\x98\x81\xf0\x9f\x98\x82\xf0\x9f\x98\x83\xf0\x9f\x98\x84";
    }
    Exec({"drop table if exists undersized", "create table undersized (id integer, v " + type + ")"});
    std::string insert = "insert into undersized values ";
    // 1200 rows in one multi-row insert; rows 700 and 1150 hold the long value and the rest hold
    // "v" plus id mod 100, so id 123 gives "v23".
    for (int i = 1; i <= 1200; ++i)
        insert += (i > 1 ? ", (" : "(") + std::to_string(i) + ", '" +
                  (i == 700 || i == 1150 ? longValue : "v" + std::to_string(i % 100)) + "')";
    Exec({insert});
    for (bool bulk : {true, false}) {
        TReaderConnection c = test::OdbcConnection(source, "undersized");
        c.DisableBulkFetch = !bulk;
        const TReadResult r = ReadWith(c);
        ASSERT_EQ(r.Rows.size(), 1200u) << r.LogText();
        // With no ORDER BY the check expects rows in insertion order, id equal to index + 1, and
        // every value whole, including the two long ones.
        for (std::size_t i = 0; i < r.Rows.size(); ++i) {
            const int id = std::stoi(r.Rows[i][0]);
            EXPECT_EQ(id, static_cast<int>(i) + 1);
            EXPECT_EQ(r.Rows[i][1], id == 700 || id == 1150 ? longValue : "v" + std::to_string(id % 100)) << id;
        }
        EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
        // A long value is read from its own row; only the SQLite driver cannot position
        // its block cursor on a row, so its bulk read runs the statement again.
        EXPECT_EQ(
            r.Logged("Warning", "Column v of undersized holds a value longer than the driver reported (record 700)"),
            bulk && Is(TDriver::Sqlite))
            << r.LogText();
    }
}

// When the statement must run again to read a long value, the rows it skips are checked
// against the rows delivered: a second run that returns other rows (here in another
// order) ends the table with an error, never with a row twice or a row missing.
TEST(OdbcSourceRerun, RowsThatDifferInTheSecondRunAreAnError) {
    // This case uses only the SQLite source, the one driver whose bulk read runs the statement
    // again.
    const auto& env = test::OdbcTestEnv();
    std::string insert = "insert into rerun values ";
    for (int i = 1; i <= 800; ++i)
        insert += (i > 1 ? ", (" : "(") + std::to_string(i) + ", '" + (i == 700 ? std::string(50, 'x') : "v") + "')";
    test::ExecDirect(env.Sqlite,
                     {"drop table if exists rerun", "create table rerun (id integer, v varchar(5))", insert});
    for (bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "rows in another order each run" : "the same rows");
        TReaderConnection c = test::OdbcConnection(env.Sqlite, "");
        c.IsTable = false;
        // Shuffled, the long value still comes last, after 799 rows delivered.
        c.SelectStatement = std::string("select id, v from rerun") + (shuffled ? " order by id = 700, random()" : "");
        const TReadResult r = ReadWith(c);
        // When the read comes from a statement, the warning names the statement text where a table
        // name would go.
        EXPECT_TRUE(r.Logged("Warning", "Column v of " + c.SelectStatement + " holds a value longer than the driver"))
            << r.LogText();
        if (!shuffled) {
            ASSERT_EQ(r.Rows.size(), 800u) << r.LogText();
            EXPECT_EQ(r.Rows[699][1], std::string(50, 'x'));
            EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
            continue;
        }
        // Every row delivered once, up to the row before the long value.
        std::set<std::string> ids;
        for (const auto& row : r.Rows) ids.insert(row[0]);
        EXPECT_EQ(ids.size(), r.Rows.size());
        // The rows before the long value are delivered; record 800 then fails, so the error names
        // record 799 + 1 = 800.
        EXPECT_EQ(r.Rows.size(), 799u);
        EXPECT_TRUE(r.Logged("Error", "Cannot read the value of column v in record " +
                                          std::to_string(r.Rows.size() + 1) + " of " + c.SelectStatement +
                                          " in full: the statement returned other rows when it was run again"))
            << r.LogText();
    }
}

TEST_P(OdbcSource, FailuresBeforeTheFetchAreLogged) {
    // Missing table.
    TReadResult r = ReadTable(Source, "no_such_table", true, true);
    EXPECT_TRUE(r.Rows.empty());
    EXPECT_TRUE(r.Logged("Error",
                         "SQLExecDirect(FHSMT,PChar ('select count(*) as rec_count from no_such_table'), "
                         "SQL_NTS) Failed: "))
        << r.LogText();
    EXPECT_TRUE(r.Logged("Warning", "Unable to determine number of records in the Data Source: SQLExecDirect("))
        << r.LogText();
    EXPECT_TRUE(r.Logged("Error", "SQLExecDirect(FHSMT,PChar ('select * from no_such_table'), SQL_NTS) Failed: "))
        << r.LogText();

    // Missing data source.
    TTestDataSource missing = Source;
    // A DSN that does not exist makes the driver manager return IM002, for the count connection as
    // for the read.
    missing.Dsn = "quillon_no_such_dsn";
    r = ReadTable(missing, "t", true, true);
    EXPECT_TRUE(r.Rows.empty());
    EXPECT_TRUE(r.Logged("Error", "SQLConnect Failed: IM002 ")) << r.LogText();
    EXPECT_TRUE(
        r.Logged("Warning", "Unable to determine number of records in the Data Source: SQLConnect Failed: IM002"))
        << r.LogText();

    // Wrong password.
    if (!Is(TDriver::Sqlite)) {
        TTestDataSource wrong = Source;
        wrong.Password = "not-" + Source.Password;
        r = ReadTable(wrong, "t", true, true);
        EXPECT_TRUE(r.Rows.empty());
        // Exactly two connect errors are expected, one for the count and one for the read.
        int errors = 0;
        for (const auto& [status, message] : r.Log)
            errors += status == "Error" && message.rfind("SQLConnect Failed: ", 0) == 0;
        EXPECT_EQ(errors, 2) << r.LogText();
        EXPECT_TRUE(
            r.Logged("Warning", "Unable to determine number of records in the Data Source: SQLConnect Failed: "))
            << r.LogText();
        // The wrong password must not appear anywhere in the log text.
        EXPECT_EQ(r.LogText().find(wrong.Password), std::string::npos);
    }
}

TEST_P(OdbcSource, FailureDuringTheFetchIsLoggedAsAnError) {
    std::string statement;
    switch (GetParam()) {
        case TDriver::Sqlite:
            // For x from 1100 on, abs of the smallest 64-bit integer raises SQLite's integer
            // overflow error, so the statement fails partway through the fetch and not at execute
            // time.
            statement =
                "select x, case when x < 1100 then x else abs((-9223372036854775807 - 1) + (x - x)) end as y from (" +
                Numbers(2000) + ")";
            break;
        case TDriver::Postgres:
            // Row 1100 divides by zero, so PostgreSQL fails during the fetch once that row is
            // reached.
            statement = "select x, 1 / (x - 1100) as y from generate_series(1, 2000) as g(x)";
            break;
        case TDriver::MariaDb:
            // GTEST_SKIP returns from the test, so the MariaDB case never reaches the loop with an
            // empty statement.
            GTEST_SKIP() << "MariaDB computes the whole result before the first fetch";
    }
    for (bool bulk : {true, false}) {
        TReaderConnection c = test::OdbcConnection(Source, "");
        c.IsTable = false;
        c.SelectStatement = statement;
        c.DisableBulkFetch = !bulk;
        const TReadResult r = ReadWith(c);
        // Fewer than 1100 rows must arrive: any rows in the rowset that holds the failing one may
        // be lost, so only an upper bound is asserted, and the log must name the exact count
        // delivered.
        EXPECT_LT(r.Rows.size(), 1100u);
        EXPECT_TRUE(r.Logged(
            "Error", "Reading " + statement + " failed after " + std::to_string(r.Rows.size()) + " record(s): "))
            << r.LogText();
    }
}

TEST_P(OdbcSource, EveryTableOfAReadUsesOneConnectionClosedAtTheEnd) {
    if (Is(TDriver::Sqlite)) GTEST_SKIP() << "an SQLite connection has no server-side identity";
    // Each view reports the server session id of whoever queries it, so two tables read through
    // one connection return the same value.
    const std::string id = Is(TDriver::Postgres) ? "pg_backend_pid()" : "connection_id()";
    for (const char* view : {"connection_probe_a", "connection_probe_b"})
        Exec({"drop view if exists " + std::string(view),
              "create view " + std::string(view) + " as select " + id + " as id"});
    const TReadResult read = ReadWith(test::OdbcConnection(Source, "connection_probe_a;connection_probe_b"));
    ASSERT_EQ(read.Rows.size(), 2u) << read.LogText();
    EXPECT_EQ(read.Rows[0][0], read.Rows[1][0]) << "one connection for both tables";

    // The read closed its connection: the server forgets the session soon after.
    TReaderConnection probe = test::OdbcConnection(Source, "");
    probe.IsTable = false;
    probe.SelectStatement = Is(TDriver::Postgres)
                                ? "select count(*) from pg_stat_activity where pid = " + read.Rows[0][0]
                                : "select count(*) from information_schema.processlist where id = " + read.Rows[0][0];
    std::string sessions;
    // The probe runs on a connection of its own and polls up to 50 times, 100 ms apart, about five
    // seconds in all, until the server reports no session with that id.
    for (int attempt = 0; attempt < 50 && sessions != "0"; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const TReadResult count = ReadWith(probe);
        ASSERT_EQ(count.Rows.size(), 1u) << count.LogText();
        sessions = count.Rows[0][0];
    }
    EXPECT_EQ(sessions, "0");
}

// Runs every TEST_P above once per driver, named through DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, OdbcSource, ::testing::Values(TDriver::Sqlite, TDriver::Postgres, TDriver::MariaDb),
                         DriverName);

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A table mask lists the data source's tables through the catalog and reads the matches.
TEST(OdbcSourceTables, MaskReadsEveryMatchingTable) {
    const auto& env = test::OdbcTestEnv();
    test::ExecDirect(
        env.Sqlite,
        {"drop table if exists mask_a", "drop table if exists mask_b", "drop table if exists other_c",
         "create table mask_a (v integer)", "create table mask_b (v integer)", "create table other_c (v integer)",
         "insert into mask_a values (1)", "insert into mask_b values (2)", "insert into other_c values (3)"});
    TReaderConnection c = test::OdbcConnection(env.Sqlite, "");
    c.UseTablesMask = true;
    // The mask "mask_*" must match mask_a and mask_b and leave out other_c.
    c.TablesMask = "mask_*";
    const TReadResult r = ReadWith(c);
    ASSERT_EQ(r.Rows.size(), 2u) << r.LogText();
    // The rows are checked by index, so mask_a must be read before mask_b.
    EXPECT_EQ(r.Rows[0][0], "1");
    EXPECT_EQ(r.Rows[1][0], "2");
    EXPECT_TRUE(r.Logged("Information", "Found: 2 Table(s) to read")) << r.LogText();
}

}  // namespace
}  // namespace quillon
