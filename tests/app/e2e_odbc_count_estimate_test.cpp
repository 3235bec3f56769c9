// COUNT=estimate through ODBC: the driver names the database behind the data source, and
// that database's statistics give the total, shown as "of ~N".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

// Returns false when the port variable is unset, so the caller can skip. In CI it first records a
// failure that does not stop the test.
bool Available(const char* portVariable) {
    if (!Env(portVariable).empty()) return true;
    if (!Env("CI").empty()) ADD_FAILURE() << portVariable << " is not set: start scripts/test-servers";
    return false;
}

// An item quoted so that blanks, ";" and quotes in the value survive.
std::string Item(const std::string& key, const std::string& value) {
    std::string item = "\"" + key + "=";
    for (const char c : value) item += c == '"' ? std::string("\"\"") : std::string(1, c);
    return item + "\"";
}

class OdbcCountEstimate : public testing::Test {
protected:
    TTempDir dir_;
    TOdbcSandbox odbc_;
};

// A database never analyzed has no statistics at all: the export is whole, without a
// total, and succeeds.
TEST_F(OdbcCountEstimate, NoStatisticsLeaveTheTotalUnknown) {
    const auto db = dir_ / "plain.db";
    // No ANALYZE is run, so the database holds no statistics.
    SqliteExec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
    odbc_.AddDataSource("plain", "SQLite3", {{"Database", db.string()}});
    // The same database is reached by DSN and by KIND=SqLite with DataBase, and both must behave
    // alike.
    for (const std::string& source : {std::string("DSN=plain"), "KIND=SqLite;DataBase=" + db.string()}) {
        const TProcessResult r =
            RunQuillon(source + ";TABLE=t;COUNT=estimate;FILE=" + (dir_ / "n.csv").string(), odbc_.Env());
        ASSERT_EQ(r.ExitCode, 0) << source << "\n" << r.Out << r.Err;
        EXPECT_NE(r.Err.find("Warning: Unable to determine number of records"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("Error"), std::string::npos) << r.Err;
        EXPECT_NE(r.Out.find("Completed: 2 records"), std::string::npos) << r.Out;
        // No header line is written, so two newlines mean two records.
        EXPECT_EQ(CountOf(ReadFile(dir_ / "n.csv"), "\n"), 2u);
    }
}

// A name with a quote reaches the statistics as a literal; a table without statistics
// exports in full with no total.
TEST_F(OdbcCountEstimate, SqliteStatisticsGiveTheTotal) {
    const auto db = dir_ / "stats.db";
    // ANALYZE runs after 7 rows and an eighth row follows, so the estimate is 7 while the export
    // has 8. Table "later" is created after ANALYZE and so has no statistics.
    SqliteExec(db,
               "CREATE TABLE \"it's\" (x); INSERT INTO \"it's\" VALUES (1), (2), (3), (4), (5), (6), (7); ANALYZE; "
               "INSERT INTO \"it's\" VALUES (8); CREATE TABLE later (x); INSERT INTO later VALUES (1), (2);");
    odbc_.AddDataSource("stats", "SQLite3", {{"Database", db.string()}});
    const TProcessResult r = RunQuillon(
        "DSN=stats;" + Item("TABLE", "\"it's\"") + ";COUNT=estimate;FILE=" + (dir_ / "e.csv").string(), odbc_.Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The progress line is expected to show 99% even though the 8 records exported are more than
    // the 7 estimated.
    EXPECT_NE(r.Out.find(" Exported: 8 of ~7 (99%) Records Per/Sec: "), std::string::npos) << r.Out;
    EXPECT_EQ(CountOf(ReadFile(dir_ / "e.csv"), "\n"), 8u);

    const TProcessResult none =
        RunQuillon("DSN=stats;TABLE=later;COUNT=estimate;FILE=" + (dir_ / "l.csv").string(), odbc_.Env());
    ASSERT_EQ(none.ExitCode, 0) << none.Err;
    // Without a total, " of " must not appear anywhere in the output.
    EXPECT_EQ(none.Out.find(" of "), std::string::npos) << none.Out;
    EXPECT_EQ(CountOf(ReadFile(dir_ / "l.csv"), "\n"), 2u);
}

TEST_F(OdbcCountEstimate, PostgresReltuples) {
    if (!Available("QUILLON_PG_PORT")) GTEST_SKIP() << "no PostgreSQL test server";
    odbc_.AddDataSource("pg", "PostgreSQL Unicode",
                        {{"Servername", Env("QUILLON_PG_HOST")},
                         {"Port", Env("QUILLON_PG_PORT")},
                         {"Database", Env("QUILLON_PG_DATABASE")}});
    // The schema is named after the process id and dropped with CASCADE first, so a schema left
    // behind by an earlier run does not get in the way.
    const std::string schema = "est_" + std::to_string(::getpid());
    // 500 rows are analyzed and then one more is inserted, so the statistics give 500 and the
    // export has 501. The table name contains a quote.
    const TProcessResult made =
        RunProcess(PsqlArgs(), PsqlEnv(),
                   "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema + "; CREATE TABLE " +
                       schema + ".\"o'k\" AS SELECT g FROM generate_series(1, 500) g; ANALYZE " + schema +
                       ".\"o'k\"; INSERT INTO " + schema + ".\"o'k\" VALUES (501);");
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    // Here the password is given as a quoted item and not through QUILLON_PASSWORD.
    const std::string login =
        "DSN=pg;USER=" + Env("QUILLON_PG_USER") + ";" + Item("PASSWORD", Env("QUILLON_PG_PASSWORD"));
    const TProcessResult r = RunQuillon(
        login + ";" + Item("TABLE", schema + ".\"o'k\"") + ";COUNT=estimate;FILE=" + (dir_ / "p.csv").string(),
        odbc_.Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The expected line shows 99% even though the 501 records exported are more than the estimate
    // of 500.
    EXPECT_NE(r.Out.find(" Exported: 501 of ~500 (99%) Records Per/Sec: "), std::string::npos) << r.Out;
    EXPECT_EQ(CountOf(ReadFile(dir_ / "p.csv"), "\n"), 501u);
}

TEST_F(OdbcCountEstimate, MariaDbTableRows) {
    if (!Available("QUILLON_MARIADB_PORT")) GTEST_SKIP() << "no MariaDB test server";
    const std::string database = Env("QUILLON_MARIADB_DATABASE");
    odbc_.AddDataSource(
        "maria", "MariaDB Unicode",
        {{"Server", Env("QUILLON_MARIADB_HOST")}, {"Port", Env("QUILLON_MARIADB_PORT")}, {"Database", database}});
    // The table name contains a quote and is written in backquotes, both in the CREATE and in the
    // TABLE item.
    const std::string table = "est" + std::to_string(::getpid()) + "_o'k";
    const TProcessResult made = RunProcess(
        {"/usr/bin/mariadb", "--protocol=TCP", "-h", Env("QUILLON_MARIADB_HOST"), "-P", Env("QUILLON_MARIADB_PORT"),
         "-u", Env("QUILLON_MARIADB_USER"), database},
        {{"MYSQL_PWD", Env("QUILLON_MARIADB_PASSWORD")}},
        "CREATE TABLE `" + table + "` (x int) ENGINE=MyISAM; INSERT INTO `" + table + "` VALUES (1), (2), (3);");
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    const std::string login =
        "DSN=maria;USER=" + Env("QUILLON_MARIADB_USER") + ";" + Item("PASSWORD", Env("QUILLON_MARIADB_PASSWORD"));
    const TProcessResult r =
        RunQuillon(login + ";" + Item("TABLE", "`" + table + "`") + ";COUNT=estimate;FILE=" + (dir_ / "m.csv").string(),
                   odbc_.Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // MyISAM keeps the exact number of rows in its statistics.
    EXPECT_NE(r.Out.find(" Exported: 3 of ~3 (99%) Records Per/Sec: "), std::string::npos) << r.Out;
    EXPECT_EQ(CountOf(ReadFile(dir_ / "m.csv"), "\n"), 3u);
}

}  // namespace
}  // namespace quillon::e2e
