// Catalog lists over ODBC: drivers, data sources, SQL Server servers and databases, tables.
#include "odbc/odbc_catalog.h"

#include <algorithm>
#include <cstring>

#include "odbc/odbc_api_internal.h"
#include "odbc/odbc_connection.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"
#include "util/startup_values.h"

namespace quillon {

using namespace odbc_internal;

namespace {

// Result columns of the catalog lists. Wider than the longest identifier any of our
// drivers allows in UTF-8 (SQLite allows any length: a longer name fails the list
// rather than being listed cut).
constexpr SQLLEN kCatalogColumnBytes = 4096;
// A SQL Server name is at most 128 characters; bracketed three-part names with every
// "]" doubled, in UTF-8, stay below this.
constexpr SQLLEN kSqlServerNameBytes = 3 * (2 * 128 + 2) * 4 + 3;

std::string ColumnText(const char* buffer, SQLLEN indicator) {
    if (indicator == SQL_NULL_DATA) return {};
    return std::string(buffer, strnlen(buffer, static_cast<std::size_t>(kCatalogColumnBytes)));
}

void AllocStatement(TOdbcHandles& handles) {
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    Check(Api().SQLAllocHandle(SQL_HANDLE_STMT, handles.Dbc.get(), &stmt), TAccept::Success, SQL_HANDLE_DBC,
          handles.Dbc.get(), TOdbcStep::AllocStmt);
    handles.Stmt.adopt(stmt);
}

// One fetch of a catalog list: true for a row, false at the end; a failure, and a
// name cut by its buffer (SQL_SUCCESS_WITH_INFO), fail the whole list with the
// driver's diagnostics, so a shorter list never passes for the complete one.
bool FetchCatalogRow(TOdbcHandles& handles) {
    const SQLRETURN rc = Api().SQLFetch(handles.Stmt.get());
    if (rc == SQL_SUCCESS) return true;
    if (rc == SQL_NO_DATA) return false;
    TOdbcError error =
        TOdbcError::Of(rc == SQL_SUCCESS_WITH_INFO ? "Listing failed: a name is longer than the list allows:"
                                                   : "Listing failed while fetching:");
    OdbcDiagnostics(handles.Stmt.get(), SQL_HANDLE_STMT, error);
    throw TOdbcFailure(std::move(error));
}

// Fetches column 1 of every row into the list.
void FetchFirstColumn(TOdbcHandles& handles, SQLLEN bufferBytes, StringArray& list) {
    const auto& api = Api();
    std::string buffer(static_cast<std::size_t>(bufferBytes), '\0');
    SQLLEN indicator = 0;
    Check(api.SQLBindCol(handles.Stmt.get(), 1, SQL_C_CHAR, buffer.data(), bufferBytes, &indicator), TAccept::WithInfo,
          SQL_HANDLE_STMT, handles.Stmt.get(), TOdbcStep::BindCol);
    while (FetchCatalogRow(handles))
        list.push_back(indicator == SQL_NULL_DATA ? std::string() : std::string(buffer.c_str()));
}

}  // namespace

bool ListOdbcDrivers(StringArray& list) {
    list.clear();
    LoadOdbcLibrary();
    const auto& api = Api();
    TOdbcHandles handles;
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (api.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return false;
    handles.Env.adopt(env);
    if (api.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) != SQL_SUCCESS)
        return false;
    SQLCHAR description[1024];
    SQLCHAR attributes[1024];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    SQLRETURN rc;
    // The attributes may not fit their buffer (success with information): the names do.
    while (Succeeded(rc = api.SQLDrivers(env, direction, description, sizeof description, &descriptionLength,
                                         attributes, sizeof attributes, &attributesLength))) {
        list.emplace_back(reinterpret_cast<const char*>(description));
        direction = SQL_FETCH_NEXT;
    }
    // A list that ends in an error is no list: never a shorter one passed as complete.
    if (rc != SQL_NO_DATA) list.clear();
    return rc == SQL_NO_DATA;
}

std::string OdbcDriverLibrary(std::string_view driverName) {
    LoadOdbcLibrary();
    const auto& api = Api();
    TOdbcHandles handles;
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (api.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return {};
    handles.Env.adopt(env);
    if (api.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) != SQL_SUCCESS)
        return {};
    SQLCHAR description[1024];
    SQLCHAR attributes[4096];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (Succeeded(api.SQLDrivers(env, direction, description, sizeof description, &descriptionLength, attributes,
                                    sizeof attributes, &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        if (!EqualsIgnoringCase(reinterpret_cast<const char*>(description), driverName)) continue;
        // "Key=value" pairs, each ended by a NUL, the list by another.
        const std::size_t size = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(attributesLength, 0)), sizeof attributes - 1);
        attributes[size] = 0;
        for (std::size_t pos = 0; pos < size;) {
            const std::string_view pair(reinterpret_cast<const char*>(attributes) + pos);
            if (pair.empty()) break;
            if (const std::size_t eq = pair.find('=');
                eq != std::string_view::npos && EqualsIgnoringCase(TrimBlanks(pair.substr(0, eq)), "Driver"))
                return std::string(TrimBlanks(pair.substr(eq + 1)));
            pos += pair.size() + 1;
        }
        return {};
    }
    return {};
}

namespace {
void ReadDataSources(StringArray& list) {
    TOdbcHandles handles;
    const auto& api = Api();
    SQLHANDLE env = SQL_NULL_HANDLE;
    Check(api.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), TAccept::Success, SQL_HANDLE_ENV, SQL_NULL_HANDLE,
          TOdbcStep::AllocEnv);
    handles.Env.adopt(env);
    Check(api.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          TAccept::Success, SQL_HANDLE_ENV, env, TOdbcStep::SetEnvVersionNoBlank);
    // Wider than the 32 bytes of old: a long data source name is listed whole.
    SQLCHAR name[SQL_MAX_DSN_LENGTH * 8 + 1];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    SQLRETURN rc =
        api.SQLDataSources(env, SQL_FETCH_FIRST, name, sizeof name, &nameLength, nullptr, 0, &descriptionLength);
    // No data source at all is an empty list, not a failure.
    if (rc != SQL_NO_DATA) Check(rc, TAccept::WithInfo, SQL_HANDLE_ENV, env, TOdbcStep::DataSources);
    while (Succeeded(rc)) {
        list.emplace_back(reinterpret_cast<const char*>(name));
        rc = api.SQLDataSources(env, SQL_FETCH_NEXT, name, sizeof name, &nameLength, nullptr, 0, &descriptionLength);
    }
    // A list that ends in an error is no list: never a shorter one passed as complete.
    if (rc != SQL_NO_DATA) Check(rc, TAccept::Success, SQL_HANDLE_ENV, env, TOdbcStep::DataSources);
}
}  // namespace

