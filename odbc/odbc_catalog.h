// What an ODBC installation offers: drivers, data sources, SQL Server instances and
// databases, and the tables of a data source.
#pragma once

#include <string>
#include <string_view>

#include "odbc/odbc_error.h"
#include "util/string_array.h"

namespace quillon {

// The lists that fail throw TOdbcFailure, never a shorter list passed as complete.

bool ListOdbcDrivers(StringArray& list);
// The shared library odbcinst.ini names for a driver ("Driver=" of its section), or
// empty when the driver is not registered.
std::string OdbcDriverLibrary(std::string_view driverName);
// Lists the data source names, then unloads the driver manager (it is loaded anew on
// the next use), also after a failure; a listing that fails leaves the list empty.
void ListOdbcDataSources(StringArray& list);
void ListSqlServers(StringArray& list);
void ListSqlServerDatabases(const std::string& server, const std::string& userName, const std::string& password,
                            StringArray& list);
// Every table of the data source as catalog.schema.table (parts quoted when needed);
// names holding "$_" never, system tables only when asked for. A failed connect is
// "Failed to connect to DSN: <name>", its diagnostics kept in the failure.
void ListOdbcTables(const std::string& dataSource, const std::string& userName, const std::string& password,
                    bool showSystemTables, StringArray& list);
// Appends to the list; on a failure the list is as it was.
void ListSqlServerTables(const std::string& server, const std::string& database, const std::string& userName,
                         const std::string& password, StringArray& list, bool showViews);

// The statement that lists SQL Server tables (and views when asked) as
// [catalog].[schema].[name], every "]" inside a name doubled.
std::string SqlServerTablesQuery(bool showViews);

}  // namespace quillon
