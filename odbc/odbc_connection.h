// Opening and closing ODBC connections, and the process-wide SQL Server driver choice.
#pragma once

#include <string>

#include "odbc/odbc_handles.h"

namespace quillon {

// Allocates the environment (ODBC 3) and a connection handle.
bool AllocOdbcConnection(TOdbcHandles& handles, std::string& error);

// Connects to a data source name with SQLConnect, or, when user name and password are
// both empty and the text holds "DRIVER=" (any case), with SQLDriverConnect.
bool ConnectOdbc(TOdbcHandles& handles, const std::string& dataSource, const std::string& userName,
                 const std::string& password, std::string& error);

// Connects to a SQL Server through the chosen SQL Server driver.
bool ConnectSqlServerOdbc(const std::string& userName, const std::string& password, const std::string& database,
                          const std::string& server, TOdbcHandles& handles, std::string& error);

// Disconnects and frees the connection and environment (statement first).
void DisconnectOdbc(TOdbcHandles& handles);

// Chooses the SQL Server driver prefix from the installed drivers. Runs on first use of
// SqlServerDriver(); the front end may call it once at start.
void SelectSqlServerDriver();

// "DRIVER={SQL Server Native Client 10.0}", "DRIVER={SQL Native Client}" or
// "DRIVER={SQL Server}".
const std::string& SqlServerDriver();

// True when user name and password, each trimmed of blanks, are both empty.
bool NoCredentials(const std::string& userName, const std::string& password);

}  // namespace quillon
