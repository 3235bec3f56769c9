/* A stand-in driver manager for the load-failure test: it exports every entry point
   quillon resolves except SQLSetPos. Nothing here is ever called. */
#define QUILLON_FAKE(name) \
    int name(void);        \
    int name(void) {       \
        return -1;         \
    }

QUILLON_FAKE(SQLAllocHandle)
QUILLON_FAKE(SQLSetEnvAttr)
QUILLON_FAKE(SQLFreeHandle)
QUILLON_FAKE(SQLBrowseConnect)
QUILLON_FAKE(SQLDisconnect)
QUILLON_FAKE(SQLSetConnectAttr)
QUILLON_FAKE(SQLDataSources)
QUILLON_FAKE(SQLConnect)
QUILLON_FAKE(SQLTablesW)
QUILLON_FAKE(SQLBindCol)
QUILLON_FAKE(SQLFetch)
QUILLON_FAKE(SQLDriverConnect)
QUILLON_FAKE(SQLExecDirect)
QUILLON_FAKE(SQLGetDiagRec)
QUILLON_FAKE(SQLColAttribute)
QUILLON_FAKE(SQLGetData)
QUILLON_FAKE(SQLCloseCursor)
QUILLON_FAKE(SQLPrimaryKeys)
QUILLON_FAKE(SQLPrepare)
QUILLON_FAKE(SQLExecute)
QUILLON_FAKE(SQLBindParameter)
QUILLON_FAKE(SQLFreeStmt)
QUILLON_FAKE(SQLDescribeCol)
QUILLON_FAKE(SQLFetchScroll)
QUILLON_FAKE(SQLSetStmtAttr)
QUILLON_FAKE(SQLEndTran)
QUILLON_FAKE(SQLParamData)
QUILLON_FAKE(SQLPutData)
QUILLON_FAKE(SQLColumns)
QUILLON_FAKE(SQLDrivers)
QUILLON_FAKE(SQLMoreResults)
