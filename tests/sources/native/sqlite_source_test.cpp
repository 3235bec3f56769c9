// The native SQLite source against the same database file read through the SQLite ODBC
// driver: identical values, the read-only open, listing, and the read plan's log lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "model/source_kind_ids.h"
#include "tests/sources/native/native_test_support.h"

namespace quillon {
namespace {

// Builds a connection to the shared SQLite test file for the given table list, with all data and
// all tables read.
TReaderConnection SqliteConnection(const std::string& table) {
    TReaderConnection c;
    c.ConnectionType = dsSqLite;
    c.DataBase = test::OdbcTestEnv().SqliteDatabase;
    c.IsTable = true;
    c.Tables = table;
    c.ReadAllData = true;
    c.ReadAllTables = true;
    return c;
}

class SqliteSource : public testing::Test {
protected:
    // SetUp recreates both tables through the ODBC driver before each test, so every test starts
    // from the same contents whatever earlier tests changed.
    void SetUp() override {
        const auto& env = test::OdbcTestEnv();
        test::ExecDirect(
            env.Sqlite,
            {"drop table if exists native_types",
             "create table native_types (id integer, i8 tinyint, i64 bigint, d38 decimal(10,2), num numeric(12,3), "
             "dbl double, flt float, rl real, ch char(10), vc varchar(20), nat varchar(12), empty varchar(10), bt bit, "
             "dt date, tm time, tmf time, ts timestamp, txt text, bin blob)",
             "insert into native_types values (1, -128, -9223372036854775808, 10.50, 100.000, 3.14159265358979, "
             "-1.5e-7, 0.1, 'abc', 'hello, world', 'Gr\xc3\xbc\xc3\x9f"
             "e, \xe6\x9d\xb1\xe4\xba\xac', '', 1, '2012-09-01', '13:45:59', '13:45:59.25', "
             "'2020-02-29 23:59:58.123', 'text \"value\"', x'00ff10ab')",
             "insert into native_types (id) values (2)",
             // SQLite keeps whatever a row holds: texts where numbers and dates belong.
             "insert into native_types (id, i64, dbl, dt, ts) values (3, 'abc', 'txt', 'nodate', '12abc')",
             "drop table if exists ten_rows", "create table ten_rows (n integer, v text)"});
        // ten_rows gets n from 1 to 10; odd rows hold "v" plus n and even rows hold NULL, so row
        // n=2 is a NULL that follows a value.
        std::vector<std::string> inserts;
        for (int i = 1; i <= 10; ++i)
            inserts.push_back("insert into ten_rows values (" + std::to_string(i) + ", " +
                              (i % 2 == 0 ? std::string("null") : "'v" + std::to_string(i) + "'") + ")");
        test::ExecDirect(env.Sqlite, inserts);
    }
};

TEST_F(SqliteSource, DeliversWhatTheOdbcDriverDelivers) {
    const auto& env = test::OdbcTestEnv();
    const test::TReadResult odbc = test::ReadTable(env.Sqlite, "native_types");
    const test::TReadResult native = test::ReadNative(SqliteConnection("native_types"));
    EXPECT_FALSE(native.Logged("Error", "")) << native.LogText();
    test::ExpectSameRecords(odbc, native);
    // Row 3 is id 3, the row holding texts in typed columns; indexes 2, 5 and 13 are i64, dbl and
    // dt.
    ASSERT_EQ(native.Rows.size(), 3u);
    // Index 15 is tmf: '13:45:59.25' is expected with three fraction digits, "13:45:59.250".
    EXPECT_EQ(native.Rows[0][15], "13:45:59.250");
    // Values that are no number or date stay as stored.
    EXPECT_EQ(native.Rows[2][2], "abc");
    EXPECT_EQ(native.Rows[2][5], "txt");
    EXPECT_EQ(native.Rows[2][13], "nodate");
}

// Opening an SQLite file normally creates it when it is missing, so the test checks both the error
// and that no file was left behind.
TEST_F(SqliteSource, AMissingFileFailsToConnectAndIsNotCreated) {
    const std::string missing = test::OdbcTestEnv().Directory + "/no-such.db";
    TReaderConnection c = SqliteConnection("ten_rows");
    c.DataBase = missing;
    const test::TReadResult r = test::ReadNative(c);
    EXPECT_TRUE(r.Rows.empty());
    EXPECT_TRUE(r.Logged("Error", "Could not connect: the SQLite database file " + missing + " does not exist"))
        << r.LogText();
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SqliteSource, AFileThatIsNoDatabaseFailsToConnect) {
    const std::string path = test::OdbcTestEnv().Directory + "/not-a-db.db";
    {
        // The inner scope closes the stream, so the text is on disk before the source opens the
        // file.
        std::ofstream out(path);
        out << "this is plain text, long enough to be looked at as a database header......................\n";
    }
    TReaderConnection c = SqliteConnection("ten_rows");
    c.DataBase = path;
    const test::TReadResult r = test::ReadNative(c);
    EXPECT_TRUE(r.Logged("Error", "Could not connect: ")) << r.LogText();
    EXPECT_TRUE(r.Rows.empty());
    // SQLite has no SQLSTATE; its result code travels as the native code.
    const TTableError failure = test::ConnectFailure(c);
    EXPECT_EQ(failure.NativeCode(), 26) << failure.what();  // SQLITE_NOTADB
    EXPECT_EQ(failure.SqlState(), "");
}

TEST_F(SqliteSource, ReadPlanLogLines) {
    const std::string file = test::OdbcTestEnv().SqliteDatabase;
    {
        SCOPED_TRACE("count and every record");
        // The true argument asks for the record count before the read.
        const test::TReadResult r = test::ReadNative(SqliteConnection("ten_rows"), true);
        EXPECT_EQ(r.Rows.size(), 10u);
        ASSERT_GE(r.Log.size(), 2u);
        EXPECT_TRUE(r.Logged("Information", "Database: " + file)) << r.LogText();
        EXPECT_TRUE(r.Logged("Information", "Data Source has: 10 Record(s)")) << r.LogText();
        // The count makes the tenth record the last one.
        EXPECT_EQ(r.LastFlags.back(), 1);
    }
    {
        SCOPED_TRACE("record limit");
        TReaderConnection c = SqliteConnection("ten_rows");
        c.ReadAllData = false;
        c.NoOfRecordsToRead = 5;
        const test::TReadResult r = test::ReadNative(c);
        EXPECT_EQ(r.Rows.size(), 5u);
        // With ReadAllData off, NoOfRecordsToRead caps the read at 5 rows of the 10 and logs the
        // limit.
        EXPECT_TRUE(r.Logged("Information", "Read first 5 records")) << r.LogText();
    }
    {
        SCOPED_TRACE("a count the database rejects");
        TReaderConnection c = SqliteConnection("");
        c.IsTable = false;
        // The statement ends in a semicolon; the count built on it is expected to fail and be
        // logged as a warning, while all ten rows still arrive.
        c.SelectStatement = "select n, v from ten_rows order by n;";
        const test::TReadResult r = test::ReadNative(c, true);
        EXPECT_EQ(r.Rows.size(), 10u) << r.LogText();
        EXPECT_TRUE(r.Logged("Warning",
                             "Unable to determine number of records in the Data Source: Cannot run \"select count(*)"))
            << r.LogText();
        EXPECT_TRUE(r.Logged("Error", "Cannot run")) << r.LogText();
        // A NULL after a value in the same field is NULL again, with no text left over.
        EXPECT_EQ(r.Rows[0][1], "v1");
        EXPECT_EQ(r.Rows[1][1], "");
        // Row index 1 is n=2, a NULL after "v1": its text must be empty and its NULL flag set.
        EXPECT_TRUE(r.Nulls[1][1]);
    }
    {
        SCOPED_TRACE("a missing table and a second table");
        // The missing first table logs an error, but the read goes on to ten_rows and delivers all
        // 10 rows.
        TReaderConnection c = SqliteConnection("no_such_table;ten_rows");
        const test::TReadResult r = test::ReadNative(c);
        EXPECT_TRUE(r.Logged("Error", "Cannot run \"select * from no_such_table\": no such table")) << r.LogText();
        EXPECT_EQ(r.Rows.size(), 10u);
    }
}

TEST_F(SqliteSource, ListsTablesSortedWithoutInternalOnesQuotingOddNames) {
    const auto& env = test::OdbcTestEnv();
    // The table names need quoting: a reserved word, a blank and a doubled quote. analyze creates
    // SQLite's internal sqlite_stat1 table, which the listing must leave out.
    test::ExecDirect(env.Sqlite, {"drop table if exists \"order\"", "create table \"order\" (a integer)",
                                  "drop table if exists \"with blank\"", "create table \"with blank\" (a integer)",
                                  "drop table if exists \"q\"\"uote\"", "create table \"q\"\"uote\" (a integer)",
                                  "create index if not exists ten_rows_n on ten_rows(n)", "analyze"});
    const StringArray tables = test::ListNative(SqliteConnection(""));
    for (const std::string& table : tables) EXPECT_NE(table.rfind("sqlite_", 0), 0u) << table;
    const auto at = [&](const char* name) { return std::find(tables.begin(), tables.end(), name) - tables.begin(); };
    const long size = static_cast<long>(tables.size());
    for (const char* expected : {"\"order\"", "\"with blank\"", "\"q\"\"uote\"", "ten_rows", "native_types"})
        EXPECT_LT(at(expected), size) << expected;
    // Sorted by the names themselves, not by their quoted forms.
    EXPECT_LT(at("native_types"), at("\"order\""));
    // By the names themselves the order is native_types, order, q"uote, ten_rows, with blank.
    // Sorting by the quoted forms would put all three quoted names first, since '"' sorts before
    // letters.
    EXPECT_LT(at("\"order\""), at("\"q\"\"uote\""));
    EXPECT_LT(at("ten_rows"), at("\"with blank\""));
}

// SQL Server Compact has no native reader here: the read must fail at connect time, with the
// DataBase path in the message.
TEST(SqlServerCompactSource, IsRefusedNamingTheFile) {
    TReaderConnection c;
    c.ConnectionType = dsSqlServerCE;
    c.DataBase = "/data/orders.sdf";
    c.IsTable = true;
    c.Tables = "orders";
    c.ReadAllData = true;
    c.ReadAllTables = true;
    const test::TReadResult r = test::ReadNative(c);
    EXPECT_TRUE(
        r.Logged("Error", "Could not connect: SQL Server Compact files cannot be read on Linux: /data/orders.sdf"))
        << r.LogText();
}

}  // namespace
}  // namespace quillon
