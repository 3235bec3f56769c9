// The JDBC kind through the quillon program: an H2 export from the command line, the
// Java VM or driver missing, and Ctrl-C during an export.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "jdbc_test_support.h"

namespace quillon::e2e {
namespace {

using namespace std::chrono_literals;

// The environment of an export: the bridge beside the program, the drivers on the class
// path, no JVM settings from the caller.
TEnvChanges JdbcEnv() {
    return {{"QUILLON_JDBC_CLASSPATH", test::TestDriverClassPath()},
            {"CLASSPATH", std::nullopt},
            {"QUILLON_JVM_LIBRARY", std::nullopt},
            {"QUILLON_JVM_OPTIONS", std::nullopt}};
}

// Builds the command-line option string for the H2 test database, then appends the test's own
// options.
std::string H2Items(const test::TH2Database& db, const std::string& rest) {
    return "KIND=JDBC;Server=" + db.Url() + ";USER=" + test::kH2User + ";PASSWORD=" + test::kH2Password + ";" + rest;
}

// The substring runs to the second CR LF: the first find locates the header's end, the second
// searches 2 past it. So the header line and the first record are compared. With the header, the
// file holds 11 lines, and stderr stays empty.
TEST(JdbcExport, H2TableFromTheCommandLine) {
    const test::TH2Database db;
    const auto file = db.Dir() / "items.csv";
    const TProcessResult r = RunQuillon(H2Items(db, "TABLE=ITEMS;FIELDS=1;FILE=" + file.string()), JdbcEnv());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.substr(0, text.find("\r\n", text.find("\r\n") + 2) + 2),
              "\"[ID]\",\"[NAME]\",\"[LOWER CASE]\"\r\n\"1\",\"item 1\",\"2\"\r\n");
    EXPECT_EQ(ParseCsv(text).size(), 11u);
    EXPECT_EQ((r.Out + r.Err).find(test::kH2Password), std::string::npos);
}

// Two ways of failing to load the JVM: a library path that does not exist, and a library without
// JNI_CreateJavaVM. Each must give exactly one "No Java VM" message that names where loading
// failed.
TEST(JdbcExport, WithoutAJavaVmOneMessageNamesThePlacesTried) {
    struct TCase {
        const char* Name;
        std::string Library;
        std::string Expected;
    };
    const TCase cases[] = {
        {"missing file", "/nonexistent/libjvm.so", "/nonexistent/libjvm.so (QUILLON_JVM_LIBRARY: missing)"},
        {"not a JVM", QUILLON_TEST_FAKE_JVM, "no JNI_CreateJavaVM"},
    };
    const test::TH2Database db;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEnvChanges env = JdbcEnv();
        env["QUILLON_JVM_LIBRARY"] = c.Library;
        const auto file = db.Dir() / "none.csv";
        const TProcessResult r = RunQuillon(H2Items(db, "TABLE=ITEMS;FILE=" + file.string()), env);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Err.find(c.Expected), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("openjdk-17-jre-headless"), std::string::npos) << r.Err;
        EXPECT_EQ(CountOf(r.Err, "No Java VM"), 1u) << r.Err;
    }
}

// With no driver class path, the error names QUILLON_JDBC_CLASSPATH and does not reveal the
// password.
TEST(JdbcExport, DriverNotOnTheClassPathNamesTheVariable) {
    const test::TH2Database db;
    TEnvChanges env = JdbcEnv();
    env["QUILLON_JDBC_CLASSPATH"] = std::nullopt;
    const auto file = db.Dir() / "none.csv";
    const TProcessResult r = RunQuillon(H2Items(db, "TABLE=ITEMS;FILE=" + file.string()), env);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("No suitable driver"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("QUILLON_JDBC_CLASSPATH"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find(test::kH2Password), std::string::npos) << r.Err;
}

// A value larger than the Java heap (QUILLON_JVM_OPTIONS makes it small): the bridge
// catches the OutOfMemoryError and the read ends with an error line, no crash.
TEST(JdbcExport, AValueTooBigForTheJavaHeapIsAnErrorLine) {
    // The second row's value is a 16-character string repeated 4 Mi times, about 64 million
    // characters, more than the 48 MB heap that -Xmx48m allows. The spaces around the options in
    // the variable are part of what is tested.
    const test::TH2Database db(
        "CREATE TABLE HUGE (ID INT PRIMARY KEY, DOC CHARACTER LARGE OBJECT);\n"
        "INSERT INTO HUGE VALUES (1, 'small'), (2, REPEAT('0123456789abcdef', 4 * 1024 * 1024));\n");
    TEnvChanges env = JdbcEnv();
    env["QUILLON_JVM_OPTIONS"] = " -Xmx48m  -Xss1m ";
    const auto file = db.Dir() / "huge.csv";
    const TProcessResult r =
        RunQuillon(H2Items(db, "\"SELECT=select * from HUGE order by ID\";FILE=" + file.string()), env);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("Reading select * from HUGE order by ID failed after 1 record(s)"), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("Java heap space"), std::string::npos) << r.Err;
    // Only the first record reaches the output, which is left under the PartialOf name because the
    // read failed.
    EXPECT_EQ(ReadFile(PartialOf(file)), "\"1\",\"small\"\r\n");
}

// SIGINT is sent once 100000 bytes are written, or after 120 s. The status must be 130. The
// partial file must end with CR LF, and its rows must number 1, 2, 3 and so on with two fields
// each, so no row is lost or cut.
TEST(JdbcExport, SigintLeavesOnlyCompleteLinesAndExits130) {
    constexpr int kRows = 200000;
    const test::TH2Database db(
        "CREATE TABLE BIG AS SELECT X AS ID, 'customer number ' || X AS NAME FROM "
        "SYSTEM_RANGE(1, " +
        std::to_string(kRows) + ");\n");
    const auto file = db.Dir() / "cancelled.csv";
    TEnvChanges env = JdbcEnv();
    std::vector<std::string> args = {QuillonBinary().string(), H2Items(db, "TABLE=BIG;FILE=" + file.string())};
    TChildProcess child(args, env);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (BytesWrittenSoFar(file) < 100000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(::kill(child.Pid(), SIGINT), 0);
    const TProcessResult r = child.Wait();
    EXPECT_EQ(r.ExitCode, 130) << r.Err;
    const std::string text = ReadFile(PartialOf(file));
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto rows = ParseCsv(text);
    EXPECT_LT(rows.size(), static_cast<std::size_t>(kRows));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 2u) << "line " << i;
        ASSERT_EQ(rows[i][0], std::to_string(i + 1)) << "line " << i;
    }
}

}  // namespace
}  // namespace quillon::e2e
