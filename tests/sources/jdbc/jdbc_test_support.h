// H2 file databases made by H2's own RunScript, for the JDBC source tests.
#pragma once

#include <string>

#include "e2e_support.h"

namespace quillon::test {

// The owner's password holds the characters that broke a password put into the URL.
inline constexpr const char* kH2User = "sa";
inline constexpr const char* kH2Password = "p&ss#w?rd=1%";

// A database in a temporary folder: the shared fixture (tests/sources/jdbc/h2_fixture.sql)
// and then `extraSql`.
class TH2Database {
public:
    explicit TH2Database(const std::string& extraSql = {});
    const std::string& Url() const { return FUrl; }
    const std::filesystem::path& Dir() const { return FDir.Path(); }

private:
    e2e::TTempDir FDir;
    std::string FUrl;
};

// The class path of the tests' drivers (H2 and PostgreSQL).
std::string TestDriverClassPath();

// Makes this process's Java VM find the bridge and the drivers (before its first use).
void UseTestJavaSetup();

}  // namespace quillon::test