void ListOdbcDataSources(StringArray& list) {
    LoadOdbcLibrary();
    list.clear();
    try {
        ReadDataSources(list);
    } catch (const TOdbcFailure&) {
        list.clear();
        UnloadOdbcLibrary();
        throw;
    }
    UnloadOdbcLibrary();
}

void ListSqlServers(StringArray& list) {
    list.clear();
    TOdbcHandles handles;
    AllocOdbcConnection(handles);
    const std::string& driver = SqlServerDriver();
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc =
        Api().SQLBrowseConnect(handles.Dbc.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(driver.c_str())),
                               SQL_NTS, out, sizeof out, &outLength);
    Check(rc, TAccept::WithInfoOrNeedData, SQL_HANDLE_DBC, handles.Dbc.get(), TOdbcStep::BrowseConnect);
    if (rc == SQL_SUCCESS_WITH_INFO)
        throw TOdbcFailure(StepFailure(TOdbcStep::BrowseConnect, SQL_HANDLE_DBC, handles.Dbc.get()));
    std::string text(reinterpret_cast<const char*>(out));
    const auto open = text.find('{');
    if (open != std::string::npos) text.erase(0, open + 1);
    const auto close = text.find('}');
    if (close != std::string::npos) text.erase(close);
    std::string entry;
    for (char c : text) {
        if (c == ',' || c == ';') {
            list.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    list.push_back(entry);
}

void ListSqlServerDatabases(const std::string& server, const std::string& userName, const std::string& password,
                            StringArray& list) {
    list.clear();
    TOdbcHandles handles;
    AllocOdbcConnection(handles);
    std::string connectionString = SqlServerDriver() + ";Server=" + server;
    if (NoCredentials(userName, password))
        connectionString += ";Trusted_Connection=Yes";
    else
        connectionString += ";UID=" + userName + ";PWD=" + password;
    const auto& api = Api();
    // No completed string: the driver manager's trace would log it with the password.
    Check(api.SQLDriverConnect(handles.Dbc.get(), nullptr,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())), SQL_NTS,
                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          TAccept::WithInfo, SQL_HANDLE_DBC, handles.Dbc.get(), TOdbcStep::DriverConnect);
    handles.Dbc.setConnected();
    AllocStatement(handles);
    static const char query[] = "select name from MASTER.dbo.sysdatabases order by name";
    Check(api.SQLExecDirect(handles.Stmt.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(query)), SQL_NTS),
          TAccept::Success, SQL_HANDLE_STMT, handles.Stmt.get(), TOdbcStep::ExecListDatabases);
    FetchFirstColumn(handles, kSqlServerNameBytes, list);
}

