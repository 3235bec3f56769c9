// Streaming settings for data sources that leave them unset, decided from real
// odbc.ini/odbcinst.ini files read through unixODBC.
#include "odbc/odbc_streaming.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace quillon {
namespace {

// The configuration is written once, before the first lookup, into a folder of its own.
class StreamingDefaults : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array,
        // not a string literal.
        char pattern[] = "/tmp/quillon-streaming-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Lite and Pg are recognised by their library file names; PgStreams sets UseDeclareFetch=0
        // in its driver section; Maria's library matches no known streaming driver.
        std::ofstream(dir_ + "/odbcinst.ini") << "[Lite]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n\n"
                                                 "[Pg]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n\n"
                                                 "[PgStreams]\nDriver=/opt/odbc/psqlodbca.so\nUseDeclareFetch=0\n\n"
                                                 "[Maria]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n";
        // Each section here matches one case in the table below; lite_own and pg_own set the
        // setting themselves, and "lite blank" has a space in its name.
        std::ofstream(dir_ + "/odbc.ini") << "[lite]\nDriver=Lite\nDatabase=/tmp/x.db\n\n"
                                             "[lite_own]\nDriver=Lite\nDatabase=/tmp/x.db\nStepAPI = 0\n\n"
                                             "[lite_path]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n\n"
                                             "[lite blank]\nDriver=Lite\n\n"
                                             "[pg]\nDriver=Pg\nServername=db\n\n"
                                             "[pg_fetch]\nDriver=Pg\nfetch=50\n\n"
                                             "[pg_own]\nDriver=Pg\nUseDeclareFetch=0\n\n"
                                             "[pg_short]\nDriver=Pg\nB6=1\n\n"
                                             "[pg_driver_own]\nDriver=PgStreams\n\n"
                                             "[maria]\nDriver=Maria\n";
        // ODBCSYSINI names the folder that holds odbcinst.ini and ODBCINI names the odbc.ini file,
        // so unixODBC reads only these test files.
        setenv("ODBCSYSINI", dir_.c_str(), 1);
        setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
    }
    // Removes the folder and both ini files once every test in the suite has run.
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static inline std::string dir_;
};

TEST_F(StreamingDefaults, AddedOnlyWhereTheDataSourceLeavesThemUnset) {
    struct TCase {
        const char* DataSource;
        const char* Expected;  // nullptr: unchanged
        const char* Added;
    };
    // Braces are put around a data source name that contains a space. pg_short's B6=1 is enough to
    // leave it unchanged, while A7=20 only stops Fetch=1000 from being added; UseDeclareFetch=1 is
    // still added. A trailing ";" in the input is not doubled. FILEDSN strings, unknown drivers
    // and names absent from odbc.ini stay unchanged.
    const TCase cases[] = {
        {"lite", "DSN=lite;StepAPI=1", "StepAPI=1"},
        {"lite_own", nullptr, ""},
        {"lite_path", "DSN=lite_path;StepAPI=1", "StepAPI=1"},
        {"lite blank", "DSN={lite blank};StepAPI=1", "StepAPI=1"},
        {"pg", "DSN=pg;UseDeclareFetch=1;Fetch=1000", "UseDeclareFetch=1;Fetch=1000"},
        // Its own block size stays; only the cursor is added.
        {"pg_fetch", "DSN=pg_fetch;UseDeclareFetch=1", "UseDeclareFetch=1"},
        {"pg_own", nullptr, ""},
        {"pg_short", nullptr, ""},
        // Set in the driver's own section of odbcinst.ini.
        {"pg_driver_own", nullptr, ""},
        {"maria", nullptr, ""},
        {"no_such_source", nullptr, ""},
        // Connection strings: the string's own attributes count, in any letter case.
        {"DSN=pg;UID=u", "DSN=pg;UID=u;UseDeclareFetch=1;Fetch=1000", "UseDeclareFetch=1;Fetch=1000"},
        {"DSN=pg;usedeclarefetch=0", nullptr, ""},
        {"DSN=pg;A7=20;", "DSN=pg;A7=20;UseDeclareFetch=1", "UseDeclareFetch=1"},
        {"DSN=lite_own;StepAPI=1", nullptr, ""},
        {"DRIVER={Lite};Database=/tmp/y.db", "DRIVER={Lite};Database=/tmp/y.db;StepAPI=1", "StepAPI=1"},
        {"DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=/tmp/y.db;StepAPI=0", nullptr, ""},
        // DRIVER names the driver even beside a data source of another one.
        {"DSN=maria;DRIVER={Pg}", "DSN=maria;DRIVER={Pg};UseDeclareFetch=1;Fetch=1000", "UseDeclareFetch=1;Fetch=1000"},
        {"FILEDSN=/tmp/pg.dsn", nullptr, ""},
        {"DRIVER={Unknown};Database=x", nullptr, ""},
    };
    // A null Expected means the input comes back as it was and Added is empty; otherwise Added is
    // exactly what was appended after the last ";".
    for (const TCase& c : cases) {
        const TStreamingDefaults got = WithStreamingDefaults(c.DataSource);
        EXPECT_EQ(got.DataSource, c.Expected != nullptr ? c.Expected : c.DataSource) << c.DataSource;
        EXPECT_EQ(got.Added, c.Added) << c.DataSource;
    }
}

// The driver is told by the library's file name in any letter case. Directory names count for
// nothing: /opt/sqlite/lib/psql/libtdsodbc.so is Unknown, and so is an empty name.
TEST(StreamingDriver, KnownFromTheLibraryName) {
    EXPECT_EQ(StreamingDriverOf("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"), TStreamingDriver::Sqlite);
    EXPECT_EQ(StreamingDriverOf("libsqliteodbc.so"), TStreamingDriver::Sqlite);
    EXPECT_EQ(StreamingDriverOf("/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so"), TStreamingDriver::PsqlOdbc);
    EXPECT_EQ(StreamingDriverOf("PSQLODBCW.SO"), TStreamingDriver::PsqlOdbc);
    EXPECT_EQ(StreamingDriverOf("/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so"), TStreamingDriver::Unknown);
    EXPECT_EQ(StreamingDriverOf("/opt/sqlite/lib/psql/libtdsodbc.so"), TStreamingDriver::Unknown);
    EXPECT_EQ(StreamingDriverOf(""), TStreamingDriver::Unknown);
}

}  // namespace
}  // namespace quillon
