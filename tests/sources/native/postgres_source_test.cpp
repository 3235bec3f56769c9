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
    // SetUp runs before each test of the fixture, so a missing server skips the test body with the
    // environment's reason instead of failing it.
    void SetUp() override {
        if (!test::OdbcTestEnv().Postgres.Available) GTEST_SKIP() << test::OdbcTestEnv().Postgres.Missing;
    }
    // Every test here reads through this helper, so all connections take their server settings
    // from the same "QUILLON_PG" test environment; only the table text differs.
    static TReaderConnection Connection(const std::string& table) {
        return test::ServerConnection(dsPostgreSQL, "QUILLON_PG", table);
    }
    static void Exec(const std::vector<std::string>& statements) {
        test::ExecDirect(test::OdbcTestEnv().Postgres, statements);
    }
};

// Reads one table through psqlODBC and then natively, once on each path, and expects the same
// records. Row 1 holds the edge values (smallint and bigint minimum, a numeric with 28 integer
// digits, multibyte UTF-8, quotes and a line break, an empty string, bytea). Row 2 is all NULL but
// id, and row 3 holds small fractions.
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
    // The ODBC read happens once and is the reference for both native reads; "order by id" makes
    // the rows line up one to one.
    const test::TReadResult odbc = test::ReadTable(test::OdbcTestEnv().Postgres, "native_types order by id");
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "COPY" : "single-row");
        TReaderConnection c = Connection("native_types order by id");
        // true keeps bulk fetch on, which gives the COPY path; false gives the single-row path, as
        // the trace label says.
        c.DisableBulkFetch = !copy;
        const test::TReadResult native = test::ReadNative(c);
        EXPECT_FALSE(native.Logged("Error", "")) << native.LogText();
        test::ExpectSameRecords(odbc, native);
        ASSERT_EQ(native.Rows.size(), 3u);
        // Index 21 is tmf, a time(6) column: the six stored digits come back whole in row 1, while
        // row 3's '00:00:00.5' is expected as three digits, "00:00:00.500".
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
        // ASSERT rather than EXPECT, so an empty result stops here before Rows[0] is read.
        ASSERT_EQ(r.Rows.size(), 1u) << r.LogText();
        // A NaN double is written as the ODBC path writes it.
        EXPECT_EQ(r.Rows[0], (std::vector<std::string>{"infinity", "-infinity", "NAN", "NaN"}));
    }
}

