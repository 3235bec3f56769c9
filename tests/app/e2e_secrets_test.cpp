// Passwords stay out of the places an export leaves behind: the driver manager's trace,
// files a driver creates, and core dumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

constexpr const char* kSecret = "Tr4ceS3cret";

// The names in a folder.
std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

// The trace masks a password only where it follows "PWD=" in capitals; the SQL Server
// connection string used to write "Pwd=", and the completed string the driver hands back
// is traced unmasked.
TEST(SecretsInTheTrace, TheOdbcTraceNeverHoldsThePassword) {
    const TTempDir dir;
    TOdbcSandbox odbc;
    const auto trace = dir / "odbc.trace";
    odbc.TraceTo(trace);
    ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
    SqliteExec(dir / "shop.db", "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1);");
    const std::string file = (dir / "out.csv").string();
    const std::string cases[] = {
        // No SQL Server driver is registered: the connection fails after it was traced.
        "KIND=SqlServer;Server=127.0.0.1;DataBase=shop;USER=sa;PASSWORD=" + std::string(kSecret) + ";TABLE=t",
        // A connection string that connects: the driver completes it, password and all
        // (read through the driver, not the native client).
        "\"DSN=DRIVER=SQLite3;Database=" + (dir / "shop.db").string() + "\";USER=ann;PASSWORD=" + kSecret +
            ";TABLE=t;FASTPATH=0",
    };
    for (const std::string& items : cases) {
        SCOPED_TRACE(items);
        std::filesystem::remove(trace);
        const TProcessResult r = RunQuillon(items + ";FILE=" + file, odbc.Env());
        const std::string traced = ReadFile(trace);
        EXPECT_NE(traced.find("SQLDriverConnect"), std::string::npos) << traced.substr(0, 2000);
        EXPECT_EQ(traced.find(kSecret), std::string::npos) << traced;
        EXPECT_EQ(r.Err.find(kSecret), std::string::npos) << r.Err;
    }
}

// Without a database the SQLite driver names one after the whole connection string and
// creates it in the working folder, password included: such a string is refused.
TEST(SecretsInFiles, SqliteConnectionStringWithoutDatabaseIsRefused) {
    const TTempDir dir;
    TOdbcSandbox odbc;
    ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
    std::filesystem::create_directory(dir / "work");
    const std::string file = (dir / "out.csv").string();
    for (const std::string& server :
         {"DRIVER=SQLite3;PWD=" + std::string(kSecret), std::string("DRIVER={SQLite3};Database= ;UID=a")}) {
        SCOPED_TRACE(server);
        const std::string items = "\"DSN=" + server + "\";TABLE=t;FILE=" + file;
        // Run in the scratch folder, where the driver would put its file.
        const TProcessResult r = RunProcess({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" \"$3\"", "sh",
                                             (dir / "work").string(), QuillonBinary().string(), items},
                                            odbc.Env());
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_NE(r.Err.find("names no database file: add Database=<file>"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find(kSecret), std::string::npos) << r.Err;
        EXPECT_TRUE(Names(dir / "work").empty()) << Names(dir / "work").front();
    }
}

}  // namespace
}  // namespace quillon::e2e
