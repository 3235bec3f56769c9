// The driver manager's entry points as one typed table, and the one checked helper
// every ODBC call of this folder goes through. Private to odbc/: it includes sql.h.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

#include "odbc/odbc_error.h"

namespace quillon::odbc_internal {

// The 32 entry points, in the order they are resolved. Those the program never calls
// are still resolved: a driver manager that lacks one is not the one we expect.
#define QUILLON_ODBC_ENTRY_POINTS(X) \
    X(SQLAllocHandle)                \
    X(SQLSetEnvAttr)                 \
    X(SQLFreeHandle)                 \
    X(SQLBrowseConnect)              \
    X(SQLDisconnect)                 \
    X(SQLSetConnectAttr)             \
    X(SQLDataSources)                \
    X(SQLConnect)                    \
    X(SQLTablesW)                    \
    X(SQLBindCol)                    \
    X(SQLFetch)                      \
    X(SQLDriverConnect)              \
    X(SQLExecDirect)                 \
    X(SQLGetDiagRec)                 \
    X(SQLColAttribute)               \
    X(SQLGetData)                    \
    X(SQLCloseCursor)                \
    X(SQLPrimaryKeys)                \
    X(SQLPrepare)                    \
    X(SQLExecute)                    \
    X(SQLBindParameter)              \
    X(SQLFreeStmt)                   \
    X(SQLDescribeCol)                \
    X(SQLFetchScroll)                \
    X(SQLSetStmtAttr)                \
    X(SQLSetPos)                     \
    X(SQLEndTran)                    \
    X(SQLParamData)                  \
    X(SQLPutData)                    \
    X(SQLColumns)                    \
    X(SQLDrivers)                    \
    X(SQLMoreResults)

// Entry points used when the driver manager has them; null otherwise.
#define QUILLON_ODBC_OPTIONAL_ENTRY_POINTS(X) X(SQLGetInfo) X(SQLCancel)

struct TOdbcApi {
#define QUILLON_ODBC_MEMBER(name) decltype(&::name) name = nullptr;
    QUILLON_ODBC_ENTRY_POINTS(QUILLON_ODBC_MEMBER)
    QUILLON_ODBC_OPTIONAL_ENTRY_POINTS(QUILLON_ODBC_MEMBER)
#undef QUILLON_ODBC_MEMBER
};

// The table of the loaded driver manager; loads it first when needed (throws the
// load error as std::runtime_error).
const TOdbcApi& Api();

// Which results of a call count as success.
enum class TAccept {
    Success,   // SQL_SUCCESS only
    WithInfo,  // SQL_SUCCESS or SQL_SUCCESS_WITH_INFO
    WithInfoOrNeedData,
};

// The fixed failure texts of the ODBC layer. Each ends in a colon; the diagnostics
// of the failing handle follow it.
enum class TOdbcStep {
    AllocEnv,
    SetEnvVersion,
    SetEnvVersionNoBlank,
    SetEnvVersionSqlServer,
    SetEnvPooling,
    AllocDbc,
    SetConnectBcp,
    SetAutoCommit,
    DriverConnect,
    Connect,
    DataSources,
    BrowseConnect,
    AllocStmt,
    ExecListDatabases,
    Tables,
    SetStmtAttr,
    ExecDirect,  // takes the statement text as detail
    ExecQuery,   // the statement text itself, then " Failed:"
    ColAttribute,
    DescribeCol,
    GetData,
    BindCol,
    Fetch,  // no fixed text: the diagnostics alone
    ConnectionFailed,
};

// Runs the check of one call's result. On a result outside `accept`, throws
// TOdbcFailure: the step's fixed text followed by every diagnostic record of
// (handleType, handle). `handle` may be null (no diagnostics then).
void Check(SQLRETURN rc, TAccept accept, SQLSMALLINT handleType, SQLHANDLE handle, TOdbcStep step,
           std::string_view detail = {});

// The failure of one step: its fixed text and the handle's diagnostic records.
TOdbcError StepFailure(TOdbcStep step, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view detail = {});

// The step's fixed text ("SQLConnect Failed:").
std::string StepText(TOdbcStep step, std::string_view detail = {});

// True when every diagnostic record of the handle has SQLSTATE 01004 (data truncated).
bool OnlyTruncationDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

inline bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

}  // namespace quillon::odbc_internal
