// Whether an ODBC export is read through a native client instead: a data source (or
// connection string) of the PostgreSQL, SQLite or MariaDB driver whose attributes all
// have a native meaning is read by that client, which gives the same texts faster.
#pragma once

#include <string>

#include "model/connection.h"

namespace quillon {

// The kind setting (FASTPATH) that asks for a path: "0" always ODBC, "1" (the default)
// the native client with the driver's texts, "exact" the native client with the
// database's own texts where the driver rewrites them.
inline constexpr const char* kFastPathKey = "FASTPATH";
// The kind setting the route leaves on a native connection that reads an ODBC data
// source for the driver's texts: the data source as the user named it.
inline constexpr const char* kOdbcTextsKey = "OdbcTexts";
inline constexpr const char* kReadForDataSourceKey = "ReadForDataSource";

struct TReadRoute {
    // The connection to read: the native kind's when the route goes through its client,
    // else the connection as it was given.
    TReaderConnection Connection;
    bool Native = false;
    // The "I" line that says which path the read takes and why; empty for a connection
    // that is no ODBC data source of these drivers.
    std::string Line;
};

// Decides the path of an ODBC connection's read; every other kind keeps its own.
// typedOutput: the output takes its column types from the driver's descriptions
// (Parquet), which the native clients give in their own, finer terms.
TReadRoute ChooseReadRoute(const TReaderConnection& connection, bool typedOutput = false);

// The data source an ODBC read names for messages: the DSN, or the route's record of it
// on a native connection; empty otherwise.
std::string ReadForDataSource(const TReaderConnection& connection);

}  // namespace quillon
