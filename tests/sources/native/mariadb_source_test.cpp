// The native MySQL source (MariaDB Connector/C) against the MariaDB test server: the
// same values as the ODBC driver, durations beyond a day, failures, listings.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/source_kind_ids.h"
#include "tests/sources/native/native_test_support.h"

namespace quillon {
namespace {

class MariaDbSource : public testing::Test {
protected:
    void SetUp() override {
        // Skips with the reason the test environment gives when no MariaDB test server is known.
        if (!test::OdbcTestEnv().MariaDb.Available) GTEST_SKIP() << test::OdbcTestEnv().MariaDb.Missing;
    }
    static TReaderConnection Connection(const std::string& table) {
        // Host, port, database, user and password come from the QUILLON_MARIADB_* variables.
        return test::ServerConnection(dsMySql, "QUILLON_MARIADB", table);
    }
    // Table setup runs against the MariaDB test data source, not through the native client under
    // test.
    static void Exec(const std::vector<std::string>& statements) {
        test::ExecDirect(test::OdbcTestEnv().MariaDb, statements);
    }
};

TEST_F(MariaDbSource, DeliversWhatTheOdbcDriverDelivers) {
    // The table covers signed and unsigned extremes of every integer width, wide and negative
    // decimals, and bit, boolean, uuid, year and enum columns. It also has four-byte UTF-8 and a
    // value with quotes, a comma and a line break. Row 2 sets only id.
    Exec({"drop table if exists native_types",
          "create table native_types (id int, i8 tinyint, u8 tinyint unsigned, i16 smallint, u16 smallint unsigned, "
          "i24 mediumint, i32 int, u32 int unsigned, i64 bigint, u64 bigint unsigned, d38 decimal(38,10), dneg "
          "decimal(12,4), dzero decimal(10,3), flt float, dbl double, ch char(10), vc varchar(20), nat varchar(20), "
          "empty varchar(10), bt bit(1), bits bit(12), bool boolean, dt date, tm time, tmf time(6), ts datetime(3), "
          "stamp timestamp(6) null, uid uuid, txt text, bin varbinary(8), blb blob, yr year, en enum('a','b'))",
          "insert into native_types values (1, -128, 255, -32768, 65535, -8388608, -2147483648, 4294967295, "
          "-9223372036854775808, 18446744073709551615, 1234567890123456789012345678.0123456789, -10.5000, 100.000, "
          "1.5, 0.1, 'abc', 'hello', 'Gr\xc3\xbc\xc3\x9f"
          "e, \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80', '', b'1', b'101010101010', true, '2012-09-01', "
          "'13:45:59', '13:45:59.25', '2020-02-29 23:59:58.123', '2021-03-04 05:06:07.123456', "
          "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 'say \"hi\", then\nbreak', x'00ff10ab', x'0001', 2024, 'b')",
          "insert into native_types (id) values (2)"});
    // The same ordered table is read once through ODBC and once natively, then compared value by
    // value and NULL by NULL.
    const test::TReadResult odbc = test::ReadTable(test::OdbcTestEnv().MariaDb, "native_types order by id");
    const test::TReadResult native = test::ReadNative(Connection("native_types order by id"));
    EXPECT_FALSE(native.Logged("Error", "")) << native.LogText();
    test::ExpectSameRecords(odbc, native);
    ASSERT_EQ(native.Rows.size(), 2u);
    // Column 20 is bits, bit(12). b'101010101010' is 0xAAA, delivered as the two bytes 0A AA,
    // hence "0aaa".
    EXPECT_EQ(native.Rows[0][20], "0aaa");
    // Column 24 is tmf, time(6). Its .25 comes back with three fraction digits, .250.
    EXPECT_EQ(native.Rows[0][24], "13:45:59.250");
}

// MariaDB's TIME is a duration: values beyond one day stay as the server writes them.
TEST_F(MariaDbSource, DurationsBeyondADayStayAsStored) {
    // 838:59:59 is the largest TIME MariaDB accepts, and -25:00:00 is a negative duration longer
    // than a day.
    Exec({"drop table if exists native_durations", "create table native_durations (id int, d time)",
          "insert into native_durations values (1, '838:59:59'), (2, '-25:00:00'), (3, '01:02:03')"});
    const test::TReadResult r = test::ReadNative(Connection("native_durations order by id"));
    ASSERT_EQ(r.Rows.size(), 3u) << r.LogText();
    EXPECT_EQ(r.Rows[0][1], "838:59:59");
    EXPECT_EQ(r.Rows[1][1], "-25:00:00");
    EXPECT_EQ(r.Rows[2][1], "01:02:03");
}

TEST_F(MariaDbSource, ReadPlanAndFailures) {
    Exec({"drop table if exists ten_rows", "create table ten_rows (n int)",
          "insert into ten_rows values (1),(2),(3),(4),(5),(6),(7),(8),(9),(10)"});
    {
        SCOPED_TRACE("count, no database line");
        // With a count, the record total is logged, but unlike the Firebird source no "Database:"
        // line is.
        const test::TReadResult r = test::ReadNative(Connection("ten_rows"), true);
        EXPECT_EQ(r.Rows.size(), 10u);
        EXPECT_TRUE(r.Logged("Information", "Data Source has: 10 Record(s)")) << r.LogText();
        EXPECT_FALSE(r.Logged("Information", "Database: ")) << r.LogText();
    }
    {
        SCOPED_TRACE("a limit, then the next table on the same connection");
        // Two tables separated by ";" with a limit of 5 each: 5 + 5 = 10 rows show that the second
        // table is read on the same connection after the first read stops early.
        TReaderConnection c = Connection("ten_rows;ten_rows");
        c.ReadAllData = false;
        c.NoOfRecordsToRead = 5;
        const test::TReadResult r = test::ReadNative(c);
        EXPECT_EQ(r.Rows.size(), 10u) << r.LogText();
        EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
    }
    const std::string password = test::EnvText("QUILLON_MARIADB_PASSWORD");
    {
        SCOPED_TRACE("wrong password");
        TReaderConnection c = Connection("ten_rows");
        // Prefixing "x" makes the password wrong, and the check after it ensures the real password
        // never reaches the log.
        c.Password = "x" + password;
        const test::TReadResult r = test::ReadNative(c);
        EXPECT_TRUE(r.Logged("Error", "Could not connect: MySQL server 127.0.0.1: Access denied")) << r.LogText();
        EXPECT_EQ(r.LogText().find(password), std::string::npos);
        // The client's state and error number travel with the failure.
        const TTableError failure = test::ConnectFailure(c);
        // 28000 is the standard invalid-authorization SQLSTATE, and 1045 is the server's
        // access-denied error number.
        EXPECT_EQ(failure.SqlState(), "28000") << failure.what();
        EXPECT_EQ(failure.NativeCode(), 1045) << failure.what();
    }
    {
        SCOPED_TRACE("missing table");
        const test::TReadResult r = test::ReadNative(Connection("no_such_table"));
        EXPECT_TRUE(r.Logged("Error", "Cannot run \"select * from no_such_table\": Table")) << r.LogText();
    }
}

TEST_F(MariaDbSource, ListsTablesQuotingReservedAndBlankNamesAndDatabases) {
    // The names cover a reserved word, a blank, an embedded backquote (written doubled), a plain
    // name and a dash.
    Exec({"drop table if exists `select`", "create table `select` (a int)", "drop table if exists `with blank`",
          "create table `with blank` (a int)", "drop table if exists `back``quote`",
          "create table `back``quote` (a int)", "drop table if exists plain_name", "create table plain_name (a int)",
          "drop table if exists `a-b`", "create table `a-b` (a int)"});
    const StringArray tables = test::ListNative(Connection(""));
    // A name with "-" reads back only quoted, as the ODBC list gives it too.
    for (const char* expected : {"`select`", "`with blank`", "`back``quote`", "plain_name", "`a-b`"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), expected), tables.end()) << expected;
    // The true argument lists databases instead of tables; quillon_test is the test server's
    // database.
    const StringArray databases = test::ListNative(Connection(""), true);
    EXPECT_NE(std::find(databases.begin(), databases.end(), "quillon_test"), databases.end());
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST(MariaDbTls, VerifiesTheServerCertificate) {
    // This test sits outside the fixture, so it checks server availability itself.
    if (!test::OdbcTestEnv().MariaDb.Available) GTEST_SKIP() << test::OdbcTestEnv().MariaDb.Missing;
    const std::string ca = test::EnvText("QUILLON_TEST_CA");
    if (ca.empty()) GTEST_SKIP() << "the test servers run without TLS (QUILLON_TEST_CA)";
    TReaderConnection c = test::ServerConnection(dsMySql, "QUILLON_MARIADB", "");
    c.IsTable = false;
    // The statement returns one row of name and value, and a non-empty cipher value shows that the
    // session is encrypted.
    c.SelectStatement = "show session status like 'Ssl_cipher'";
    c.TLS = 1;
    c.SSLCACert = ca;
    const test::TReadResult verified = test::ReadNative(c);
    ASSERT_EQ(verified.Rows.size(), 1u) << verified.LogText();
    EXPECT_NE(verified.Rows[0][1], "");
    // With a CA that did not sign the server's certificate, the connect must fail and no rows
    // arrive.
    c.SSLCACert = test::EnvText("QUILLON_TEST_OTHER_CA");
    const test::TReadResult rejected = test::ReadNative(c);
    EXPECT_TRUE(rejected.Rows.empty());
    EXPECT_TRUE(rejected.Logged("Error", "Could not connect: MySQL server 127.0.0.1")) << rejected.LogText();
}

}  // namespace
}  // namespace quillon
