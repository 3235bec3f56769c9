// The catalog services: dispatch to the kind's registered source, the early returns,
// the server lists and how failures come back.
#include "catalog/catalog_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "model/source_kind_ids.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/qlik/qlik_sources.h"

namespace quillon {
namespace {

// What the test kind saw of the last question.
struct TSeen {
    // Each source call appends its name and a space, so tests compare the whole call order as one
    // string.
    std::string Calls;
    TReaderConnection Connection;
    bool ShowViews = false;
};
// Shared between the fixture and the sources it creates, because the registry builds sources
// through factories; SetUp resets it.
TSeen gSeen;

// A source that records the calls and answers with fixed lists, or fails when its
// connection's Table says "fail".
class TRecordingSource final : public TSource {
public:
    void Connect(TSourceContext& context) override {
        gSeen.Calls += "Connect ";
        gSeen.Connection = context.Connection();
    }
    void ListTables(TSourceContext& context, StringArray& tables) override {
        gSeen.Calls += "ListTables ";
        gSeen.ShowViews = context.ShowViews();
        // The connection's Table field is used only as a switch: the value "fail" makes the
        // listing throw.
        if (context.Connection().Table == "fail") throw std::runtime_error("listing broke");
        tables = {"t1", "t2"};
    }
    void ListDatabases(TSourceContext& context, StringArray& names) override {
        gSeen.Calls += "ListDatabases ";
        if (context.Connection().Table == "fail") throw std::runtime_error("server said no");
        names = {"db1"};
    }
    void TestConnection(TSourceContext& context) override {
        gSeen.Calls += "Test ";
        gSeen.Connection = context.Connection();
        if (context.Connection().Table == "fail") throw std::runtime_error("refused");
    }
    void Read(TSourceContext&) override {}
    void Close() override { gSeen.Calls += "Close "; }
};

class CatalogServices : public testing::Test {
protected:
    void SetUp() override {
        gSeen = {};
        // Only these four kinds get the recording source, so other kinds reach their own handling,
        // such as the early returns or the unavailable messages.
        for (TDataSourceType kind : {dsODBC, dsSqlServer, dsPostgreSQL, dsSqLite})
            RegisterSource(kind, [] { return std::make_unique<TRecordingSource>(); });
    }
    void TearDown() override {
        // Also clears dsQVX and dsText, since a test may register a real source for them, and that
        // registration must not carry into later tests.
        for (TDataSourceType kind : {dsODBC, dsSqlServer, dsPostgreSQL, dsSqLite, dsQVX, dsText})
            RegisterSource(kind, nullptr);
    }
    static TReaderConnection Connection(TDataSourceType kind) {
        TReaderConnection c;
        c.ConnectionType = kind;
        return c;
    }
    TimpDM dm_;
};

TEST_F(CatalogServices, TablesComeFromTheKindsSourceWithItsSettings) {
    TReaderConnection c = Connection(dsODBC);
    c.Server = "<CommonDocumentsDir>/x";
    StringArray list = {"old"};
    // The third argument reaches the source as the connection's ShowSystemTables and the fourth as
    // ShowViews, as the checks below show.
    dm_.GetTablesListR(c, list, true, false);
    EXPECT_EQ(list, (StringArray{"t1", "t2"}));
    EXPECT_EQ(gSeen.Calls, "Connect ListTables Close ");
    EXPECT_TRUE(gSeen.Connection.ShowSystemTables);
    EXPECT_FALSE(gSeen.ShowViews);
    // The source sees the server with the placeholder replaced, so expansion happens before
    // Connect.
    EXPECT_EQ(gSeen.Connection.Server.find("<CommonDocumentsDir>"), std::string::npos) << "expanded";

    // A failure raises the source's message, closes the source and keeps the list.
    c.Table = "fail";
    gSeen = {};
    // The inner catch checks the exact message and rethrows, so EXPECT_THROW still confirms the
    // exception's type.
    EXPECT_THROW(
        {
            try {
                dm_.GetTablesListR(c, list, false, true);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "listing broke");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(gSeen.Calls, "Connect ListTables Close ");
    EXPECT_TRUE(gSeen.ShowViews);
    // The list still holds the previous call's result: a failed listing does not clear or change
    // it.
    EXPECT_EQ(list, (StringArray{"t1", "t2"}));
}

TEST_F(CatalogServices, ConnectionsThatNameNothingLeaveTheListAlone) {
    // Each of these connections lacks what its kind needs, or has no table list at all. The list
    // must stay as it was, and no source may be called.
    const TReaderConnection cases[] = {
        Connection(dsSqLite),  // no DataBase
        Connection(dsAccess),  // no SourceFile
        Connection(dsQVX),
        [] {
            TReaderConnection c = Connection(dsExcel);
            c.SourceFile = "/nonexistent/book.xlsx";
            return c;
        }(),
        Connection(dsText),  // no list at all
        Connection(dsFileSystem),
    };
    for (const TReaderConnection& c : cases) {
        StringArray list = {"kept"};
        dm_.GetTablesListR(c, list, false, true);
        EXPECT_EQ(list, StringArray{"kept"}) << c.ConnectionType;
    }
    EXPECT_EQ(gSeen.Calls, "");
    // Once a database path is set, SQLite reaches its source and the list is replaced.
    TReaderConnection sqlite = Connection(dsSqLite);
    sqlite.DataBase = "/data/x.db";
    StringArray list;
    dm_.GetTablesListR(sqlite, list, false, true);
    EXPECT_EQ(list, (StringArray{"t1", "t2"}));
}

TEST_F(CatalogServices, UnavailableKindsSaySo) {
    StringArray list;
    TReaderConnection oracle = Connection(dsOracle);
    oracle.Server = "orcl";
    try {
        dm_.GetTablesListR(oracle, list, false, true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The exact message is checked, because the kind's name is part of it.
        EXPECT_STREQ(e.what(), "The Oracle source is not available in this build of quillon");
    }
    TReaderConnection compact = Connection(dsSqlServerCE);
    compact.DataBase = "/data/x.sdf";
    try {
        dm_.TestRConnection(compact);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // Only a substring is checked, because the rest of the message may vary.
        EXPECT_NE(std::string(e.what()).find("not available on Linux"), std::string::npos) << e.what();
    }
}

TEST_F(CatalogServices, DatabaseListsAndTheirFailures) {
    StringArray list = {"kept"};
    std::string error;
    // No list for the kind: nothing asked, true.
    EXPECT_TRUE(dm_.GetListOfDataBasesR(Connection(dsODBC), list, error));
    EXPECT_EQ(list, StringArray{"kept"});
    EXPECT_EQ(gSeen.Calls, "");

    EXPECT_TRUE(dm_.GetListOfDataBasesR(Connection(dsPostgreSQL), list, error));
    EXPECT_EQ(list, StringArray{"db1"});
    EXPECT_EQ(error, "");

    // SQL Server's failure answers false with the reason; the others raise.
    TReaderConnection sqlServer = Connection(dsSqlServer);
    sqlServer.Table = "fail";
    // For SQL Server a failure is returned as false with the source's message in the error string,
    // and the list keeps its last value.
    EXPECT_FALSE(dm_.GetListOfDataBasesR(sqlServer, list, error));
    EXPECT_EQ(error, "server said no");
    EXPECT_EQ(list, StringArray{"db1"});
    TReaderConnection postgres = Connection(dsPostgreSQL);
    postgres.Table = "fail";
    // The same failure from PostgreSQL is raised instead of returned.
    EXPECT_THROW(dm_.GetListOfDataBasesR(postgres, list, error), std::runtime_error);
}

TEST_F(CatalogServices, ConnectionTest) {
    TReaderConnection c = Connection(dsPostgreSQL);
    c.DataBase = "<CommonDocumentsDir>/db";
    // A connection test calls only TestConnection and Close, with no Connect before it.
    dm_.TestRConnection(c);
    EXPECT_EQ(gSeen.Calls, "Test Close ");
    EXPECT_EQ(gSeen.Connection.DataBase.find("<CommonDocumentsDir>"), std::string::npos);
    c.Table = "fail";
    EXPECT_THROW(dm_.TestRConnection(c), std::runtime_error);
}

TEST_F(CatalogServices, OracleServersFromTheNamesFile) {
    // The directory name includes the process id, so parallel test runs do not share a names file.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("quillon_tns_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "net8/admin");
    // The file mixes a comment line, CRLF and LF line ends, and an entry that spans several lines;
    // only the two alias names must come out.
    std::ofstream(home / "net8/admin/tnsnames.ora")
        << "# sales first\nSALES = (DESCRIPTION = (ADDRESS = (HOST = a)(PORT = 1521)))\r\n"
           "HR.WORLD =\n  (DESCRIPTION =\n    (CONNECT_DATA = (SID = hr))\n  )\n";
    ::unsetenv("TNS_ADMIN");
    ::setenv("ORACLE_HOME", home.c_str(), 1);
    StringArray list = {"old"};
    // Without TNS_ADMIN, the file is found under ORACLE_HOME in net8/admin.
    dm_.GetServersList("ORACLE", list);
    EXPECT_EQ(list, (StringArray{"SALES", "HR.WORLD"}));
    // The names are exact: another case is no list.
    dm_.GetServersList("oracle", list);
    EXPECT_TRUE(list.empty());
    dm_.GetServersList("Sql Server", list);
    EXPECT_TRUE(list.empty());

    // TNS_ADMIN names the folder of the file first.
    std::filesystem::create_directories(home / "admin");
    std::ofstream(home / "admin/tnsnames.ora") << "OTHER=(X=1)";
    ::setenv("TNS_ADMIN", (home / "admin").c_str(), 1);
    dm_.GetServersList("ORACLE", list);
    EXPECT_EQ(list, StringArray{"OTHER"});

    ::unsetenv("TNS_ADMIN");
    ::unsetenv("ORACLE_HOME");
    // With neither variable set there is no file to read, and the list comes back empty rather
    // than keeping its last contents.
    dm_.GetServersList("ORACLE", list);
    EXPECT_TRUE(list.empty());
    std::filesystem::remove_all(home);
}

TEST_F(CatalogServices, AMissingQvxFileFailsItsList) {
    // Registers the real QVX source, so a missing file fails with an exception instead of hitting
    // the early return seen for a QVX connection with no file.
    RegisterSource(dsQVX, MakeQvxSource);
    TReaderConnection qvx = Connection(dsQVX);
    qvx.SourceFile = "/nonexistent/t.qvx";
    StringArray list;
    EXPECT_THROW(dm_.GetTablesListR(qvx, list, false, true), std::runtime_error);
}

}  // namespace
}  // namespace quillon
