// The every-type table of the ODBC tests exported from PostgreSQL with KIND=JDBC (the
// PostgreSQL JDBC driver) and with KIND=ODBC (psqlODBC): the two files are the same
// byte for byte. Needs the server of scripts/test-servers (QUILLON_PG_* set).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "jdbc_test_support.h"

namespace quillon::e2e {
namespace {

// The tests here need QUILLON_PG_PORT. Without it they are skipped, or fail when CI is set.
bool NoServer() {
    return Env("QUILLON_PG_PORT").empty();
}

std::string JdbcUrl() {
    return "jdbc:postgresql://" + Env("QUILLON_PG_HOST") + ":" + Env("QUILLON_PG_PORT") + "/" +
           Env("QUILLON_PG_DATABASE");
}

TEST(JdbcPostgres, ExportIsByteIdenticalToTheOdbcExport) {
    if (NoServer()) {
        if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers";
        GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT); run scripts/test";
    }
    ASSERT_FALSE(FindOdbcDriver("psqlodbcw.so").empty()) << "the odbc-postgresql package is missing";
    // The process id in the table name keeps simultaneous runs from sharing a table.
    const std::string table = "jdbc_all_types_" + std::to_string(::getpid());
    const std::vector<std::string> psql = PsqlArgs();
    const TEnvChanges psqlEnv = PsqlEnv();
    // The columns and literals of the ODBC source's PostgreSQL type test, a NULL row, and
    // enough generated rows to cross several fetch blocks.
    const std::string sql = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + R"SQL( (
        id integer PRIMARY KEY, i16 smallint, i32 integer, i64 bigint, d38 numeric(38,10),
        dzero numeric(10,3), numfree numeric, rl real, dbl double precision, ch char(10),
        vc varchar(20), nat varchar(20), txt text, empty varchar(10), bin bytea, bool boolean,
        dt date, tm time, ts timestamp(6), gid uuid, span interval);
        INSERT INTO )SQL" + table +
                            R"SQL( VALUES
        (1, -32768, 2147483647, -9223372036854775808, 1234567890123456789012345678.0123456789, 100.000,
         12345678901234567890.12345678901234567890, 1.5, 3.14159265358979, 'abc', 'hello',
         'Grüße, 東京 😀', 'text value', '', '\x00ff10ab', true, '2012-09-01', '13:45:59',
         '2020-02-29 23:59:58.123456', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '1 day 02:03:04'),
        (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL);
        INSERT INTO )SQL" + table +
                            R"SQL( SELECT g, g % 30000, g, g::bigint * 1000003, g / 7.0, g / 4.0, g / 3.0,
         g / 8.0, g / 3.0, 'c' || g, 'v' || g, 'ü' || g, repeat('t', g % 40), '', int4send(g), g % 2 = 0,
         DATE '2000-01-01' + g, TIME '00:00:00' + g * INTERVAL '1 second',
         TIMESTAMP '2020-01-01' + g * INTERVAL '1.001 second', md5(g::text)::uuid, g * INTERVAL '1 minute'
         FROM generate_series(3, 5000) g;)SQL";
    {
        const TProcessResult r = RunProcess(psql, psqlEnv, sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    TTempDir dir;
    TOdbcSandbox odbc;
    // UseDeclareFetch with Fetch 5000 makes the ODBC driver read in blocks.
    odbc.AddDataSource("pg", "PostgreSQL Unicode",
                       {{"Servername", Env("QUILLON_PG_HOST")},
                        {"Port", Env("QUILLON_PG_PORT")},
                        {"Database", Env("QUILLON_PG_DATABASE")},
                        {"UseDeclareFetch", "1"},
                        {"Fetch", "5000"}});
    const std::string common = ";USER=" + Env("QUILLON_PG_USER") + ";\"SELECT=select * from " + table +
                               " order by id\";FIELDS=1;ENCODING=UTF8;FILE=";
    TEnvChanges env = odbc.Env();
    // The password reaches both runs through QUILLON_PASSWORD, not on the command line.
    env["QUILLON_PASSWORD"] = Env("QUILLON_PG_PASSWORD");
    env["QUILLON_JDBC_CLASSPATH"] = test::TestDriverClassPath();
    const auto viaOdbc = dir / "odbc.csv";
    const auto viaJdbc = dir / "jdbc.csv";
    const TProcessResult odbcRun = RunQuillon("KIND=ODBC;DSN=pg" + common + viaOdbc.string(), env);
    ASSERT_EQ(odbcRun.ExitCode, 0) << odbcRun.Err;
    const std::string url =
        "jdbc:postgresql://" + Env("QUILLON_PG_HOST") + ":" + Env("QUILLON_PG_PORT") + "/" + Env("QUILLON_PG_DATABASE");
    const TProcessResult jdbcRun = RunQuillon("KIND=JDBC;Server=" + url + common + viaJdbc.string(), env);
    ASSERT_EQ(jdbcRun.ExitCode, 0) << jdbcRun.Err;
    EXPECT_EQ(jdbcRun.Err, "");
    const std::string odbcText = ReadFile(viaOdbc);
    const std::string jdbcText = ReadFile(viaJdbc);
    EXPECT_EQ(ParseCsv(jdbcText).size(), 5001u);
    // On a mismatch, up to 10 differing fields are reported, then one overall failure.
    if (odbcText != jdbcText) {
        // The first differing line, for the failure message.
        const auto a = ParseCsv(odbcText);
        const auto b = ParseCsv(jdbcText);
        int shown = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()) && shown < 10; ++i)
            for (std::size_t f = 0; f < std::min(a[i].size(), b[i].size()); ++f)
                if (a[i][f] != b[i][f]) {
                    ADD_FAILURE() << "line " << i << " field " << f << ": ODBC '" << a[i][f] << "', JDBC '" << b[i][f]
                                  << "'";
                    ++shown;
                }
        ADD_FAILURE() << "the JDBC export differs from the ODBC export";
    }
    // The table is dropped once the comparison is done.
    RunProcess(psql, psqlEnv, "DROP TABLE IF EXISTS " + table + ";");
}

