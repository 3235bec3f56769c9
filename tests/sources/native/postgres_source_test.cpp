// The native PostgreSQL source against the test server: the same values as psqlODBC on
// the COPY path and in single-row mode, what ODBC cannot deliver, failures, listings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "model/source_kind_ids.h"
#include "tests/sources/native/native_test_support.h"

namespace quillon {
namespace {

class PostgresSource : public testing::Test {
protected:
    void SetUp() override {
        if (!test::OdbcTestEnv().Postgres.Available) GTEST_SKIP() << test::OdbcTestEnv().Postgres.Missing;
    }
    static TReaderConnection Connection(const std::string& table) {
        return test::ServerConnection(dsPostgreSQL, "QUILLON_PG", table);
    }
    static void Exec(const std::vector<std::string>& statements) {
        test::ExecDirect(test::OdbcTestEnv().Postgres, statements);
    }
};

TEST_F(PostgresSource, DeliversWhatTheOdbcDriverDeliversOnBothPaths) {
    Exec({"drop table if exists native_types",
          "create table native_types (id integer, i16 smallint, i32 integer, i64 bigint, i64b bigint, "
          "d38 numeric(38,10), dneg numeric(38,10), dzero numeric(10,3), numfree numeric, rl real, dbl double "
          "precision, dblbig double precision, ch char(10), vc varchar(20), nat varchar(20), txt text, empty "
          "varchar(10), bin bytea, bool boolean, dt date, tm time, tmf time(6), ts timestamp(6), tstz timestamptz, "
          "gid uuid, span interval)",
          "insert into native_types values (1, -32768, 2147483647, -9223372036854775808, 1234567890123456789, "
          "1234567890123456789012345678.0123456789, -0.5000000000, 100.000, "
          "12345678901234567890.12345678901234567890, 1.5, 3.14159265358979, 1.5e300, 'abc', 'hello', "
          "'Gr\xc3\xbc\xc3\x9f"
          "e, \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80', 'say \"hi\", then\nbreak', '', '\\x00ff10ab', true, "
          "'2012-09-01', '13:45:59', '13:45:59.123456', '2020-02-29 23:59:58.123456', '2020-01-01 12:00:00.5+02', "
          "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '1 day 02:03:04')",
          "insert into native_types (id) values (2)",
          "insert into native_types (id, rl, dbl, txt, bool, tmf) values (3, 0.1, -1e-7, ',', false, '00:00:00.5')"});
    const test::TReadResult odbc = test::ReadTable(test::OdbcTestEnv().Postgres, "native_types order by id");
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "COPY" : "single-row");
        TReaderConnection c = Connection("native_types order by id");
        c.DisableBulkFetch = !copy;
        const test::TReadResult native = test::ReadNative(c);
        EXPECT_FALSE(native.Logged("Error", "")) << native.LogText();
        test::ExpectSameRecords(odbc, native);
        ASSERT_EQ(native.Rows.size(), 3u);
        EXPECT_EQ(native.Rows[0][21], "13:45:59.123456");
        EXPECT_EQ(native.Rows[2][21], "00:00:00.500");
    }
}

// Values no ODBC driver hands out (it turns them into other values) stay as stored.
TEST_F(PostgresSource, ValuesOutsideTheOdbcTypesStayAsStored) {
    Exec({"drop table if exists native_special",
          "create table native_special (dt date, ts timestamp, f double precision, n numeric)",
          "insert into native_special values ('infinity', '-infinity', 'NaN', 'NaN')"});
    for (bool copy : {true, false}) {
        TReaderConnection c = Connection("native_special");
        c.DisableBulkFetch = !copy;
        const test::TReadResult r = test::ReadNative(c);
        ASSERT_EQ(r.Rows.size(), 1u) << r.LogText();
        // A NaN double is written as the ODBC path writes it.
        EXPECT_EQ(r.Rows[0], (std::vector<std::string>{"infinity", "-infinity", "NAN", "NaN"}));
    }
}

TEST_F(PostgresSource, StatementsCopyCannotTakeRunInSingleRowMode) {
    Exec({"drop table if exists native_rows", "create table native_rows (n integer)",
          "insert into native_rows select generate_series(1, 3)"});
    TReaderConnection c = Connection("");
    c.IsTable = false;
    // A comment at the end must not hide the closing parenthesis of the COPY.
    for (const char* statement :
         {"select n from native_rows order by n -- ends in a comment", "update native_rows set n = n returning n"}) {
        c.SelectStatement = statement;
        const test::TReadResult r = test::ReadNative(c);
        EXPECT_FALSE(r.Logged("Error", "")) << statement << "\n" << r.LogText();
        EXPECT_EQ(r.Rows.size(), 3u) << statement;
    }
    c.SelectStatement = "show DateStyle";
    const test::TReadResult r = test::ReadNative(c);
    ASSERT_EQ(r.Rows.size(), 1u) << r.LogText();
    EXPECT_EQ(r.Rows[0][0], "ISO, YMD");
}

TEST_F(PostgresSource, ARecordLimitEndsTheCopyAndTheConnectionReadsOn) {
    Exec({"drop table if exists native_many", "create table native_many (n integer, t text)",
          "insert into native_many select g, repeat('x', 100) from generate_series(1, 200000) g"});
    TReaderConnection c = Connection("native_many;native_many");
    c.ReadAllData = false;
    c.NoOfRecordsToRead = 5;
    const test::TReadResult r = test::ReadNative(c, true);
    EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
    EXPECT_EQ(r.Rows.size(), 10u);
    // The count ran on its own connection beside the COPY, for each table.
    EXPECT_TRUE(r.Logged("Information", "Data Source has: 200000 Record(s)")) << r.LogText();
}