// Values at the edges of each type the binary COPY converts itself: the same text as the
// server's text form gives through the single-row path.
TEST_F(PostgresSource, BinaryCopyWritesEveryValueAsItsTextFormGives) {
    // Each entry names a column type and the SQL literals to store in it, written as one
    // comma-separated list that the loop below splits into rows.
    const struct {
        const char* type;
        const char* values;
    } types[] = {
        {"numeric",
         "0, -0.00, 100.000, 0.0001000, -0.000001, 99990000, 1e100, 1e-100, "
         "12345678901234567890.123456789012345678901, "
         "-98765.4321, 'NaN', 'Infinity', '-Infinity'"},
        {"numeric(20,10)", "0, 1.5, -1234567890.0000000001"},
        {"real", "0, '-0', 0.1, 1.5e-45, 3.4028235e38, 1.17549435e-38, 123456.7, 1e10, 'NaN', 'Infinity', '-Infinity'"},
        {"double precision",
         "0, '-0', 0.1, 5e-324, 1.7976931348623157e308, 123456789012345678, 0.000012345, 1e15, 1e-5, 'NaN', "
         "'-Infinity'"},
        {"smallint", "-32768, 32767, 0"},
        {"bigint", "-9223372036854775808, 9223372036854775807"},
        {"oid", "0, 4294967295"},
        {"boolean", "true, false"},
        {"date",
         "'infinity', '-infinity', '4713-01-01 BC', '0001-12-31 BC', '0001-01-01', '1900-02-28', '1999-12-31', "
         "'2000-02-29', '9999-12-31', '10000-01-01', '5874897-12-31'"},
        {"timestamp",
         "'infinity', '-infinity', '4713-01-01 00:00:00 BC', '0044-03-15 12:00:00.5 BC', '0001-01-01 00:00:00', "
         "'1969-12-31 23:59:59.999999', '1999-12-31 23:59:59.000001', '2000-01-01', '2020-02-29 13:14:15.1', "
         "'9999-12-31 23:59:59.999999', '10000-01-01 00:00:00.25', '294276-12-31 23:59:59.999999'"},
        {"timestamptz",
         "'infinity', '-infinity', '0044-03-15 12:00:00.5+00 BC', '1969-12-31 23:59:59.999999+00', "
         "'2020-01-01 12:00:00.5+02', '10000-01-01 00:00:00.25+00'"},
        {"time", "'00:00', '24:00', '23:59:59.999999', '12:00:00.1'"},
        {"timetz", "'00:00+00', '24:00-02', '12:00:00.5+05:30', '13:00:00-14:59', '01:02:03+05:30:15'"},
        {"interval",
         "'0', '1 year 2 mons 3 days 04:05:06.5', '-1 year -2 mons +3 days -04:05:06', '-1 days +02:00:00', "
         "'1 mon -1 days', '-00:00:00.000001', '11 mons', '1 day', '2 hours', '-2 days -03:00:00', "
         "'178000000 years', '-2147483648 days', '1 mon -00:00:01', '100000 hours'"},
        {"text", "'', 'a\"b,c' || chr(10) || 'd', repeat('x', 10 * 1024 * 1024)"},
        {"char(5)", "'', 'ab'"},
        {"bytea", "'', '\\x00ff10'"},
        {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"},
        {"jsonb", "'{\"b\": [1, 2.50], \"a\": null}'"},
        {"json", "'{\"b\" : 1}'"},
    };
    for (const auto& type : types) {
        SCOPED_TRACE(type.type);
        std::string rows;
        // Cuts the list into single values and wraps each one as a row, "(v)". For "0, '-0', 0.1"
        // the first pass stops at index 1, which gives "(0)"; the prefix "0," is dropped, the
        // blank is skipped, and the next pass starts at '-0'.
        for (std::string_view rest = type.values; !rest.empty();) {
            // Split at the top-level commas only (a value may hold one in quotes or parentheses).
            std::size_t end = 0;
            bool quoted = false;
            int open = 0;
            // The scan goes on past a comma while inside quotes or parentheses, so the commas in
            // "'a\"b,c'" and in "repeat('x', 10 * 1024 * 1024)" do not split the value.
            for (; end < rest.size() && (quoted || open > 0 || rest[end] != ','); ++end) {
                if (rest[end] == '\'') quoted = !quoted;
                // Parentheses count only outside quotes, so a bracket inside a string literal does
                // not change the depth; an empty '' toggles the quote state twice and ends where
                // it began.
                if (!quoted) open += rest[end] == '(' ? 1 : rest[end] == ')' ? -1 : 0;
            }
            rows += std::string(rows.empty() ? "" : ", ") + "(" + std::string(rest.substr(0, end)) + ")";
            // For the last value end equals the remaining size and no comma follows, so min keeps
            // remove_prefix inside the view.
            rest.remove_prefix(std::min(rest.size(), end + 1));
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        }
        // Each type gets a new table; the serial id keeps the insert order, and a NULL row is
        // added last, so every type checks one NULL.
        Exec({"drop table if exists native_edges",
              std::string("create table native_edges (id serial, v ") + type.type + ")",
              "insert into native_edges (v) values " + rows + ", (null)"});
        TReaderConnection c = Connection("native_edges order by id");
        // The same connection is read twice: first with the default bulk fetch, which is the
        // binary COPY, then with bulk fetch off, whose values are the server's text form.
        const test::TReadResult binary = test::ReadNative(c);
        c.DisableBulkFetch = true;
        const test::TReadResult text = test::ReadNative(c);
        EXPECT_FALSE(binary.Logged("Error", "")) << binary.LogText();
        ASSERT_FALSE(binary.Rows.empty());
        // The text path is the reference here, and NULL flags are compared as well as the text,
        // since an empty value and a NULL both read as "".
        EXPECT_EQ(binary.Rows, text.Rows);
        EXPECT_EQ(binary.Nulls, text.Nulls);
        // The empty value is no NULL; only the last row is.
        EXPECT_FALSE(binary.Nulls.front()[1]);
        EXPECT_TRUE(binary.Nulls.back()[1]);
    }
    // What no ODBC driver delivers, as the server writes it; a time stamp of 44 BC keeps its
    // era.
    Exec({"drop table if exists native_edges",
          "create table native_edges (n numeric, d date, tz timestamptz, iv interval, b bytea)",
          "insert into native_edges values ('-0.00', '0044-03-15 BC', '0044-03-15 12:00:00.5+00 BC', "
          "'-1 year -2 mons +3 days -04:05:06.5', '')"});
    // This read uses the default settings, which means the binary COPY path. The expected text has
    // the numeric '-0.00' as "0", the era kept on both dates, and the interval's year unit as
    // "years".
    const test::TReadResult r = test::ReadNative(Connection("native_edges"));
    ASSERT_EQ(r.Rows.size(), 1u) << r.LogText();
    EXPECT_EQ(r.Rows[0], (std::vector<std::string>{"0", "0044-03-15 BC", "0044-03-15 12:00:00.5+00 BC",
                                                   "-1 years -2 mons +3 days -04:05:06.5", ""}));
}

// The COPY is binary when every column converts here, csv otherwise: a money column, whose
// text depends on the server's lc_monetary, and a timestamptz in a session whose zone is
// not UTC. Either way the values are the text form's.
TEST_F(PostgresSource, BinaryCopyOnlyWhenEveryColumnConvertsHere) {
    // An empty table with IsTable off makes the source run SelectStatement instead of a table
    // read.
    TReaderConnection c = Connection("");
    c.IsTable = false;
    // Runs one select on the COPY path and again in single-row mode, checks that both give the
    // same values after the first column, and returns the "(FORMAT ...)" tail of the statement the
    // server ran for the COPY. The first column, current_query(), is left out of the comparison
    // because it differs between the two paths.
    const auto format = [&](const char* zone, const std::string& select) {
        // libpq reads PGTZ when it connects and sets the session's time zone from it, so the zone
        // applies to both reads below.
        if (zone != nullptr) setenv("PGTZ", zone, 1);
        c.SelectStatement = "select current_query() as q, " + select;
        c.DisableBulkFetch = false;
        const test::TReadResult copy = test::ReadNative(c);
        c.DisableBulkFetch = true;
        const test::TReadResult single = test::ReadNative(c);
        // Unset before any early return, so a zone set for one call cannot leak into later calls
        // or other tests.
        unsetenv("PGTZ");
        EXPECT_FALSE(copy.Logged("Error", "")) << copy.LogText();
        // Guards the row indexing below; a missing row shows up as a mismatch against the expected
        // format string.
        if (copy.Rows.size() != 1 || single.Rows.size() != 1) return std::string("no row");
        EXPECT_EQ(std::vector<std::string>(copy.Rows[0].begin() + 1, copy.Rows[0].end()),
                  std::vector<std::string>(single.Rows[0].begin() + 1, single.Rows[0].end()));
        const std::string& query = copy.Rows[0][0];
        return query.substr(query.rfind("(FORMAT "));
    };
    const std::string zoned = "timestamptz '2020-06-01 12:00:00.25+00' as tz";
    // Binary is expected for int4 and for timestamptz with no zone or with UTC. Csv is expected
    // for timestamptz under Asia/Kolkata and for money and array columns.
    EXPECT_EQ(format(nullptr, "1::int4 as i, " + zoned), "(FORMAT binary)");
    EXPECT_EQ(format("UTC", zoned), "(FORMAT binary)");
    EXPECT_EQ(format("Asia/Kolkata", zoned), "(FORMAT csv)");
    EXPECT_EQ(format(nullptr, "12.5::money as m"), "(FORMAT csv)");
    EXPECT_EQ(format(nullptr, "array[1, 2] as a"), "(FORMAT csv)");
}

// Both statements and the SHOW must read completely, without an error line, whichever path the
// source picks for them.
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
    // SHOW returns one text row; "ISO, YMD" is the DateStyle value the native session is expected
    // to report.
    c.SelectStatement = "show DateStyle";
    const test::TReadResult r = test::ReadNative(c);
    ASSERT_EQ(r.Rows.size(), 1u) << r.LogText();
    EXPECT_EQ(r.Rows[0][0], "ISO, YMD");
}

