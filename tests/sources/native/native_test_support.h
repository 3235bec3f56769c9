// Reads through the native sources and through ODBC with the same reader calls, so a
// test can set the two outputs side by side.
#pragma once

#include <cstdlib>
#include <string>

#include "model/source_kind_ids.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/table_client.h"
#include "sources/native/native_sources.h"
#include "tests/sources/odbc/odbc_read_helper.h"

namespace quillon::test {

inline void RegisterNativeSources() {
    RegisterSource(dsPostgreSQL, MakePostgresSource);
    RegisterSource(dsMySql, MakeMySqlSource);
    RegisterSource(dsSqLite, MakeSqliteSource);
    RegisterSource(dsInterbase, MakeFirebirdSource);
    RegisterSource(dsSqlServerCE, MakeSqlServerCeSource);
}

inline TReadResult ReadNative(const TReaderConnection& connection, bool count = false,
                              const std::function<void(TDataReader&)>& configure = {},
                              const std::function<void(const TReadResult&)>& afterRecord = {}) {
    RegisterNativeSources();
    return ReadWith(connection, count, configure, afterRecord);
}

inline std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A server connection of the kind from the test server's facts (QUILLON_PG_*, ...).
inline TReaderConnection ServerConnection(TDataSourceType kind, const std::string& prefix, const std::string& table) {
    OdbcTestEnv();  // loads the server facts
    TReaderConnection c;
    c.ConnectionType = kind;
    c.Server = EnvText((prefix + "_HOST").c_str());
    c.Port = std::atoi(EnvText((prefix + "_PORT").c_str()).c_str());
    c.DataBase = EnvText((prefix + "_DATABASE").c_str());
    c.UserName = EnvText((prefix + "_USER").c_str());
    c.Password = EnvText((prefix + "_PASSWORD").c_str());
    c.IsTable = true;
    c.Tables = table;
    c.ReadAllData = true;
    c.ReadAllTables = true;
    return c;
}

// The source's catalog answers, as a host's listing asks for them.
inline StringArray ListNative(const TReaderConnection& connection, bool databases = false) {
    RegisterNativeSources();
    std::unique_ptr<TSource> source = RegisteredSource(connection.ConnectionType)();
    TDataReader reader;
    reader.setConnection(connection);
    TSourceContext context(reader);
    StringArray names;
    if (databases)
        source->ListDatabases(context, names);
    else
        source->ListTables(context, names);
    source->Close();
    return names;
}

// The failure a source's connect throws, with the client library's SQLSTATE and native
// code; a connect that succeeds fails the test.
inline TTableError ConnectFailure(const TReaderConnection& connection) {
    RegisterNativeSources();
    std::unique_ptr<TSource> source = RegisteredSource(connection.ConnectionType)();
    TDataReader reader;
    reader.setConnection(connection);
    TSourceContext context(reader);
    try {
        source->Connect(context);
    } catch (const TTableError& e) {
        return e;
    }
    source->Close();
    ADD_FAILURE() << "connected";
    return TTableError("");
}

// Both reads delivered the same values and NULLs, row by row.
inline void ExpectSameRecords(const TReadResult& odbc, const TReadResult& native) {
    ASSERT_EQ(odbc.Rows.size(), native.Rows.size()) << odbc.LogText() << native.LogText();
    EXPECT_EQ(odbc.FieldNames, native.FieldNames);
    for (std::size_t r = 0; r < odbc.Rows.size(); ++r) {
        ASSERT_EQ(odbc.Rows[r].size(), native.Rows[r].size());
        for (std::size_t f = 0; f < odbc.Rows[r].size(); ++f) {
            EXPECT_EQ(odbc.Rows[r][f], native.Rows[r][f]) << "record " << r + 1 << ", field " << odbc.FieldNames[f];
            EXPECT_EQ(odbc.Nulls[r][f], native.Nulls[r][f]) << "record " << r + 1 << ", field " << odbc.FieldNames[f];
        }
    }
}

}  // namespace quillon::test
