// ReadData end to end over an in-memory source kind: position flags, limits, abort,
// rejected records, the no-data callback and the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "tests/reader/reader_test_access.h"

namespace quillon {
namespace {

// Drives TDataReader::ReadData end to end against an in-memory source registered for the ODBC
// kind, and checks what reaches the callbacks and the log. DriverFixture wires a manual clock, a
// log sink and a TVectorSource whose rows per table come from tableSizes. A test fills tableSizes
// and conn, installs any callbacks, then calls Read, which copies conn into the reader before
// reading. Rows numbers its rows from start: Rows(2, 3) gives {"3","name3"} and {"4","name4"}.
// Several tests swap the source routine through odbc.Set.
std::vector<std::vector<std::string>> Rows(int count, int start = 1) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < count; ++i) rows.push_back({std::to_string(start + i), "name" + std::to_string(start + i)});
    return rows;
}

struct DriverFixture : ::testing::Test {
    TManualClock clock;
    TDataReader reader;
    TReaderConnection conn;
    std::map<std::string, int> tableSizes;
    std::vector<std::string> log;
    std::vector<std::string> delivered;
    // Starts with an empty routine that the constructor replaces; the TScopedSource destructor
    // unregisters the ODBC kind when the fixture goes, so no test's source outlives it.
    TScopedSource odbc{dsODBC, {}};

    DriverFixture() {
        conn.ConnectionType = dsODBC;
        conn.Server = "mem";
        conn.IsTable = true;
        // With ReadAllData set, NoOfRecordsToRead is not a limit; the record-limit test clears it.
        conn.ReadAllData = true;
        reader.setClock(clock.Make());
        reader.setOnWriteToLog([this](const std::string& s, const std::string& m) { log.push_back(s + "|" + m); });
        TVectorSource source;
        // The lookup runs at read time, not at construction, so tests may fill tableSizes after
        // the fixture is built; a table missing from the map yields zero rows.
        source.records = [this](const std::string& table) {
            auto it = tableSizes.find(table);
            return Rows(it == tableSizes.end() ? 0 : it->second);
        };
        odbc.Set(source);
    }

    // Records as "table:RecordNo:FirstRecord,LastRecord,FirstRecordFile,LastRecordFile".
    void RecordFlags() {
        // The flags come from reader.Connection(), the reader's own copy that the read updates per
        // record, not from the fixture's conn.
        reader.setOnSetData([this](const TTrValues&) {
            const TReaderConnection& c = reader.Connection();
            delivered.push_back(c.Table + ":" + std::to_string(c.RecordNo) + ":" + std::to_string(c.FirstRecord) +
                                std::to_string(c.LastRecord) + std::to_string(c.FirstRecordFile) +
                                std::to_string(c.LastRecordFile));
        });
    }

    void Read() {
        // setConnection copies conn, so every change to conn must come before Read; calling Read
        // twice reads the same settings twice.
        reader.setConnection(conn);
        reader.ReadData();
    }

