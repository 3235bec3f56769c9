// Opening and closing ODBC connections, and the process-wide SQL Server driver choice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "odbc/odbc_error.h"
#include "odbc/odbc_handles.h"
#include "util/cancel_socket.h"

namespace quillon {

// Every function here throws TOdbcFailure when a call fails.

// Allocates the environment (ODBC 3) and a connection handle.
void AllocOdbcConnection(TOdbcHandles& handles);

// Connects to a data source name with SQLConnect, or to a connection string (a text
// that holds "=") with SQLDriverConnect, the user name and password added as UID and PWD.
void ConnectOdbc(TOdbcHandles& handles, const std::string& dataSource, const std::string& userName,
                 const std::string& password);

// Connects to a SQL Server through the chosen SQL Server driver.
void ConnectSqlServerOdbc(const std::string& userName, const std::string& password, const std::string& database,
                          const std::string& server, TOdbcHandles& handles);

// Disconnects and frees the connection and environment (statement first).
void DisconnectOdbc(TOdbcHandles& handles);

// Chooses the SQL Server driver prefix from the installed drivers. Runs on first use of
// SqlServerDriver(); the front end may call it once at start.
void SelectSqlServerDriver();

// "DRIVER={SQL Server Native Client 10.0}", "DRIVER={SQL Native Client}" or
// "DRIVER={SQL Server}".
const std::string& SqlServerDriver();

// One open connection (environment and connection handle), kept for as long as its
// owner reads: a read of several tables uses one connection, not one per table.
class TOdbcConnection {
public:
    TOdbcConnection() = default;
    TOdbcConnection(const TOdbcConnection&) = delete;
    TOdbcConnection& operator=(const TOdbcConnection&) = delete;
    ~TOdbcConnection() { Close(); }

    // Connects as ConnectOdbc does (and throws as it does); an open connection is
    // closed first.
    void Open(const std::string& dataSource, const std::string& userName, const std::string& password);
    // Connects to a SQL Server database as ConnectSqlServerOdbc does.
    void OpenSqlServer(const std::string& server, const std::string& database, const std::string& userName,
                       const std::string& password);
    bool IsOpen() const { return FOpen; }
    // The driver's file name as the driver reports it ("psqlodbcw.so"); empty when it
    // cannot tell.
    const std::string& DriverName() const { return FDriverName; }
    // The database behind the connection as the driver names it ("PostgreSQL",
    // "MySQL", "SQLite"); empty when it cannot tell.
    const std::string& DbmsName() const { return FDbmsName; }
    // Autocommit on (as every connection opens) or off: off, the statements run in one
    // transaction the driver begins before the first of them, kept until the connection
    // closes.
    void setAutoCommit(bool on);
    // The driver keeps sockets open for the connection (a network database).
    bool HasSockets() const { return !FCancelSockets.empty(); }
    // While a cancel watch reads on the connection, a stop request leaves its sockets
    // open: the watch cancels through the driver instead (see TOdbcCancelWatch).
    void setCancelByWatch(bool byWatch);
    // Disconnects and frees both handles; harmless when repeated.
    void Close() {
        FCancelSockets.clear();
        Handles.Close();
        FOpen = false;
        FDriverName.clear();
        FDbmsName.clear();
    }

    // Env and Dbc; Stmt stays unused (statements own theirs).
    TOdbcHandles Handles;

private:
    // After a connect that succeeded: the sockets to watch and the driver's names.
    void Opened(const std::vector<int>& socketsBefore);
    void ReadDriverName();
    // Registers the sockets the driver opened while connecting, so that a stop request
    // shuts them down and a read blocked in the driver ends at once.
    void WatchNewSockets(const std::vector<int>& before);

    bool FOpen = false;
    bool FCancelByWatch = false;
    std::string FDriverName;
    std::string FDbmsName;
    std::vector<std::unique_ptr<TCancelSocket>> FCancelSockets;
};

// TimeOut for every connection made from now on (0: the drivers' defaults): the login
// and connection time-outs, and the drivers' own time-out keywords in the connection
// string (MariaDB's READ_TIMEOUT and WRITE_TIMEOUT, psqlODBC's keepalives).
void SetOdbcTimeOut(int seconds);
int OdbcTimeOut();

// True when user name and password, each trimmed of blanks, are both empty.
bool NoCredentials(const std::string& userName, const std::string& password);

}  // namespace quillon
