// Connections: environment and connection allocation, SQLConnect/SQLDriverConnect, and
// the SQL Server driver choice.
#include "odbc/odbc_connection.h"

#include <algorithm>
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
int gTimeOutSeconds = 0;

std::optional<std::string>& ChosenSqlServerDriver() {
    static std::optional<std::string> driver;
    return driver;
}

bool AllocEnvironment(TOdbcHandles& handles, TOdbcStep versionStep, TAccept versionAccept, TOdbcError& error) {
    const auto& api = Api();
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (!Check(api.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), TAccept::Success, SQL_HANDLE_ENV,
               SQL_NULL_HANDLE, TOdbcStep::AllocEnv, error))
        return false;
    handles.Env.adopt(env);
    return Check(api.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                 versionAccept, SQL_HANDLE_ENV, env, versionStep, error);
}

bool AllocConnectionHandle(TOdbcHandles& handles, TOdbcError& error) {
    SQLHANDLE dbc = SQL_NULL_HANDLE;
    if (!Check(Api().SQLAllocHandle(SQL_HANDLE_DBC, handles.Env.get(), &dbc), TAccept::Success, SQL_HANDLE_ENV,
               handles.Env.get(), TOdbcStep::AllocDbc, error))
        return false;
    handles.Dbc.adopt(dbc);
    if (gTimeOutSeconds > 0) {
        // Drivers that do not know an attribute say so; the connection goes on without it.
        const auto seconds = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(gTimeOutSeconds));
        Api().SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
        Api().SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
    }
    return true;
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

bool DriverConnect(TOdbcHandles& handles, const std::string& connectionString, TOdbcError& error) {
    // No completed string is asked for: nothing here reads it, and the driver manager's
    // trace would log it unmasked, password and all.
    const SQLRETURN rc = Api().SQLDriverConnect(handles.Dbc.get(), nullptr,
                                                reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                                SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!Check(rc, TAccept::WithInfo, SQL_HANDLE_DBC, handles.Dbc.get(), TOdbcStep::DriverConnect, error)) return false;
    handles.Dbc.setConnected();
    return true;
}

// The SQLite driver takes a connection string without a database for the name of one
// and creates that file in the working folder, named after the whole string, password
// included. Such a string is refused before the driver sees it.
bool NamesSqliteWithoutDatabase(const std::string& connectionString, TOdbcError& error) {
    if (HasConnectionAttribute(connectionString, "DSN") || HasConnectionAttribute(connectionString, "FILEDSN"))
        return false;
    const std::optional<std::string> driver = FindConnectionAttribute(connectionString, "DRIVER");
    if (!driver) return false;
    const std::string library = driver->find('/') != std::string::npos ? *driver : OdbcDriverLibrary(*driver);
    if (UpperAscii(*driver + " " + library).find("SQLITE") == std::string::npos) return false;
    const std::optional<std::string> database = FindConnectionAttribute(connectionString, "Database");
    if (database && !TrimBlanks(*database).empty()) return false;
    error = TOdbcError::Of("The connection string for the SQLite driver " + *driver +
                           " names no database file: add Database=<file> (the driver would create a file named "
                           "after the connection string instead)");
    return true;
}

SQLCHAR* Text(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

}  // namespace

void SetOdbcTimeOut(int seconds) {
    gTimeOutSeconds = std::max(0, seconds);
}

bool NoCredentials(const std::string& userName, const std::string& password) {
    return TrimBlanks(userName).empty() && TrimBlanks(password).empty();
}

bool AllocOdbcConnection(TOdbcHandles& handles, TOdbcError& error) {
    LoadOdbcLibrary();
    handles.Close();
    return AllocEnvironment(handles, TOdbcStep::SetEnvVersion, TAccept::Success, error) &&
           AllocConnectionHandle(handles, error);
}