    // Matches whole lines in the form "Level|message", as the log sink stores them.
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

TEST_F(DriverFixture, PositionFlagsOverTablesOfOneTwoAndMoreRecords) {
    tableSizes = {{"one", 1}, {"two", 2}, {"many", 4}};
    conn.Tables = "one;two;many";
    conn.ReadAllTables = true;
    RecordFlags();
    Read();
    // Digits are FirstRecord, LastRecord, FirstRecordFile, LastRecordFile. LastRecord is 1 only on
    // the last record of the last table (many:3); one:0 and two:1 keep the first-record flags at 1
    // because no middle record came between, while many:1 and many:2 clear them.
    const std::vector<std::string> expected = {
        "one:0:1011",
        // The second record of a two-record table is its last: no middle step.
        "two:0:1010",
        "two:1:1011",
        "many:0:1010",
        "many:1:0000",
        "many:2:0000",
        "many:3:0101",
    };
    EXPECT_EQ(delivered, expected);
    EXPECT_TRUE(Logged("Information|Reading all specified Table(s)"));
}

TEST_F(DriverFixture, ASingleRecordTableThatIsLastInScopeIsTheLastRecordOfTheRead) {
    tableSizes = {{"t", 1}};
    conn.Tables = "t";
    RecordFlags();
    Read();
    // One record in the only table is first and last of both the table and the whole read, so all
    // four flags are 1.
    EXPECT_EQ(delivered, std::vector<std::string>{"t:0:1111"});
}

TEST_F(DriverFixture, UnknownSizeFlagsNoRecordLastByCount) {
    TVectorSource source;
    // With setMax off the source reports a total of 0, so the reader has no count to find the last
    // record by: t:2 gets no LastRecordFile and not even LastRecord, though t is the last table.
    source.setMax = false;
    source.records = [](const std::string&) { return Rows(3); };
    odbc.Set(source);
    conn.Tables = "t";
    RecordFlags();
    Read();
    EXPECT_EQ(delivered, (std::vector<std::string>{"t:0:1010", "t:1:0000", "t:2:0000"}));
}

TEST_F(DriverFixture, AProgressScaleIsNotARecordCountAndASourceMayFlagItsOwnLastRecord) {
    // A source that measures progress on a 0..10000 scale and knows its last record itself,
    // as the text source does.
    for (int count : {2, 10002}) {
        delivered.clear();
        odbc.Set([count](TSourceContext& context) {
            context.SetFirstRecordInFile();
            const TFieldDeclaration line{"line", "WIDESTRING"};
            context.DefineFields({&line, 1}, TFieldNaming{TFieldNames::Unique});
            // The total of 10000 is passed with false, so it is a progress scale and not a count;
            // with 10002 records, record 10000 must not be taken as the last.
            context.SetTotal(10000, false);
            for (int i = 1; i <= count; ++i) {
                context.Record()[0].StrValue = std::to_string(i);
                if (i == count) context.SetLastRecord();
                // DeliverWithoutLimit delivers each record regardless of any record limit.
                context.DeliverWithoutLimit();
            }
        });
        conn.Tables = "t";
        int flaggedLast = 0, lastFlagOn = 0;
        reader.setOnSetData([&](const TTrValues& record) {
            if (reader.Connection().LastRecordFile == 1) {
                ++flaggedLast;
                lastFlagOn = std::stoi(record[0].StrValue);
            }
        });
        Read();
        // Exactly one record is flagged last for both counts, and it is the one the source marked
        // with SetLastRecord.
        EXPECT_EQ(flaggedLast, 1) << count;
        EXPECT_EQ(lastFlagOn, count);
    }
}

TEST_F(DriverFixture, RecordLimitFlagsTheLastRecordAndStops) {
    tableSizes = {{"t", 5}};
    conn.Tables = "t";
    conn.ReadAllData = false;
    // Only applies because ReadAllData is cleared; the limit makes record 1 the last of the read
    // and of the table (1111), and table t holds 5 records.
    conn.NoOfRecordsToRead = 2;
    RecordFlags();
    Read();
    EXPECT_EQ(delivered, (std::vector<std::string>{"t:0:1010", "t:1:1111"}));
    EXPECT_TRUE(Logged("Information|Read first 2 records"));
    EXPECT_TRUE(Logged("Information|Read: 2 Records/Lines/Messages (in total)"));
}

TEST_F(DriverFixture, TableLimit) {
    struct Case {
        std::uint32_t limit;
        std::vector<std::string> tablesRead;
        std::string logLine;
    };
    // A limit of 0 reads every table; a limit above the number of tables (9) reads all 3 and logs
    // the real count, 3, not 9.
    const Case cases[] = {
        {1, {"a"}, "Information|Reading first 1 Table(s)"},
        {2, {"a", "b"}, "Information|Reading first 2 Table(s)"},
        {0, {"a", "b", "c"}, "Information|Reading first 3 Table(s)"},
        {9, {"a", "b", "c"}, "Information|Reading first 3 Table(s)"},
    };
    for (const Case& c : cases) {
        // A fresh reader per case keeps the log and read state from carrying over; the fixture's
        // reader takes no part in this test.
        TDataReader fresh;
        std::vector<std::string> tablesRead, lines;
        // The routine delivers nothing and only records which table it was called for.
        odbc.Set([&](TSourceContext& context) { tablesRead.push_back(context.Connection().Table); });
        fresh.setOnWriteToLog([&](const std::string& s, const std::string& m) { lines.push_back(s + "|" + m); });
        conn.Tables = "a;b;c";
        conn.NoOfTablesToRead = c.limit;
        fresh.setConnection(conn);
        fresh.ReadData();
        EXPECT_EQ(tablesRead, c.tablesRead);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end()) << c.logLine;
    }
}

