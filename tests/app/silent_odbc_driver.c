/* An ODBC driver that refuses every connection and never says why: real drivers always
   leave a diagnostic record, so this is the only way to see how a failure without one is
   reported. Loaded by unixODBC from a test's own odbcinst.ini. */
#include <sql.h>
#include <sqlext.h>

static int handles[8];

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    (void)input;
    *output = &handles[type & 7];
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    (void)type;
    (void)handle;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    (void)env;
    (void)attribute;
    (void)value;
    (void)length;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    (void)dbc;
    (void)attribute;
    (void)value;
    (void)length;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user, SQLSMALLINT userLength,
                             SQLCHAR* password, SQLSMALLINT passwordLength) {
    (void)dbc;
    (void)dsn;
    (void)dsnLength;
    (void)user;
    (void)userLength;
    (void)password;
    (void)passwordLength;
    return SQL_ERROR;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    (void)dbc;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT messageLength,
                                SQLSMALLINT* textLength) {
    (void)type;
    (void)handle;
    (void)record;
    (void)state;
    (void)native;
    (void)message;
    (void)messageLength;
    (void)textLength;
    return SQL_NO_DATA;
}
