// The native Firebird source on a database made with isql-fb: every type's exact text,
// the embedded engine (a bare path) and, when scripts/test-servers runs Firebird, the
// server ("host/port:path").
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model/source_kind_ids.h"
#include "tests/sources/native/native_test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// If this installation lacks the engine library, or isql-fb is absent, SetUpTestSuite returns with
// gRoot empty and every test skips.
constexpr const char* kFirebirdHome = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// A private Firebird root (configuration, plugins, messages, lock and temporary
// folders) so the embedded engine needs nothing of the system's installation state.
class FirebirdSource : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists(std::string(kFirebirdHome) + "/plugins/libEngine12.so") || !fs::exists("/usr/bin/isql-fb"))
            return;
        // mkdtemp overwrites the XXXXXX in place, so pattern then holds the new folder's path. If
        // it fails, gRoot stays empty and the tests skip.
        char pattern[] = "/tmp/quillon-fb-test.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        gRoot = pattern;
        for (const char* dir : {"/root", "/lock", "/tmp"}) fs::create_directories(gRoot + dir);
        for (const char* file : {"firebird.conf", "plugins.conf", "firebird.msg"})
            fs::copy_file(std::string(kFirebirdHome) + "/" + file, gRoot + "/root/" + file);
        // The three configuration and message files are copied into the private root, while the
        // plugin and character set folders are linked to the installed ones.
        for (const char* dir : {"plugins", "intl"})
            fs::create_directory_symlink(std::string(kFirebirdHome) + "/" + dir, gRoot + "/root/" + dir);
        // With the test server running, its root and locks are shared, so the database
        // can be opened embedded and through the server at once.
        test::OdbcTestEnv();  // loads the server facts
        const std::string serverRoot = test::EnvText("QUILLON_FIREBIRD_ROOT");
        // Without a test server, FIREBIRD, FIREBIRD_LOCK and FIREBIRD_TMP all point into gRoot.
        // With one, they point into the server's root, so the embedded engine and the server share
        // locks on the same file.
        const std::string root = serverRoot.empty() ? gRoot + "/root" : serverRoot;
        ::setenv("FIREBIRD", root.c_str(), 1);
        ::setenv("FIREBIRD_LOCK", (serverRoot.empty() ? gRoot + "/lock" : root + "/lock").c_str(), 1);
        ::setenv("FIREBIRD_TMP", (serverRoot.empty() ? gRoot + "/tmp" : root + "/tmp").c_str(), 1);
        // The server runs as its own user.
        fs::permissions(gRoot, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        // The database lives inside gRoot, so removing gRoot in TearDownTestSuite removes it too.
        gDatabase = gRoot + "/types.fdb";
        std::ofstream sql(gRoot + "/make.sql");
        // Row 1 holds extremes and fractional values, and row 2 holds the lowest bigint, empty
        // strings and the first and last dates. Row 3 sets only id, so every other column is NULL.
        // The execute block grows 12288 bytes by eight doublings, 12288 × 256 = 3,145,728, the 3
        // MiB text checked in ExpectEveryType.
        sql << "create database '" << gDatabase << "' user 'SYSDBA' default character set utf8;\n"
            << "create table all_types (id integer, i64 bigint, n184 numeric(18,4), dbl double precision, "
               "flt float, sm smallint, nm numeric(9,2), vc varchar(40), ch char(5), txt blob sub_type text, "
               "bin blob sub_type binary, dt date, tm time, ts timestamp, bo boolean);\n"
            << "insert into all_types values (1, 9223372036854775807, 12345678901234.5678, 3.14159265358979, 1.5, "
               "-32768, -0.05, 'Gr\xc3\xbc\xc3\x9f"
               "e, \xe6\x9d\xb1\xe4\xba\xac', 'ab', 'text', x'00ff10ab', "
               "'2012-09-01', '13:45:59.1234', '2020-02-29 23:59:58.1230', true);\n"
            << "insert into all_types values (2, -9223372036854775808, -0.0001, -1e-7, 0.1, 0, 100.00, '', '', "
               "'', x'', '0001-01-01', '00:00:00', '9999-12-31 23:59:59.9999', false);\n"
            // A 3 MiB text: literals are limited to 64 KiB, so it doubles eight times.
            << "set term ^;\nexecute block as declare b blob sub_type text; declare i integer = 0; begin "
               "b = rpad('', 12288, 'b'); while (i < 8) do begin b = b || b; i = i + 1; end "
               "update all_types set txt = :b where id = 2; end^\nset term ;^\n"
            << "insert into all_types (id) values (3);\n"
            << "create table \"second table\" (a integer);\n"
            << "create view a_view as select id from all_types;\n"
            << "commit;\n";
        // The script must be flushed and closed before isql-fb reads it.
        sql.close();
        // All isql-fb output goes to isql.log, the file SetUp's failure message points at.
        const std::string command = "/usr/bin/isql-fb -q -i '" + gRoot + "/make.sql' >'" + gRoot + "/isql.log' 2>&1";
        if (std::system(command.c_str()) != 0) {
            // Clearing gDatabase while gRoot stays set makes SetUp fail every test instead of
            // skipping it.
            gDatabase.clear();
            return;
        }
        // The database file gets rw-rw-rw-, every permission but the execute bits, so the server's
        // user can open it for writing.
        fs::permissions(gDatabase,
                        fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    }
    static void TearDownTestSuite() {
        // An empty gRoot means the suite made nothing, so there is nothing to remove.
        if (!gRoot.empty()) fs::remove_all(gRoot);
    }
    void SetUp() override {
        if (gRoot.empty()) GTEST_SKIP() << "Firebird 3 (firebird3.0-server, firebird3.0-utils) is not installed";
        ASSERT_FALSE(gDatabase.empty()) << "isql-fb could not make the test database, see " << gRoot << "/isql.log";
    }
    static TReaderConnection Connection(const std::string& database, const std::string& table) {
        TReaderConnection c;
        // A statement keeps the rows in order: "order by" cannot go into a table's count.
        if (table.find(' ') != std::string::npos) c.SelectStatement = "select * from " + table;
        c.ConnectionType = dsInterbase;
        c.DataBase = database;
        c.UserName = "SYSDBA";
        c.IsTable = c.SelectStatement.empty();
        c.Tables = table;
        c.ReadAllData = true;
        c.ReadAllTables = true;
        return c;
    }
    // Expected texts: char(5) 'ab' is padded to "ab   ", and a date gains " 00:00:00.000". The
    // timestamp .1230 prints as .123 while .9999 keeps four digits. A boolean prints as 1 or 0,
    // -1e-7 as "-1E-7", numeric 100.00 as "100", and the binary blob as lowercase hex.
    static void ExpectEveryType(const test::TReadResult& r) {
        EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
        ASSERT_EQ(r.Rows.size(), 3u) << r.LogText();
        EXPECT_EQ(r.Rows[0], (std::vector<std::string>{"1", "9223372036854775807", "12345678901234.5678",
                                                       "3.14159265358979", "1.5", "-32768", "-0.05",
                                                       "Gr\xc3\xbc\xc3\x9f"
                                                       "e, \xe6\x9d\xb1\xe4\xba\xac",
                                                       "ab   ", "text", "00ff10ab", "2012-09-01 00:00:00.000",
                                                       "13:45:59.1234", "2020-02-29 23:59:58.123", "1"}));
        const std::vector<std::string>& second = r.Rows[1];
        EXPECT_EQ(second[1], "-9223372036854775808");
        EXPECT_EQ(second[2], "-0.0001");
        EXPECT_EQ(second[3], "-1E-7");
        EXPECT_EQ(second[4], "0.1");
        EXPECT_EQ(second[6], "100");
        EXPECT_EQ(second[7], "");
        // The empty varchar must arrive as a non-NULL empty value, unlike the columns of row 3.
        EXPECT_FALSE(r.Nulls[1][7]);
        EXPECT_EQ(second[9], std::string(3 * 1024 * 1024, 'b'));
        EXPECT_EQ(second[11], "0001-01-01 00:00:00.000");
        EXPECT_EQ(second[12], "00:00:00");
        EXPECT_EQ(second[13], "9999-12-31 23:59:59.9999");
        EXPECT_EQ(second[14], "0");
        // The loop starts at field 1 because id holds 3 in that row.
        for (std::size_t f = 1; f < r.Rows[2].size(); ++f) EXPECT_TRUE(r.Nulls[2][f]) << f;
    }

    // Static members, so the database made once per suite is shared by every test.
    static std::string gRoot;
    static std::string gDatabase;
};

