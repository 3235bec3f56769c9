// The connection settings of the native database clients: which client serves a kind,
// its options, and where the server and database are. Each client maps this record to
// its own parameters (libpq keywords, mysql_options, a Firebird DPB, an SQLite path).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/connection.h"

namespace quillon {

struct TNativeSettings {
    // The kind read: PostgreSQL, MySql, SqLite, Interbase or SqlServerCE.
    TDataSourceType Kind{};
    // "POSTGRESQL", "MYSQL", "INTERBASE", "SQLITE" or "SQL SERVER"; empty before any kind set it.
    std::string Provider;
    // Client options as key and value ("PostgreSQL.SSLMode" = "smRequire"), in the order set.
    std::vector<std::pair<std::string, std::string>> Options;
    std::string Server;
    std::string UserName;
    std::string Password;
    std::string DataBase;
    // The database file of SQLite and Firebird when DataBase is empty.
    std::string SourceFile;
    int Port = 0;
    // Seconds a silent server is waited for (0: no limit), and to connect (TimeOut, else 15).
    int TimeOut = 0;
    int ConnectTimeOut = 15;
    // PostgreSQL reads row by row instead of through COPY.
    bool DisableBulkFetch = false;
    // Run by each connection of the client right after it connects, so that a part of a
    // table reads in the snapshot the parts share (a transaction begun and joined).
    std::vector<std::string> SnapshotStatements;
    // Firebird: the read's transaction is a snapshot (concurrency) one, as a part's is.
    bool SnapshotTransaction = false;
    // An ODBC data source read through the client: values as its ODBC driver writes them
    // (psqlODBC's dates), and the ODBC path's warning for a value delivered as it is.
    bool OdbcTexts = false;

    // The value of an option, empty when it is not set.
    std::string Option(std::string_view key) const;
    // Sets an option, replacing a value of the same key.
    void SetOption(const std::string& key, const std::string& value);
};

// Copies the connection into the settings: the provider and its options for the
// native kinds (other kinds leave them as they were), then the kind, server (empty for
// Interbase, whose DataBase names server and file), user, password, database, file,
// port, the time-outs and the bulk-fetch choice.
void ApplyUniDacSettings(const TReaderConnection& connection, TNativeSettings& settings);

// The settings of a native client read from the connection.
TNativeSettings NativeSettingsOf(const TReaderConnection& connection);

}  // namespace quillon
