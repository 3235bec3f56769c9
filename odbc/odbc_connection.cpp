// Connections: environment and connection allocation, SQLConnect/SQLDriverConnect, and
// the SQL Server driver choice.
#include "odbc/odbc_connection.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "odbc/odbc_api_internal.h"
#include "odbc/odbc_catalog.h"
#include "odbc/odbc_connection_string.h"
#include "util/ascii_text.h"

namespace quillon {

using namespace odbc_internal;

namespace {

// TimeOut of the read, in seconds; 0: the drivers' own defaults.
// Atomic: each part of a parallel export sets it (to the same value) on its own thread.
std::atomic<int> gTimeOutSeconds{0};

std::optional<std::string>& ChosenSqlServerDriver() {
    static std::optional<std::string> driver;
    return driver;
}

void AllocEnvironment(TOdbcHandles& handles, TOdbcStep versionStep, TAccept versionAccept) {
    const auto& api = Api();
    SQLHANDLE env = SQL_NULL_HANDLE;
    Check(api.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), TAccept::Success, SQL_HANDLE_ENV, SQL_NULL_HANDLE,
          TOdbcStep::AllocEnv);
    handles.Env.adopt(env);
    Check(api.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), versionAccept,
          SQL_HANDLE_ENV, env, versionStep);
}

void AllocConnectionHandle(TOdbcHandles& handles) {
    SQLHANDLE dbc = SQL_NULL_HANDLE;
    Check(Api().SQLAllocHandle(SQL_HANDLE_DBC, handles.Env.get(), &dbc), TAccept::Success, SQL_HANDLE_ENV,
          handles.Env.get(), TOdbcStep::AllocDbc);
    handles.Dbc.adopt(dbc);
    if (gTimeOutSeconds > 0) {
        // Drivers that do not know an attribute say so; the connection goes on without it.
        const auto seconds = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(gTimeOutSeconds));
        Api().SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
        Api().SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
    }
}

// The time-out keywords of the drivers that have them, unless the string names them:
// MariaDB's read and write time-outs, psqlODBC's keepalives. Other drivers ignore
// keywords they do not know.
std::string WithTimeOuts(std::string text) {
    if (gTimeOutSeconds <= 0) return text;
    const std::string seconds = std::to_string(gTimeOutSeconds);
    const std::string interval = std::to_string(std::max(1, gTimeOutSeconds / 3));
    const std::pair<const char*, const std::string*> keywords[] = {{"READ_TIMEOUT", &seconds},
                                                                   {"WRITE_TIMEOUT", &seconds},
                                                                   {"KeepaliveTime", &seconds},
                                                                   {"KeepaliveInterval", &interval}};
    for (const auto& [key, value] : keywords) {
        if (HasConnectionAttribute(text, key)) continue;
        if (!text.empty() && text.back() != ';') text += ';';
        text += key;
        text += '=';
        text += *value;
    }
    return text;
}