TEST_F(PostgresSource, FailuresSayWhatFailedAndNeverShowThePassword) {
    const std::string password = test::EnvText("QUILLON_PG_PASSWORD");
    {
        SCOPED_TRACE("wrong password");
        TReaderConnection c = Connection("native_rows");
        c.Password = "wrong-" + password;
        const test::TReadResult r = test::ReadNative(c);
        EXPECT_TRUE(r.Logged("Error", "Could not connect: PostgreSQL server 127.0.0.1, database quillon_test: "))
            << r.LogText();
        EXPECT_EQ(r.LogText().find(password), std::string::npos);
    }
    {
        SCOPED_TRACE("missing table");
        const test::TReadResult r = test::ReadNative(Connection("no_such_table"));
        EXPECT_TRUE(r.Logged("Error", "Cannot run \"select * from no_such_table\": ERROR:  relation")) << r.LogText();
    }
    {
        SCOPED_TRACE("unreachable server");
        TReaderConnection c = Connection("native_rows");
        c.Server = "10.255.255.1";
        c.TimeOut = 2;
        const auto start = std::chrono::steady_clock::now();
        const test::TReadResult r = test::ReadNative(c);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
        EXPECT_TRUE(r.Logged("Error", "Could not connect: PostgreSQL server 10.255.255.1")) << r.LogText();
    }
}

// The server ends the session in the middle of the data: an error line, never a read
// that looks complete.
TEST_F(PostgresSource, AServerThatStopsMidReadIsAnError) {
    Exec({"drop table if exists native_big", "create table native_big (n integer, t text)",
          "insert into native_big select g, repeat('y', 200) from generate_series(1, 300000) g"});
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "COPY" : "single-row");
        TReaderConnection c = Connection("native_big");
        c.DisableBulkFetch = !copy;
        bool terminated = false;
        const test::TReadResult r = test::ReadNative(c, false, {}, [&](const test::TReadResult& so_far) {
            if (terminated || so_far.Rows.size() < 1000) return;
            terminated = true;
            // Only this read's sessions: other tests read through the same server at once.
            Exec(
                {"select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'quillon' "
                 "and query like '%native_big%' and pid <> pg_backend_pid()"});
        });
        EXPECT_LT(r.Rows.size(), 300000u);
        EXPECT_TRUE(r.Logged("Error", "Reading native_big failed after ")) << r.LogText();
    }
}

TEST_F(PostgresSource, ListsTablesOfUserSchemasAndDatabasesWithoutTemplates) {
    Exec({"drop schema if exists \"my schema\" cascade", "create schema \"my schema\"",
          "create table \"my schema\".\"select\" (a integer)", "create table \"my schema\".plain (a integer)",
          "create table if not exists native_rows (n integer)"});
    const StringArray tables = test::ListNative(Connection(""));
    for (const std::string& t : tables) {
        EXPECT_NE(t.rfind("information_schema.", 0), 0u) << t;
        EXPECT_NE(t.rfind("pg_catalog.", 0), 0u) << t;
    }
    const auto at = [&](const char* name) { return std::find(tables.begin(), tables.end(), name) - tables.begin(); };
    EXPECT_LT(at("\"my schema\".\"select\""), static_cast<long>(tables.size()));
    EXPECT_LT(at("\"my schema\".plain"), static_cast<long>(tables.size()));
    EXPECT_LT(at("\"my schema\".plain"), at("public.native_rows"));

    const StringArray databases = test::ListNative(Connection(""), true);
    EXPECT_NE(std::find(databases.begin(), databases.end(), "quillon_test"), databases.end());
    EXPECT_NE(std::find(databases.begin(), databases.end(), "postgres"), databases.end());
    EXPECT_EQ(std::find(databases.begin(), databases.end(), "template1"), databases.end());
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// TLS checks the server: a certificate of the test CA for 127.0.0.1 is taken, the same
// certificate checked against another CA is refused.
TEST(PostgresTls, VerifiesTheServerCertificate) {
    if (!test::OdbcTestEnv().Postgres.Available) GTEST_SKIP() << test::OdbcTestEnv().Postgres.Missing;
    const std::string ca = test::EnvText("QUILLON_TEST_CA");
    if (ca.empty()) GTEST_SKIP() << "the test servers run without TLS (QUILLON_TEST_CA)";
    TReaderConnection c = test::ServerConnection(dsPostgreSQL, "QUILLON_PG", "");
    c.IsTable = false;
    c.SelectStatement = "select ssl::text from pg_stat_ssl where pid = pg_backend_pid()";
    c.TLS = 1;
    c.SSLCACert = ca;
    const test::TReadResult verified = test::ReadNative(c);
    ASSERT_EQ(verified.Rows.size(), 1u) << verified.LogText();
    EXPECT_EQ(verified.Rows[0][0], "true");
    c.SSLCACert = test::EnvText("QUILLON_TEST_OTHER_CA");
    const test::TReadResult rejected = test::ReadNative(c);
    EXPECT_TRUE(rejected.Rows.empty());
    EXPECT_TRUE(rejected.Logged("Error", "Could not connect: PostgreSQL server 127.0.0.1")) << rejected.LogText();
    EXPECT_NE(rejected.LogText().find("certificate verify failed"), std::string::npos) << rejected.LogText();
}

}  // namespace
}  // namespace quillon
