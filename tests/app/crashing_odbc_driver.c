/* An ODBC driver that serves one integer column, 1, 2, 3, ... in blocks of the row array
   size it is given, and crashes (a write through a null pointer) in the fetch after
   CRASH_AFTER_ROWS rows, as a driver with a bug does on a damaged answer; it aborts
   instead (a failed assertion) when CRASHING_DRIVER_ABORTS is set. Loaded by
   unixODBC from a test's own odbcinst.ini. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_odbc_driver_handles.h"

/* Checked before each fetch serves its block, so more rows than this may be served: with a row
   array of 1000, the first fetch serves 1 to 1000, the second serves 1001 to 2000 because 1001 is
   not past 1500, and the third crashes. */
#define CRASH_AFTER_ROWS 1500

/* The binding and attribute state lives in globals shared by every handle, so the driver serves
   one statement at a time. SQLBindCol and SQLSetStmtAttr fill it, and SQLFetch reads it. */
static SQLPOINTER boundValue;
static SQLLEN boundLength;
static SQLLEN* boundIndicator;
/* Column-wise binding places values boundLength bytes apart and indicators one SQLLEN apart. Any
   other value is taken as the size of one row's structure and is used as the stride for both. */
static SQLULEN bindType = SQL_BIND_BY_COLUMN;
static SQLULEN arraySize = 1;
static SQLULEN* rowsFetched;
static SQLUSMALLINT* rowStatus;
/* The number written into the next row served. SQLExecDirect restarts it at 1. */
static long nextRow = 1;

/* Always reports the full length, even when the copy is cut: "03.00" with a capacity of 4 is
   written as "03." with a NUL, and the length is given as 5. */
static SQLRETURN PutText(const char* text, SQLPOINTER out, SQLSMALLINT capacity, SQLSMALLINT* length) {
    const size_t size = strlen(text);
    if (length != NULL) *length = (SQLSMALLINT)size;
    if (out != NULL && capacity > 0) {
        const size_t copied = size < (size_t)capacity ? size : (size_t)capacity - 1;
        memcpy(out, text, copied);
        ((char*)out)[copied] = '\0';
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    (void)dbc;
    (void)window;
    (void)inLength;
    (void)completion;
    /* Hands back the input connection string as the completed one. Any data source is accepted. */
    return PutText((const char*)in, out, outCapacity, outLength);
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
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER out, SQLSMALLINT capacity,
                             SQLSMALLINT* length) {
    (void)dbc;
    /* For info types not listed here it returns SQL_ERROR. SQLGetDiagRec gives no record to
       explain the error. */
    switch (type) {
        case SQL_DRIVER_ODBC_VER:
            return PutText("03.00", out, capacity, length);
        case SQL_DRIVER_NAME:
            return PutText("crashing_odbc_driver.so", out, capacity, length);
        case SQL_DBMS_NAME:
            return PutText("Crash", out, capacity, length);
        case SQL_DBMS_VER:
            return PutText("01.00.0000", out, capacity, length);
        case SQL_IDENTIFIER_QUOTE_CHAR:
            return PutText("\"", out, capacity, length);
        default:
            return SQL_ERROR;
    }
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
    /* Never has a diagnostic record, so a caller that asks for the reason behind any error gets
       none. */
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    (void)stmt;
    (void)text;
    (void)length;
    /* Every statement, whatever its text, restarts the numbers at 1. */
    nextRow = 1;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
    (void)stmt;
    *count = 1;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT capacity,
                                 SQLSMALLINT* length, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable) {
    (void)stmt;
    (void)column;
    /* One nullable INTEGER column named ID, with a size of 10. */
    PutText("ID", name, capacity, length);
    if (type != NULL) *type = SQL_INTEGER;
    if (size != NULL) *size = 10;
    if (digits != NULL) *digits = 0;
    if (nullable != NULL) *nullable = SQL_NULLABLE;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                  SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* number) {
    (void)stmt;
    (void)column;
    if (field == SQL_DESC_COUNT) {
        if (number != NULL) *number = 1;
        return SQL_SUCCESS;
    }
    /* Numeric fields other than the count are reported as 0. */
    if (field == SQL_DESC_TYPE_NAME) return PutText("INTEGER", text, capacity, length);
    if (number != NULL) *number = 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    (void)stmt;
    (void)length;
    switch (attribute) {
        case SQL_ATTR_ROW_BIND_TYPE:
            /* The two sizes arrive as integers carried in the pointer argument. The two pointers
               are kept, and SQLFetch writes through them later. */
            bindType = (SQLULEN)value;
            break;
        case SQL_ATTR_ROW_ARRAY_SIZE:
            arraySize = (SQLULEN)value;
            break;
        case SQL_ATTR_ROWS_FETCHED_PTR:
            rowsFetched = (SQLULEN*)value;
            break;
        case SQL_ATTR_ROW_STATUS_PTR:
            rowStatus = (SQLUSMALLINT*)value;
            break;
        default:
            break;
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value, SQLLEN length,
                             SQLLEN* indicator) {
    (void)stmt;
    (void)column;
    (void)type;
    /* Only one column exists, so the last binding wins. The C type asked for is ignored, and
       SQLFetch always writes text. */
    boundValue = value;
    boundLength = length;
    boundIndicator = indicator;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    (void)stmt;
    if (nextRow > CRASH_AFTER_ROWS) {
        /* abort raises SIGABRT. The volatile null store below keeps the compiler from removing the
           crashing write. */
        if (getenv("CRASHING_DRIVER_ABORTS") != NULL) abort();
        volatile int* nowhere = NULL;
        *nowhere = 1;
    }
    /* An array size of 0 is treated as 1. */
    const SQLULEN rows = arraySize == 0 ? 1 : arraySize;
    const size_t stride = bindType == SQL_BIND_BY_COLUMN ? (size_t)boundLength : (size_t)bindType;
    const size_t indicatorStride = bindType == SQL_BIND_BY_COLUMN ? sizeof(SQLLEN) : (size_t)bindType;
    for (SQLULEN i = 0; i < rows; ++i) {
        char* value = (char*)boundValue + i * stride;
        /* Writes the number as decimal text cut to boundLength - 1 bytes. The indicator gets
           snprintf's full length, so row 1500 gives "1500" and 4. */
        const int written = snprintf(value, (size_t)boundLength, "%ld", nextRow++);
        if (boundIndicator != NULL) *(SQLLEN*)((char*)boundIndicator + i * indicatorStride) = written;
        if (rowStatus != NULL) rowStatus[i] = SQL_ROW_SUCCESS;
    }
    /* Every fetch reports a full block and succeeds. The result never ends with SQL_NO_DATA; only
       the crash or abort stops it. */
    if (rowsFetched != NULL) *rowsFetched = rows;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
    (void)orientation;
    (void)offset;
    /* Orientation and offset are ignored, so every scroll serves the next block. */
    return SQLFetch(stmt);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    (void)stmt;
    (void)option;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
    (void)stmt;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    (void)type;
    (void)handle;
    (void)completion;
    return SQL_SUCCESS;
}
