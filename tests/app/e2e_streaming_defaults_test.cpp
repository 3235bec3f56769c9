// Data sources that leave the driver's streaming settings unset are read with them (one
// Information line says so); a data source that sets them keeps its own. The values are
// the same either way. SQLite always, PostgreSQL with the server of scripts/test-servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

struct TStreamingCase {
    const char* Dsn;
    std::vector<std::pair<std::string, std::string>> Own;
    // The Information line's end, or nullptr when none is expected.
    const char* Added;
};

class StreamingDefaults : public testing::Test {
protected:
    void SetUp() override { odbc_.TraceTo(trace_); }

    // Exports `table` through every case's data source and checks the line, what reached
    // the driver and that every output equals the first.
    void ExpectCases(const std::string& driver, const std::vector<std::pair<std::string, std::string>>& base,
                     const std::vector<TStreamingCase>& cases, const std::string& rest) {
        for (const TStreamingCase& c : cases) {
            auto attributes = base;
            attributes.insert(attributes.end(), c.Own.begin(), c.Own.end());
            odbc_.AddDataSource(c.Dsn, driver, attributes);
        }
        std::string first;
        for (const TStreamingCase& c : cases) {
            const std::string out = (dir_ / (std::string(c.Dsn) + ".csv")).string();
            WriteFile(trace_, "");
            const TProcessResult r =
                // FASTPATH=0: the driver reads, not the native client a DSN of it may take.
                RunQuillon(std::string("DSN=") + c.Dsn + ";" + rest + ";FILE=" + out + ";LOG=1;FASTPATH=0", Env());
            ASSERT_EQ(r.ExitCode, 0) << c.Dsn << ": " << r.Err;
            const std::string line = std::string("Information: Data source ") + c.Dsn + " leaves streaming unset";
            if (c.Added == nullptr) {
                EXPECT_EQ(r.Err.find("leaves streaming unset"), std::string::npos) << c.Dsn << ": " << r.Err;
            } else {
                EXPECT_EQ(CountOf(r.Err, line + ": reading with " + c.Added +
                                             ", so that the driver does not hold the whole result in memory\n"),
                          1u)
                    << c.Dsn << ": " << r.Err;
                // The driver got them: the connection string in the driver manager's trace.
                EXPECT_NE(ReadFile(trace_).find(std::string("DSN=") + c.Dsn + ";"), std::string::npos) << c.Dsn;
                EXPECT_NE(ReadFile(trace_).find(c.Added), std::string::npos) << c.Dsn;
            }
            const std::string written = ReadFile(out);
            if (first.empty()) {
                first = written;
                EXPECT_GT(CountOf(first, "\n"), 1000u);
            } else {
                EXPECT_EQ(written, first) << c.Dsn << " wrote other values";
            }
        }
    }

    TEnvChanges Env() const {
        TEnvChanges env = odbc_.Env();
        env["QUILLON_PASSWORD"] = Env("QUILLON_PG_PASSWORD");
        return env;
    }
    static std::string Env(const char* name) { return e2e::Env(name); }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::filesystem::path trace_ = dir_ / "trace.log";
};

TEST_F(StreamingDefaults, Sqlite) {
    ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
    const std::filesystem::path db = dir_ / "big.db";
    SqliteExec(db,
               "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40), score DOUBLE, seen TIMESTAMP, note TEXT);"
               "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 3000) "
               "INSERT INTO t SELECT i, 'Zoë ' || i, i / 7.0, datetime(1700000000 + i * 61, 'unixepoch'), "
               "CASE WHEN i % 10 = 0 THEN NULL ELSE printf('%.*c', i % 300, 'x') END FROM g;");
    ExpectCases("SQLite3", {{"Database", db.string()}},
                {{"lite_own", {{"StepAPI", "1"}}, nullptr},
                 {"lite", {}, "StepAPI=1"},
                 {"lite_off", {{"StepAPI", "0"}}, nullptr}},
                "TABLE=t;ENCODING=UTF8");

    // A connection string is not shown in the line (it may hold a password).
    const std::string out = (dir_ / "string.csv").string();
    const TProcessResult r = RunQuillon(
        "\"DSN=DRIVER={SQLite3};Database=" + db.string() + "\";TABLE=t;ENCODING=UTF8;LOG=1;FASTPATH=0;FILE=" + out,
        Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("Information: The connection string leaves streaming unset: reading with StepAPI=1, "),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(ReadFile(out), ReadFile(dir_ / "lite.csv"));
}

TEST_F(StreamingDefaults, PostgreSql) {
    if (Env("QUILLON_PG_PORT").empty()) {
        if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers";
        GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT); run scripts/test";
    }
    ASSERT_FALSE(FindOdbcDriver("psqlodbcw.so").empty()) << "the odbc-postgresql package is missing";
    const std::string table = "streaming_" + std::to_string(::getpid());
    auto psql = [](const std::string& sql) {
        const TProcessResult r = RunProcess(PsqlArgs(), PsqlEnv(), sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    };
    psql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
         " (id integer, name varchar(40), price numeric(12,2), ratio double precision, seen timestamp(3), note text);"
         "INSERT INTO " +
         table +
         " SELECT g, 'Zoë ' || g, g / 3.0, g / 7.0, TIMESTAMP '2020-01-01' + g * INTERVAL '1.5 second', "
         "CASE WHEN g % 10 = 0 THEN NULL ELSE repeat('x', g % 300) END FROM generate_series(1, 3000) g;");
    ExpectCases("PostgreSQL Unicode",
                {{"Servername", Env("QUILLON_PG_HOST")},
                 {"Port", Env("QUILLON_PG_PORT")},
                 {"Database", Env("QUILLON_PG_DATABASE")},
                 {"Debug", "0"},
                 {"CommLog", "0"}},
                {{"pg_own", {{"UseDeclareFetch", "1"}, {"Fetch", "5000"}}, nullptr},
                 {"pg", {}, "UseDeclareFetch=1;Fetch=1000"},
                 // Its own block size stays.
                 {"pg_fetch", {{"Fetch", "200"}}, "UseDeclareFetch=1"},
                 {"pg_off", {{"UseDeclareFetch", "0"}}, nullptr}},
                "USER=" + Env("QUILLON_PG_USER") + ";TABLE=" + table + ";ENCODING=UTF8");
    psql("DROP TABLE " + table + ";");
}

}  // namespace
}  // namespace quillon::e2e