TEST_F(DriverFixture, QuotedTableNamesAreCollapsedAndTheLastTableIsKnown) {
    std::vector<std::string> seen;
    odbc.Set([&](TSourceContext& context) {
        // LastFile reads the reader's private flag for the last table in scope.
        seen.push_back(context.Connection().Table + (TReaderTestAccess::LastFile(reader) ? "(last)" : ""));
    });
    // Names are split on ';'; a name in quotes loses its outer quotes and each doubled quote
    // inside collapses to one, so the first becomes "Order Items" with its quotes. Only the
    // second, last name sees LastFile.
    conn.Tables = "\"\"\"Order Items\"\"\";\"\"x\"\"";
    Read();
    EXPECT_EQ(seen, (std::vector<std::string>{"\"Order Items\"", "\"x\"(last)"}));
}

// With IsTable off, the source runs once with SelectStatement and the Tables list is never split.
TEST_F(DriverFixture, AStatementIsReadOnceAndTablesIgnored) {
    std::vector<std::string> seen;
    odbc.Set([&](TSourceContext& context) { seen.push_back(context.Connection().SelectStatement); });
    conn.IsTable = false;
    conn.SelectStatement = "select 1";
    conn.Tables = "a;b";
    Read();
    EXPECT_EQ(seen, std::vector<std::string>{"select 1"});
}

TEST_F(DriverFixture, AbortFromProgressStopsTheReadButKeepsTheSummary) {
    tableSizes = {{"big", 2000}, {"next", 10}};
    conn.Tables = "big;next";
    int records = 0;
    reader.setOnSetData([&](const TTrValues&) { ++records; });
    // Stop is set on every progress report, so the read ends at the first one; the expected counts
    // place that after 600 of the 2000 records.
    reader.setOnProgress([&](TStatusInfo&, bool& stop) { stop = true; });
    Read();
    EXPECT_EQ(records, 600);
    // After the abort Cancel reports true, the total is still logged, and the second table never
    // starts.
    EXPECT_TRUE(reader.Cancel());
    EXPECT_TRUE(Logged("Information|Read: 600 Records/Lines/Messages (in total)"));
    EXPECT_FALSE(Logged("Information|Source Table: next"));
}

TEST_F(DriverFixture, EmptyTableCallsNoDataWithTheFieldNames) {
    tableSizes = {{"empty", 0}};
    conn.Tables = "empty";
    std::vector<std::string> names;
    // A table with no records never calls OnSetData; OnNoData still receives the record with the
    // names DefineFields gave it.
    reader.setOnNoData([&](const TTrValues& fields) {
        for (const TTrValue& f : fields) names.push_back(f.FieldName);
    });
    Read();
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name"}));
}

TEST_F(DriverFixture, LogOfAWholeRead) {
    tableSizes = {{"t", 3}};
    conn.Tables = "t";
    // The clock does not move during the read, so Time Taken is zero; the expected log shows the
    // insert, update, delete and filter counts with empty values.
    clock.wall = 0;
    Read();
    const std::vector<std::string> expected = {
        "Information|Reading first 1 Table(s)",
        "Information|Source Table: t",
        "Information|Read: 3 Records/Lines/Messages (in total)",
        "Information|Records/Lines/Messages per second: 1",
        "Information|Rejected: 0 Record(s)",
        "Information|Inserted:  Record(s)",
        "Information|Updated:  Record(s)",
        "Information|Deleted:  Record(s)",
        "Information|Filtered:  Record(s)",
        "Information|Time Taken: 00:00:00",
    };
    EXPECT_EQ(log, expected);
    // CurRecNo ends at the number of records delivered, 3.
    EXPECT_EQ(reader.CurRecNo(), 3);
}

TEST_F(DriverFixture, AnEmptyTableMaskRaises) {
    conn.UseTablesMask = true;
    conn.TablesMask = "";
    // An empty mask raises out of ReadData rather than being logged.
    EXPECT_THROW(Read(), std::runtime_error);
}

TEST_F(DriverFixture, NoTableNamedIsAnError) {
    conn.Tables = "";
    Read();
    // An empty Tables list is logged as an error; ReadData does not raise.
    EXPECT_TRUE(Logged("Error|Could not find any tables to read: no table name was given"));
}