// 200000 rows of 100 characters make a COPY that is still streaming when the limit of 5 stops it.
TEST_F(PostgresSource, ARecordLimitEndsTheCopyAndTheConnectionReadsOn) {
    Exec({"drop table if exists native_many", "create table native_many (n integer, t text)",
          "insert into native_many select g, repeat('x', 100) from generate_series(1, 200000) g"});
    // The same table listed twice: the second read, with 5 more rows, must run on the connection
    // after the first COPY was cut off, which gives 10 rows in all.
    TReaderConnection c = Connection("native_many;native_many");
    c.ReadAllData = false;
    c.NoOfRecordsToRead = 5;
    // The true argument asks for the record count, whose "Data Source has" line is checked below.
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
        // The wrong password contains the real one, so the search below for the real password also
        // catches the wrong one being echoed into the log.
        c.Password = "wrong-" + password;
        const test::TReadResult r = test::ReadNative(c);
        // The message names the server and the database, which is what lets it say what failed
        // without the credentials.
        EXPECT_TRUE(r.Logged("Error", "Could not connect: PostgreSQL server 127.0.0.1, database quillon_test: "))
            << r.LogText();
        EXPECT_EQ(r.LogText().find(password), std::string::npos);
    }
    {
        SCOPED_TRACE("missing table");
        // The expected error carries the statement the source built and the start of the server's
        // own message.
        const test::TReadResult r = test::ReadNative(Connection("no_such_table"));
        EXPECT_TRUE(r.Logged("Error", "Cannot run \"select * from no_such_table\": ERROR:  relation")) << r.LogText();
    }
    {
        SCOPED_TRACE("unreachable server");
        TReaderConnection c = Connection("native_rows");
        // With TimeOut at 2, the failed connection attempt must return within 6 seconds, including
        // the rest of the read.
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
    // 300000 rows of 200 characters, so that the read is still running when the sessions are ended
    // after 1000 rows.
    Exec({"drop table if exists native_big", "create table native_big (n integer, t text)",
          "insert into native_big select g, repeat('y', 200) from generate_series(1, 300000) g"});
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "COPY" : "single-row");
        TReaderConnection c = Connection("native_big");
        c.DisableBulkFetch = !copy;
        bool terminated = false;
        // The callback gets the rows read so far; when at least 1000 rows have arrived, it ends
        // the reading sessions from a separate connection, and the terminated flag makes that
        // happen once.
        const test::TReadResult r = test::ReadNative(c, false, {}, [&](const test::TReadResult& so_far) {
            if (terminated || so_far.Rows.size() < 1000) return;
            terminated = true;
            // Only this read's sessions: other tests read through the same server at once.
            Exec(
                {"select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'quillon' "
                 "and query like '%native_big%' and pid <> pg_backend_pid()"});
        });
        // A cut-off read must deliver fewer rows than the table holds and log an error that starts
        // with the table name.
        EXPECT_LT(r.Rows.size(), 300000u);
        EXPECT_TRUE(r.Logged("Error", "Reading native_big failed after ")) << r.LogText();
    }
}