bool ConnectOdbc(TOdbcHandles& handles, const std::string& dataSource, const std::string& userName,
                 const std::string& password, TOdbcError& error) {
    if (!AllocOdbcConnection(handles, error)) return false;
    // A connection string goes to SQLDriverConnect whole, with a user name and password
    // given beside it added as UID and PWD (SQLConnect would take it for a name).
    if (IsOdbcConnectionString(dataSource)) {
        if (NamesSqliteWithoutDatabase(dataSource, error)) return false;
        return DriverConnect(handles, WithTimeOuts(WithCredentials(dataSource, userName, password)), error);
    }
    // A data source name takes the time-out keywords as a connection string.
    if (gTimeOutSeconds > 0)
        return DriverConnect(
            handles, WithTimeOuts(WithCredentials("DSN=" + ConnectionAttributeValue(dataSource), userName, password)),
            error);
    const SQLRETURN rc = Api().SQLConnect(
        handles.Dbc.get(), Text(dataSource), static_cast<SQLSMALLINT>(dataSource.size()), Text(userName),
        static_cast<SQLSMALLINT>(userName.size()), Text(password), static_cast<SQLSMALLINT>(password.size()));
    if (!Check(rc, TAccept::WithInfo, SQL_HANDLE_DBC, handles.Dbc.get(), TOdbcStep::Connect, error)) return false;
    handles.Dbc.setConnected();
    return true;
}

bool ConnectSqlServerOdbc(const std::string& userName, const std::string& password, const std::string& database,
                          const std::string& server, TOdbcHandles& handles, TOdbcError& error) {
    LoadOdbcLibrary();
    handles.Close();
    if (!AllocEnvironment(handles, TOdbcStep::SetEnvVersionSqlServer, TAccept::WithInfo, error)) return false;
    const auto& api = Api();
    if (!Check(api.SQLSetEnvAttr(handles.Env.get(), SQL_ATTR_CONNECTION_POOLING,
                                 reinterpret_cast<SQLPOINTER>(SQL_CP_OFF), 0),
               TAccept::WithInfo, SQL_HANDLE_ENV, handles.Env.get(), TOdbcStep::SetEnvPooling, error))
        return false;
    if (!AllocConnectionHandle(handles, error)) return false;
    // SQL Server's bulk-copy extension (SQL_COPT_SS_BCP).
    constexpr SQLINTEGER kCoptSsBcp = 1219;
    if (!Check(api.SQLSetConnectAttr(handles.Dbc.get(), kCoptSsBcp, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER),
               TAccept::Success, SQL_HANDLE_DBC, handles.Dbc.get(), TOdbcStep::SetConnectBcp, error))
        return false;
    std::string connectionString = SqlServerDriver() + ";Server=" + server;
    if (NoCredentials(userName, password))
        connectionString += ";Database=" + database + ";Trusted_Connection=Yes";
    else
        connectionString += ";UID=" + userName + ";PWD=" + password + ";DATABASE=" + database + ";";
    return DriverConnect(handles, connectionString, error);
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

bool TOdbcConnection::Open(const std::string& dataSource, const std::string& userName, const std::string& password,
                           TOdbcError& error) {
    Close();
    const std::vector<int> before = OpenSocketDescriptors();
    FOpen = ConnectOdbc(Handles, dataSource, userName, password, error);
    WatchNewSockets(before);
    ReadDriverName();
    return FOpen;
}

void TOdbcConnection::WatchNewSockets(const std::vector<int>& before) {
    FCancelSockets.clear();
    if (!FOpen) return;
    for (const int socket : SocketsOpenedSince(before))
        FCancelSockets.push_back(std::make_unique<TCancelSocket>(socket));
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

bool TOdbcConnection::OpenSqlServer(const std::string& server, const std::string& database, const std::string& userName,
                                    const std::string& password, TOdbcError& error) {
    Close();
    const std::vector<int> before = OpenSocketDescriptors();
    FOpen = ConnectSqlServerOdbc(userName, password, database, server, Handles, error);
    WatchNewSockets(before);
    ReadDriverName();
    return FOpen;
}

}  // namespace quillon