// For a kind with no source in this build, ReadData logs a message naming the kind and reads
// nothing. The MySql message has a "Could not connect:" prefix instead of a trailing description;
// the kinds table lists MySql among the kinds that connect first.
TEST(ReadDriver, KindsThatAreNotBuiltSayWhichAndReadNothing) {
    struct Case {
        TDataSourceType kind;
        std::string expected;
    };
    const Case cases[] = {
        {dsSocket, "Error|The Socket source is not available in this build of quillon (TCP socket)"},
        {dsMySql, "Error|Could not connect: The MySql source is not available in this build of quillon"},
        {dsJDBC, "Error|The JDBC source is not available in this build of quillon (JDBC)"},
    };
    for (const Case& c : cases) {
        TDataReader reader;
        std::vector<std::string> log;
        reader.setOnWriteToLog([&](const std::string& s, const std::string& m) { log.push_back(s + "|" + m); });
        TReaderConnection conn;
        conn.ConnectionType = c.kind;
        conn.IsTable = true;
        conn.Tables = "x";
        reader.setConnection(conn);
        reader.ReadData();
        EXPECT_NE(std::find(log.begin(), log.end(), c.expected), log.end()) << c.expected;
    }
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps the CRLF line ends and the leading mark bytes unchanged for exact
    // comparison.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(DriverFixture, RejectedRecordsAreAppendedAsUtf8WithOneByteOrderMark) {
    // Suffixing the process id keeps concurrent runs apart; the directory is removed first so the
    // file starts absent.
    const auto dir = std::filesystem::temp_directory_path() / ("quillon_rejected_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "rejected.tab";

    tableSizes = {{"t", 4}};
    conn.Tables = "t";
    conn.RDelimiter = ";";
    conn.RQuote = "\"";
    reader.setWriteRejected(true);
    // The quotes around the path are stripped before the file is opened.
    reader.setRejectedFile("\"" + path.string() + "\"");
    reader.setOnSetData([&](const TTrValues& record) {
        // Records 2 and 4 are rejected, each written quoted with RQuote and joined with
        // RDelimiter.
        if (std::stoi(record[0].StrValue) % 2 == 0) reader.SetRejectRecord();
    });
    Read();
    // The second read appends to the file and does not repeat the mark, so the file holds one mark
    // and four lines.
    Read();
    EXPECT_EQ(ReadFile(path),
              "\xEF\xBB\xBF\"2\";\"name2\"\r\n\"4\";\"name4\"\r\n\"2\";\"name2\"\r\n\"4\";\"name4\"\r\n");
    // The Rejected count is per read: 2, not the 4 lines now in the file.
    EXPECT_TRUE(Logged("Information|Rejected: 2 Record(s)"));
    std::filesystem::remove_all(dir);
}

TEST_F(DriverFixture, RejectedFileIsReopenedInAppendModeWithoutBreakingIt) {
    const auto dir = std::filesystem::temp_directory_path() / ("quillon_rejected_many_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "rejected.tab";

    tableSizes = {{"t", 10000}};
    conn.Tables = "t";
    conn.RDelimiter = ",";
    // An empty RQuote writes values unquoted.
    conn.RQuote = "";
    reader.setWriteRejected(true);
    reader.setRejectedFile(path.string());
    reader.setOnSetData([&](const TTrValues&) { reader.SetRejectRecord(); });
    Read();

    const std::string content = ReadFile(path);
    // The mark must open the file and appear nowhere after its first three bytes, even across many
    // appends.
    EXPECT_EQ(content.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(content.find("\xEF\xBB\xBF", 3), std::string::npos);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 10000);
    // Two neighbouring lines deep in the file must be intact and adjacent.
    EXPECT_NE(content.find("9600,name9600\r\n9601,name9601\r\n"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST_F(DriverFixture, AnUnwritableRejectedFileStopsTheReadWithAClearMessage) {
    tableSizes = {{"t", 3}};
    conn.Tables = "t";
    reader.setWriteRejected(true);
    reader.setRejectedFile("/nonexistent-dir/rejected.tab");
    reader.setOnSetData([&](const TTrValues&) { reader.SetRejectRecord(); });
    try {
        Read();
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        // The message starts with this prefix, with the path joined directly after "records"; the
        // rest of the text is not checked.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Cannot access(Create) file of rejected records/nonexistent-dir/rejected.tab ", 0),
                  0u)
            << e.what();
    }
    // A failure to write the rejected file also leaves the reader cancelled.
    EXPECT_TRUE(reader.Cancel());
}

}  // namespace
}  // namespace quillon
