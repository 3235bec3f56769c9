// Loading the driver manager: a library that is missing or lacks an entry point gives
// the specified texts and one clear message; loading is done once; unload and reload.
#include "odbc/odbc_library.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "model/source_kind_ids.h"
#include "odbc/odbc_catalog.h"
#include "odbc/odbc_connection.h"
#include "odbc_test_env.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "sources/odbc/odbc_source.h"

namespace quillon {
namespace {

// Runs with QUILLON_ODBC_LIBRARY set, and restores the real driver manager after.
class OdbcLibraryOverride : public ::testing::Test {
protected:
    // Unsetting the variable before unloading means the next load in any later test picks the
    // default driver manager, not the override.
    void TearDown() override {
        unsetenv("QUILLON_ODBC_LIBRARY");
        UnloadOdbcLibrary();
    }
    static void Use(const std::string& library) {
        // Unloading first is required because a load while already loaded does nothing (see the
        // load-count check below), so the new path would otherwise be ignored.
        UnloadOdbcLibrary();
        setenv("QUILLON_ODBC_LIBRARY", library.c_str(), 1);
    }
};

TEST_F(OdbcLibraryOverride, MissingEntryPointFailsTheLoadWithItsName) {
    Use(QUILLON_FAKE_ODBC_LIBRARY);
    try {
        LoadOdbcLibrary();
        FAIL() << "the load should fail";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // rfind(x, 0) == 0 is a starts-with check; the thrown text must begin with the fixed
        // message, carriage return included, and the dynamic loader's own reason follows it.
        EXPECT_EQ(text.rfind("Error Getting adress for SQLSetPos\r", 0), 0u) << text;
        EXPECT_NE(text.find("SQLSetPos"), std::string::npos);
        EXPECT_GT(text.size(), std::string("Error Getting adress for SQLSetPos\r").size()) << "dlerror text expected";
    }
    // A load that fails part way leaves the library reported as not loaded, so no partly resolved
    // state remains.
    EXPECT_FALSE(IsOdbcLibraryLoaded());

    // Every use fails the same way; nothing goes through an unresolved entry.
    TOdbcHandles handles;
    // Connecting tries the load again and throws the same error, instead of calling through an
    // entry that was never resolved.
    EXPECT_THROW(ConnectOdbc(handles, "any", "", ""), std::runtime_error);

    std::string error;
    // EnsureOdbcLoaded reports through the string instead of throwing; its text names the library
    // path, the missing entry point and the package to install.
    EXPECT_FALSE(EnsureOdbcLoaded(error));
    EXPECT_NE(error.find(QUILLON_FAKE_ODBC_LIBRARY), std::string::npos) << error;
    EXPECT_NE(error.find("SQLSetPos"), std::string::npos) << error;
    EXPECT_NE(error.find("unixodbc package"), std::string::npos) << error;
    // Unlike the thrown text, this message carries no carriage return, so it prints as a single
    // line.
    EXPECT_EQ(error.find('\r'), std::string::npos) << "one line";
}

TEST_F(OdbcLibraryOverride, MissingLibraryNamesItAndThePackage) {
    const std::string missing = "/nonexistent/quillon/libodbc.so.2";
    Use(missing);
    try {
        LoadOdbcLibrary();
        FAIL() << "the load should fail";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    std::string error;
    EXPECT_FALSE(EnsureOdbcLoaded(error));
    // The message is the fixed prefix with the path, then ": " and the loader's reason, followed
    // somewhere by the package hint.
    EXPECT_EQ(error.rfind("Cannot load the ODBC driver manager " + missing + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("unixodbc"), std::string::npos) << error;
}

TEST(OdbcLibrary, LoadsOnceAndReloadsAfterTheDataSourceListing) {
    // OdbcTestEnv points unixODBC at the test ini files before the first ODBC call here, so the
    // listing below can find quillon_sqlite.
    const auto& env = test::OdbcTestEnv();
    std::string loadError;
    ASSERT_TRUE(EnsureOdbcLoaded(loadError)) << loadError;
    // The count is read after a successful load, so each later reload shows as exactly one more.
    const auto loads = OdbcLibraryLoadCount();
    LoadOdbcLibrary();
    EXPECT_EQ(OdbcLibraryLoadCount(), loads) << "a second load while loaded does nothing";

    StringArray sources;
    ASSERT_NO_THROW(ListOdbcDataSources(sources));
    EXPECT_NE(std::find(sources.begin(), sources.end(), "quillon_sqlite"), sources.end());
    // Listing data sources unloads the driver manager when it finishes, so the connect below must
    // load it again.
    EXPECT_FALSE(IsOdbcLibraryLoaded()) << "the listing unloads the driver manager";

    TOdbcHandles handles;
    ASSERT_NO_THROW(ConnectOdbc(handles, "DRIVER={QuillonSQLite3};Database=" + env.SqliteDatabase, "", ""));
    EXPECT_EQ(OdbcLibraryLoadCount(), loads + 1);
    EXPECT_TRUE(IsOdbcLibraryLoaded());

    // Handles alive keep the library loaded.
    UnloadOdbcLibrary();
    // While a connection's handles are alive, unloading is not carried out; only after
    // DisconnectOdbc does the unload take effect.
    EXPECT_TRUE(IsOdbcLibraryLoaded());
    DisconnectOdbc(handles);
    UnloadOdbcLibrary();
    EXPECT_FALSE(IsOdbcLibraryLoaded());
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The reader logs a missing driver manager as one "E" line and reads nothing.
TEST_F(OdbcLibraryOverride, ReaderLogsAMissingDriverManager) {
    Use("/nonexistent/quillon/libodbc.so.2");
    TReaderConnection c;
    c.ConnectionType = dsODBC;
    c.Server = "quillon_sqlite";
    c.IsTable = true;
    c.Tables = "t";
    c.ReadAllData = true;
    c.ReadAllTables = true;
    // The ODBC source factory is registered so the reader can build a source for dsODBC
    // connections.
    RegisterSource(dsODBC, MakeOdbcSource);
    TDataReader reader;
    reader.setConnection(c);
    std::vector<std::string> errors;
    int records = 0;
    reader.setOnWriteToLog([&errors](const std::string& status, const std::string& message) {
        if (status == "Error") errors.push_back(message);
    });
    reader.setOnSetData([&records](const TTrValues&) { ++records; });
    // ReadData must not throw: the load failure is passed to the log callback with status "Error",
    // and no record is delivered.
    EXPECT_NO_THROW(reader.ReadData());
    EXPECT_EQ(records, 0);
    // Exactly one error is expected, so the failure must not be logged again for each table.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Cannot load the ODBC driver manager /nonexistent/quillon/libodbc.so.2: ", 0), 0u)
        << errors[0];
}

}  // namespace
}  // namespace quillon