TEST_F(PostgresSource, ListsTablesOfUserSchemasAndDatabasesWithoutTemplates) {
    // A schema name with a blank and a table named with the reserved word select test that listed
    // names come out quoted; native_rows is made sure to exist in public.
    Exec({"drop schema if exists \"my schema\" cascade", "create schema \"my schema\"",
          "create table \"my schema\".\"select\" (a integer)", "create table \"my schema\".plain (a integer)",
          "create table if not exists native_rows (n integer)"});
    const StringArray tables = test::ListNative(Connection(""));
    for (const std::string& t : tables) {
        // rfind(prefix, 0) returns 0 only when the name starts with the prefix, so these checks
        // make sure no catalog schema is listed.
        EXPECT_NE(t.rfind("information_schema.", 0), 0u) << t;
        EXPECT_NE(t.rfind("pg_catalog.", 0), 0u) << t;
    }
    // Gives the position of a name in the list, or the list size when the name is missing, so
    // "less than size" means present.
    const auto at = [&](const char* name) { return std::find(tables.begin(), tables.end(), name) - tables.begin(); };
    EXPECT_LT(at("\"my schema\".\"select\""), static_cast<long>(tables.size()));
    EXPECT_LT(at("\"my schema\".plain"), static_cast<long>(tables.size()));
    // The user schema's table is expected before the one in public.
    EXPECT_LT(at("\"my schema\".plain"), at("public.native_rows"));

    // The second argument true lists databases instead of tables; template databases such as
    // template1 must be absent.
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
    // Skipped like the fixture tests when no server is available, and also skipped when no test CA
    // is configured.
    if (!test::OdbcTestEnv().Postgres.Available) GTEST_SKIP() << test::OdbcTestEnv().Postgres.Missing;
    const std::string ca = test::EnvText("QUILLON_TEST_CA");
    if (ca.empty()) GTEST_SKIP() << "the test servers run without TLS (QUILLON_TEST_CA)";
    TReaderConnection c = test::ServerConnection(dsPostgreSQL, "QUILLON_PG", "");
    c.IsTable = false;
    // pg_stat_ssl for the session's own backend gives "true" only when the connection really runs
    // over TLS.
    c.SelectStatement = "select ssl::text from pg_stat_ssl where pid = pg_backend_pid()";
    c.TLS = 1;
    c.SSLCACert = ca;
    const test::TReadResult verified = test::ReadNative(c);
    ASSERT_EQ(verified.Rows.size(), 1u) << verified.LogText();
    EXPECT_EQ(verified.Rows[0][0], "true");
    // The same server certificate checked against an unrelated CA must fail at connect time, with
    // no rows, and the log must carry the verification error text.
    c.SSLCACert = test::EnvText("QUILLON_TEST_OTHER_CA");
    const test::TReadResult rejected = test::ReadNative(c);
    EXPECT_TRUE(rejected.Rows.empty());
    EXPECT_TRUE(rejected.Logged("Error", "Could not connect: PostgreSQL server 127.0.0.1")) << rejected.LogText();
    EXPECT_NE(rejected.LogText().find("certificate verify failed"), std::string::npos) << rejected.LogText();
}

}  // namespace
}  // namespace quillon