void DriverConnect(TOdbcHandles& handles, const std::string& connectionString) {
    // No completed string is asked for: nothing here reads it, and the driver manager's
    // trace would log it unmasked, password and all.
    const SQLRETURN rc = Api().SQLDriverConnect(handles.Dbc.get(), nullptr,
                                                reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                                SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    Check(rc, TAccept::WithInfo, SQL_HANDLE_DBC, handles.Dbc.get(), TOdbcStep::DriverConnect);
    handles.Dbc.setConnected();
}

// The SQLite driver takes a connection string without a database for the name of one
// and creates that file in the working folder, named after the whole string, password
// included. Such a string is refused before the driver sees it.
void RefuseSqliteWithoutDatabase(const std::string& connectionString) {
    if (HasConnectionAttribute(connectionString, "DSN") || HasConnectionAttribute(connectionString, "FILEDSN")) return;
    const std::optional<std::string> driver = FindConnectionAttribute(connectionString, "DRIVER");
    if (!driver) return;
    const std::string library = driver->find('/') != std::string::npos ? *driver : OdbcDriverLibrary(*driver);
    if (UpperAscii(*driver + " " + library).find("SQLITE") == std::string::npos) return;
    const std::optional<std::string> database = FindConnectionAttribute(connectionString, "Database");
    if (database && !TrimBlanks(*database).empty()) return;
    throw TOdbcFailure(TOdbcError::Of("The connection string for the SQLite driver " + *driver +
                                      " names no database file: add Database=<file> (the driver would create a file "
                                      "named after the connection string instead)"));
}

SQLCHAR* Text(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

}  // namespace

void SetOdbcTimeOut(int seconds) {
    gTimeOutSeconds = std::max(0, seconds);
}

int OdbcTimeOut() {
    return gTimeOutSeconds;
}

bool NoCredentials(const std::string& userName, const std::string& password) {
    return TrimBlanks(userName).empty() && TrimBlanks(password).empty();
}

void AllocOdbcConnection(TOdbcHandles& handles) {
    LoadOdbcLibrary();
    handles.Close();
    AllocEnvironment(handles, TOdbcStep::SetEnvVersion, TAccept::Success);
    AllocConnectionHandle(handles);
}

void ConnectOdbc(TOdbcHandles& handles, const std::string& dataSource, const std::string& userName,
                 const std::string& password) {
    AllocOdbcConnection(handles);
    // A connection string goes to SQLDriverConnect whole, with a user name and password
    // given beside it added as UID and PWD (SQLConnect would take it for a name).
    if (IsOdbcConnectionString(dataSource)) {
        RefuseSqliteWithoutDatabase(dataSource);
        DriverConnect(handles, WithTimeOuts(WithCredentials(dataSource, userName, password)));
        return;
    }
    // A data source name takes the time-out keywords as a connection string.
    if (gTimeOutSeconds > 0) {
        DriverConnect(handles,
                      WithTimeOuts(WithCredentials("DSN=" + ConnectionAttributeValue(dataSource), userName, password)));
        return;
    }
    const SQLRETURN rc = Api().SQLConnect(
        handles.Dbc.get(), Text(dataSource), static_cast<SQLSMALLINT>(dataSource.size()), Text(userName),
        static_cast<SQLSMALLINT>(userName.size()), Text(password), static_cast<SQLSMALLINT>(password.size()));
    Check(rc, TAccept::WithInfo, SQL_HANDLE_DBC, handles.Dbc.get(), TOdbcStep::Connect);
    handles.Dbc.setConnected();
}

void ConnectSqlServerOdbc(const std::string& userName, const std::string& password, const std::string& database,
                          const std::string& server, TOdbcHandles& handles) {
    LoadOdbcLibrary();
    handles.Close();
    AllocEnvironment(handles, TOdbcStep::SetEnvVersionSqlServer, TAccept::WithInfo);
    const auto& api = Api();
    Check(
        api.SQLSetEnvAttr(handles.Env.get(), SQL_ATTR_CONNECTION_POOLING, reinterpret_cast<SQLPOINTER>(SQL_CP_OFF), 0),
        TAccept::WithInfo, SQL_HANDLE_ENV, handles.Env.get(), TOdbcStep::SetEnvPooling);
    AllocConnectionHandle(handles);
    // SQL Server's bulk-copy extension (SQL_COPT_SS_BCP).
    constexpr SQLINTEGER kCoptSsBcp = 1219;
    Check(api.SQLSetConnectAttr(handles.Dbc.get(), kCoptSsBcp, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER),
          TAccept::Success, SQL_HANDLE_DBC, handles.Dbc.get(), TOdbcStep::SetConnectBcp);
    std::string connectionString = SqlServerDriver() + ";Server=" + server;
    if (NoCredentials(userName, password))
        connectionString += ";Database=" + database + ";Trusted_Connection=Yes";
    else
        connectionString += ";UID=" + userName + ";PWD=" + password + ";DATABASE=" + database + ";";
    DriverConnect(handles, connectionString);
}

void DisconnectOdbc(TOdbcHandles& handles) {
    handles.Close();
}

void SelectSqlServerDriver() {
    StringArray drivers;
    try {
        ListOdbcDrivers(drivers);
    } catch (const std::exception&) {
        // No driver manager: SQL Server connections fail later with the load error.
        drivers.clear();
    }
    auto has = [&drivers](const std::string& name) {
        const std::string wanted = UpperAscii(name);
        return std::any_of(drivers.begin(), drivers.end(),
                           [&wanted](const std::string& entry) { return UpperAscii(entry) == wanted; });
    };
    if (has("SQL Server Native Client 10.0"))
        ChosenSqlServerDriver() = "DRIVER={SQL Server Native Client 10.0}";
    else if (has("SQL Native Client"))
        ChosenSqlServerDriver() = "DRIVER={SQL Native Client}";
    else
        ChosenSqlServerDriver() = "DRIVER={SQL Server}";
}

const std::string& SqlServerDriver() {
    if (!ChosenSqlServerDriver()) SelectSqlServerDriver();
    return *ChosenSqlServerDriver();
}

void TOdbcConnection::Open(const std::string& dataSource, const std::string& userName, const std::string& password) {
    Close();
    const std::vector<int> before = OpenSocketDescriptors();
    ConnectOdbc(Handles, dataSource, userName, password);
    Opened(before);
}

void TOdbcConnection::setAutoCommit(bool on) {
    const auto value = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
    Check(Api().SQLSetConnectAttr(Handles.Dbc.get(), SQL_ATTR_AUTOCOMMIT, value, SQL_IS_UINTEGER), TAccept::WithInfo,
          SQL_HANDLE_DBC, Handles.Dbc.get(), TOdbcStep::SetAutoCommit);
}

void TOdbcConnection::Opened(const std::vector<int>& socketsBefore) {
    FOpen = true;
    WatchNewSockets(socketsBefore);
    ReadDriverName();
}

void TOdbcConnection::WatchNewSockets(const std::vector<int>& before) {
    FCancelSockets.clear();
    if (!FOpen) return;
    for (const int socket : SocketsOpenedSince(before))
        FCancelSockets.push_back(std::make_unique<TCancelSocket>(socket, FCancelByWatch));
}

void TOdbcConnection::setCancelByWatch(bool byWatch) {
    FCancelByWatch = byWatch;
    for (const std::unique_ptr<TCancelSocket>& socket : FCancelSockets) socket->setDeferred(byWatch);
}

void TOdbcConnection::ReadDriverName() {
    FDriverName.clear();
    FDbmsName.clear();
    const auto& api = Api();
    if (!FOpen || api.SQLGetInfo == nullptr) return;
    char name[256] = {};
    SQLSMALLINT length = 0;
    if (Succeeded(api.SQLGetInfo(Handles.Dbc.get(), SQL_DRIVER_NAME, name, sizeof name, &length))) FDriverName = name;
    char dbms[256] = {};
    if (Succeeded(api.SQLGetInfo(Handles.Dbc.get(), SQL_DBMS_NAME, dbms, sizeof dbms, &length))) FDbmsName = dbms;
}

void TOdbcConnection::OpenSqlServer(const std::string& server, const std::string& database, const std::string& userName,
                                    const std::string& password) {
    Close();
    const std::vector<int> before = OpenSocketDescriptors();
    ConnectSqlServerOdbc(userName, password, database, server, Handles);
    Opened(before);
}

}  // namespace quillon