namespace {
// The character the driver quotes names with (SQL_IDENTIFIER_QUOTE_CHAR): a double quote
// for most, a backquote for MySQL and MariaDB, where a double-quoted name is a string and
// a listed name in double quotes could not be read back. A double quote when the driver
// names none.
char IdentifierQuote(TOdbcHandles& handles) {
    const auto& api = Api();
    char quote[8] = {};
    SQLSMALLINT length = 0;
    if (api.SQLGetInfo == nullptr ||
        !Succeeded(api.SQLGetInfo(handles.Dbc.get(), SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)) ||
        length != 1 || quote[0] == ' ')
        return '"';
    return quote[0];
}
}  // namespace

void ListOdbcTables(const std::string& dataSource, const std::string& userName, const std::string& password,
                    bool showSystemTables, StringArray& list) {
    list.clear();
    TOdbcHandles handles;
    try {
        ConnectOdbc(handles, dataSource, userName, password);
    } catch (const TOdbcFailure& failure) {
        throw TOdbcFailure("Failed to connect to DSN: " + dataSource, failure.Error());
    }
    const char quote = IdentifierQuote(handles);
    AllocStatement(handles);
    const auto& api = Api();
    Check(api.SQLTablesW(handles.Stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), TAccept::Success,
          SQL_HANDLE_STMT, handles.Stmt.get(), TOdbcStep::Tables);
    char columns[4][kCatalogColumnBytes];
    SQLLEN indicators[4] = {};
    for (SQLUSMALLINT i = 0; i < 4; ++i)
        Check(api.SQLBindCol(handles.Stmt.get(), i + 1, SQL_C_CHAR, columns[i], kCatalogColumnBytes, &indicators[i]),
              TAccept::WithInfo, SQL_HANDLE_STMT, handles.Stmt.get(), TOdbcStep::BindCol);
    StringArray listed;
    while (FetchCatalogRow(handles)) {
        const std::string catalog = ColumnText(columns[0], indicators[0]);
        const std::string schema = ColumnText(columns[1], indicators[1]);
        const std::string table = ColumnText(columns[2], indicators[2]);
        const std::string type = ColumnText(columns[3], indicators[3]);
        if (table.find("$_") != std::string::npos) continue;
        if (type == "SYSTEM TABLE" && !showSystemTables) continue;
        std::string entry;
        if (!schema.empty()) {
            if (!catalog.empty()) entry = ListedName(catalog, quote) + ".";
            entry += ListedName(schema, quote) + ".";
        }
        entry += ListedName(table, quote);
        listed.push_back(std::move(entry));
    }
    list = std::move(listed);
}

void ListSqlServerTables(const std::string& server, const std::string& database, const std::string& userName,
                         const std::string& password, StringArray& list, bool showViews) {
    TOdbcHandles handles;
    try {
        ConnectSqlServerOdbc(userName, password, database, server, handles);
    } catch (const TOdbcFailure&) {
        throw TOdbcFailure(StepFailure(TOdbcStep::ConnectionFailed, SQL_HANDLE_DBC, handles.Dbc.get()));
    }
    AllocStatement(handles);
    const std::string query = SqlServerTablesQuery(showViews);
    Check(
        Api().SQLExecDirect(handles.Stmt.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(query.c_str())), SQL_NTS),
        TAccept::Success, SQL_HANDLE_STMT, handles.Stmt.get(), TOdbcStep::ExecQuery, query);
    StringArray listed;
    FetchFirstColumn(handles, kSqlServerNameBytes, listed);
    list.insert(list.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
}

std::string SqlServerTablesQuery(bool showViews) {
    // Every part in brackets with each "]" inside doubled, so any name reads back.
    std::string query =
        "SELECT '[' + REPLACE(TABLE_CATALOG, ']', ']]') + '].[' + REPLACE(TABLE_SCHEMA, ']', ']]') + '].[' + "
        "REPLACE(TABLE_NAME, ']', ']]') + ']' AS Expr1 FROM INFORMATION_SCHEMA.TABLES";
    if (!showViews) query += " where table_type<>'VIEW'";
    query += " order by 1";
    return query;
}

}  // namespace quillon