std::string FirebirdSource::gRoot;
std::string FirebirdSource::gDatabase;

TEST_F(FirebirdSource, EveryTypeEmbedded) {
    // The true argument asks for a record count, which shows up as the "3 Record(s)" log line.
    const test::TReadResult r = test::ReadNative(Connection(gDatabase, "all_types order by id"), true);
    ExpectEveryType(r);
    EXPECT_TRUE(r.Logged("Information", "Database: " + gDatabase)) << r.LogText();
    EXPECT_TRUE(r.Logged("Information", "Data Source has: 3 Record(s)")) << r.LogText();
}

TEST_F(FirebirdSource, EveryTypeThroughTheServer) {
    const std::string port = test::EnvText("QUILLON_FIREBIRD_PORT");
    if (port.empty()) GTEST_SKIP() << "no Firebird test server (scripts/test-servers start ENV firebird)";
    // The server form "host/port:path" opens the same file the embedded test reads; this works
    // because of the shared root and permissions set up above.
    TReaderConnection c = Connection("127.0.0.1/" + port + ":" + gDatabase, "all_types order by id");
    c.Password = test::EnvText("QUILLON_FIREBIRD_PASSWORD");
    ExpectEveryType(test::ReadNative(c));
    // The wrong password must fail to connect, and the log must not contain it.
    c.Password = "wrong" + c.Password;
    const test::TReadResult r = test::ReadNative(c);
    EXPECT_TRUE(r.Logged("Error", "Could not connect: Firebird database 127.0.0.1/" + port)) << r.LogText();
    EXPECT_EQ(r.LogText().find(c.Password), std::string::npos);
}