// The server ends the session in the middle of a read: an error line that names the
// statement and the records delivered, exit status 1, every line written complete.
TEST(JdbcPostgres, AServerThatEndsTheSessionMidReadIsAnErrorLine) {
    if (NoServer()) {
        if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers";
        GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT); run scripts/test";
    }
    TTempDir dir;
    const auto file = dir / "cut.csv";
    // The ApplicationName carries the process id, so the later query can find this session and end
    // only this one.
    const std::string application = "quillon_cut_" + std::to_string(::getpid());
    TEnvChanges env = {{"QUILLON_PASSWORD", Env("QUILLON_PG_PASSWORD")},
                       {"QUILLON_JDBC_CLASSPATH", test::TestDriverClassPath()}};
    TChildProcess child(
        {QuillonBinary().string(),
         "KIND=JDBC;Server=" + JdbcUrl() + "?ApplicationName=" + application + ";USER=" + Env("QUILLON_PG_USER") +
             ";\"SELECT=select g, repeat('x', 50) from generate_series(1, 20000000) g\";FILE=" + file.string()},
        env);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (BytesWrittenSoFar(file) < 100000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto args = PsqlArgs();
    // The arguments become "-c" and the query text. The application name and the closing quote are
    // then appended to that last argument.
    for (const char* a : {"-c", "select pg_terminate_backend(pid) from pg_stat_activity where application_name = '"})
        args.emplace_back(a);
    args.back() += application + "'";
    const TProcessResult killed = RunProcess(args, PsqlEnv());
    ASSERT_EQ(killed.ExitCode, 0) << killed.Err;
    const TProcessResult r = child.Wait();
    // The read fails with exit status 1, and the error names the statement. The partial file must
    // end in CR LF with sequential ids, so every written line is complete.
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("Reading select g, repeat('x', 50) from generate_series(1, 20000000) g failed after"),
              std::string::npos)
        << r.Err;
    const std::string text = ReadFile(PartialOf(file));
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto rows = ParseCsv(text);
    EXPECT_LT(rows.size(), 20000000u);
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i][0], std::to_string(i + 1)) << "line " << i;
}

}  // namespace
}  // namespace quillon::e2e
