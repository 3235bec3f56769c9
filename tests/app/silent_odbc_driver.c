/* An ODBC driver that refuses every connection and never says why: real drivers always
   leave a diagnostic record, so this is the only way to see how a failure without one is
   reported. Loaded by unixODBC from a test's own odbcinst.ini. */
#include "test_odbc_driver_handles.h"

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