TEST_F(FirebirdSource, ListsUserTablesWithoutPadBlanksAndMissingThingsAreErrors) {
    // An unquoted table name reads back uppercase and the blank name keeps its quotes, both
    // without trailing pad blanks. The view a_view is not listed.
    const StringArray tables = test::ListNative(Connection(gDatabase, ""));
    EXPECT_EQ(tables, (StringArray{"ALL_TYPES", "\"second table\""}));
    const test::TReadResult missingTable = test::ReadNative(Connection(gDatabase, "no_such_table"));
    EXPECT_TRUE(missingTable.Logged("Error", "Cannot run \"select * from no_such_table\": ")) << missingTable.LogText();
    const test::TReadResult missingFile = test::ReadNative(Connection(gRoot + "/none.fdb", "t"));
    EXPECT_TRUE(missingFile.Logged("Error", "Could not connect: Firebird database " + gRoot + "/none.fdb: "))
        << missingFile.LogText();
    // The status vector's SQLSTATE and first error code travel with the failure.
    const TTableError failure = test::ConnectFailure(Connection(gRoot + "/none.fdb", "t"));
    // An SQLSTATE is always five characters.
    EXPECT_EQ(failure.SqlState().size(), 5u) << failure.what();
    EXPECT_NE(failure.NativeCode(), 0) << failure.what();
    // The failed connect to a missing file must not create that file.
    EXPECT_FALSE(fs::exists(gRoot + "/none.fdb"));
}

}  // namespace
}  // namespace quillon
