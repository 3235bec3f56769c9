// LIST and TEST of the JDBC kind through the quillon program, on an H2 database.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "jdbc_test_support.h"

namespace quillon::e2e {
namespace {

// Gives the child process the test drivers' class path and clears CLASSPATH and the JVM settings,
// so the caller's environment cannot change the run.
TEnvChanges JdbcEnv() {
    return {{"QUILLON_JDBC_CLASSPATH", test::TestDriverClassPath()},
            {"CLASSPATH", std::nullopt},
            {"QUILLON_JVM_LIBRARY", std::nullopt},
            {"QUILLON_JVM_OPTIONS", std::nullopt}};
}

// Splits output into lines at each newline, so a table name can be compared as a whole line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// LIST=tables must name the script's table, whose name holds a space (shown quoted), and its view,
// besides the tables the database already has. The password must never appear on stdout or stderr.
TEST(JdbcCatalog, TablesOfH2AndEachReadsBackByMask) {
    const test::TH2Database db(
        "CREATE TABLE \"my table\" (V VARCHAR(10)); INSERT INTO \"my table\" VALUES ('blank');"
        "CREATE VIEW ITEMS_VIEW AS SELECT ID FROM ITEMS WHERE ID = 1;");
    const std::string connection =
        "KIND=JDBC;Server=" + db.Url() + ";USER=" + test::kH2User + ";PASSWORD=" + test::kH2Password;
    const TProcessResult r = RunQuillon(connection + ";LIST=tables", JdbcEnv());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::vector<std::string> lines = Lines(r.Out);
    for (const std::string expected : {"ITEMS", "EMPTY_VALUES", "ITEMS_VIEW", "\"my table\""})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << r.Out;
    EXPECT_EQ((r.Out + r.Err).find(test::kH2Password), std::string::npos);

    // FILE=- sends the export to stdout. Masking on the view gives its single row.
    const TProcessResult masked = RunQuillon(connection + ";UseTablesMask=1;TablesMask=ITEMS_VIEW;FILE=-", JdbcEnv());
    ASSERT_EQ(masked.ExitCode, 0) << masked.Err;
    EXPECT_EQ(masked.Out, "\"1\"\r\n");
    // A quoted table name goes in a quoted option, with its inner quotes doubled.
    const TProcessResult blank =
        RunQuillon(connection + ";UseTablesMask=1;\"TablesMask=\"\"my table\"\"\";FILE=-", JdbcEnv());
    ASSERT_EQ(blank.ExitCode, 0) << blank.Err;
    EXPECT_EQ(blank.Out, "\"blank\"\r\n");
}

// TEST=1 prints one success line for a good login. A wrong password gives exit status 1, nothing
// on stdout, an "Error: " line, and no echo of the password.
TEST(JdbcCatalog, ConnectionTest) {
    const test::TH2Database db;
    const std::string server = "KIND=JDBC;Server=" + db.Url() + ";USER=" + test::kH2User;
    const TProcessResult ok = RunQuillon(server + ";PASSWORD=" + test::kH2Password + ";TEST=1", JdbcEnv());
    EXPECT_EQ(ok.ExitCode, 0) << ok.Err;
    EXPECT_EQ(ok.Out, "Connection OK\n");

    const std::string wrong = "Wr0ng-Pa55word";
    const TProcessResult bad = RunQuillon(server + ";PASSWORD=" + wrong + ";TEST=1", JdbcEnv());
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_EQ(bad.Out, "");
    EXPECT_NE(bad.Err.find("Error: "), std::string::npos) << bad.Err;
    EXPECT_EQ(bad.Err.find(wrong), std::string::npos) << bad.Err;
}

}  // namespace
}  // namespace quillon::e2e
