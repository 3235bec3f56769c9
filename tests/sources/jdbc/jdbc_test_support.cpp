/*
 * Helpers that build H2 file databases for the JDBC tests and point this process's Java setup at
 * the test jars. The database constructor writes the shared fixture script plus any extra SQL into
 * a temporary folder, then runs H2's RunScript on it in a child Java process. It uses the same
 * URL, user and password that the tests later connect with. UseTestJavaSetup works only through
 * environment variables.
 */
#include "jdbc_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillon::test {

// FUrl is built from FDir's path, so FDir has to be declared before FUrl in the class for this
// initializer to see a folder that already exists.
TH2Database::TH2Database(const std::string& extraSql) : FUrl("jdbc:h2:" + (FDir.Path() / "db").string()) {
    const auto script = FDir.Path() / "script.sql";
    e2e::WriteFile(script, e2e::ReadFile(std::string(QUILLON_SOURCE_DIR) + "/tests/sources/jdbc/h2_fixture.sql") +
                               "\n" + extraSql);
    const e2e::TProcessResult r =
        e2e::RunProcess({"/usr/bin/java", "-cp", QUILLON_TEST_H2_JAR, "org.h2.tools.RunScript", "-url", FUrl, "-user",
                         kH2User, "-password", kH2Password, "-script", script.string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
}

std::string TestDriverClassPath() {
    return std::string(QUILLON_TEST_H2_JAR) + ":" + QUILLON_TEST_PG_JDBC_JAR;
}

void UseTestJavaSetup() {
    ::setenv("QUILLON_DATA_DIR", QUILLON_TEST_JAR_DIR, 1);
    ::setenv("QUILLON_JDBC_CLASSPATH", TestDriverClassPath().c_str(), 1);
}

}  // namespace quillon::test
