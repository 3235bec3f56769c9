/*
 * raw_block_fetch: the fastest plain way to get a table out through ODBC, used as the
 * yardstick for the export benchmark.
 *
 * It connects with a connection string, optionally counts the rows first (as the
 * exporter does), runs one statement, binds every column as SQL_C_CHAR text into arrays
 * of N rows (column-wise by default, row-wise with --rowwise) and writes every row as
 * "v1","v2",...CRLF into a file through one large buffer. Nothing is escaped: the
 * benchmark data holds no quotes or line breaks.
 *
 * A value longer than its bound buffer is an error (exit 3), never a silent cut, so a
 * fast run that lost data cannot pass as a result.
 *
 * Two modes take the export apart when profiling: --fetch-only fetches every row and
 * writes nothing (the driver's share of the time), and --typed, with --fetch-only, binds
 * numbers, dates and times as the exporter does (SQL_C_LONG, SQL_C_DOUBLE,
 * SQL_C_TYPE_TIMESTAMP...) to show what the driver's own conversions cost.
 *
 * usage: raw_block_fetch [--rows N] [--rowwise] [--count TABLE] [--fetch-only [--typed]]
 *                        CONNECTION_STRING STATEMENT OUTPUT_FILE
 * prints the number of rows fetched on standard output.
 */
#include <errno.h>
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { OUT_BUFFER_SIZE = 1 << 20, MAX_TEXT_WIDTH = 65536 };

typedef struct {
    SQLSMALLINT ctype; /* C type bound: SQL_C_CHAR unless --typed */
    SQLLEN width;      /* bytes of one value buffer, terminating null included */
    SQLLEN offset;     /* row-wise: offset of the value inside a row */
    SQLLEN ind_offset; /* row-wise: offset of the length indicator inside a row */
    char* values;      /* column-wise: rows * width bytes */
    SQLLEN* lengths;   /* column-wise: rows indicators */
    char name[256];
} column_t;

static void die_odbc(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    SQLCHAR state[6], text[1024];
    SQLINTEGER native;
    SQLSMALLINT len;
    fprintf(stderr, "raw_block_fetch: %s failed", what);
    for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i)
        fprintf(stderr, "%s[%s] %s", i == 1 ? ": " : "; ", state, text);
    fputc('\n', stderr);
    exit(2);
}

static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (!SQL_SUCCEEDED(rc)) die_odbc(type, handle, what);
}

/* Text width of a column bound as SQL_C_CHAR, from its SQL type and size. */
static SQLLEN text_width(SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits) {
    switch (type) {
        case SQL_BIT:
            return 2;
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
            return 12;
        case SQL_BIGINT:
            return 21;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return 32;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            return (SQLLEN)size + 3 + (digits > 0);
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return 11;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return 20;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return 30;
        case SQL_GUID:
            return 37;
        default:
            /* Character data: the size counts characters; UTF-8 takes up to 4 bytes each. */
            if (size == 0 || size > MAX_TEXT_WIDTH) return -1;
            return (SQLLEN)size * 4 + 1;
    }
}

/* The exporter's binding of a column: numbers, dates and times in their C types. */
static void typed_binding(SQLSMALLINT type, column_t* col) {
    switch (type) {
        case SQL_BIT:
            col->ctype = SQL_C_BIT;
            col->width = 2;
            break;
        case SQL_TINYINT:
        case SQL_SMALLINT:
            col->ctype = SQL_C_SHORT;
            col->width = 2;
            break;
        case SQL_INTEGER:
            col->ctype = SQL_C_LONG;
            col->width = 4;
            break;
        case SQL_BIGINT:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            col->ctype = SQL_C_DOUBLE;
            col->width = 8;
            break;
        case SQL_TYPE_DATE:
        case SQL_DATE:
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            col->ctype = SQL_C_TYPE_TIMESTAMP;
            col->width = 16;
            break;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            col->ctype = SQL_C_TYPE_TIME;
            col->width = 6;
            break;
        default:
            break;
    }
}

typedef struct {
    int fd;
    size_t used;
    char* data;
    const char* path;
} out_t;

static void write_all(const out_t* o, const char* p, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(o->fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fprintf(stderr, "raw_block_fetch: write %s: %s\n", o->path, strerror(errno));
            exit(2);
        }
        done += (size_t)n;
    }
}

static void out_flush(out_t* o) {
    write_all(o, o->data, o->used);
    o->used = 0;
}

static inline void out_put(out_t* o, const char* p, size_t n) {
    if (o->used + n > OUT_BUFFER_SIZE) {
        out_flush(o);
        if (n > OUT_BUFFER_SIZE) { /* larger than the buffer: straight to the file */
            write_all(o, p, n);
            return;
        }
    }
    memcpy(o->data + o->used, p, n);
    o->used += n;
}

static void put_value(out_t* o, const char* value, SQLLEN len, SQLLEN width, int first, const char* column) {
    char quote = '"';
    if (!first)
        out_put(o, ",\"", 2);
    else
        out_put(o, &quote, 1);
    if (len == SQL_NULL_DATA) {
        /* nothing between the quotes */
    } else if (len < 0 || len >= width) {
        fprintf(stderr, "raw_block_fetch: value of column %s does not fit its buffer (%ld)\n", column, (long)len);
        exit(3);
    } else {
        out_put(o, value, (size_t)len);
    }
    out_put(o, &quote, 1);
}

static SQLHDBC connect_to(SQLHENV env, const char* conn) {
    SQLHDBC dbc;
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle(DBC)");
    SQLRETURN rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)conn, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT);
    check(rc, SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
    return dbc;
}

static void disconnect(SQLHDBC dbc) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

/* The exporter counts on a connection of its own before it reads; so does --count. */
static long long count_rows(SQLHENV env, const char* conn, const char* table) {
    SQLHDBC dbc = connect_to(env, conn);
    SQLHSTMT st;
    char sql[1024], text[32];
    SQLLEN ind;
    snprintf(sql, sizeof sql, "select count(*) as rec_count from %s", table);
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
    check(SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, st, "count statement");
    check(SQLBindCol(st, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_HANDLE_STMT, st, "SQLBindCol(count)");
    check(SQLFetch(st), SQL_HANDLE_STMT, st, "SQLFetch(count)");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    disconnect(dbc);
    return atoll(text);
}

int main(int argc, char** argv) {
    SQLULEN rows = 1000;
    int rowwise = 0, fetch_only = 0, typed = 0;
    const char* count_table = NULL;
    int a = 1;
    for (; a < argc && strncmp(argv[a], "--", 2) == 0; ++a) {
        if (strcmp(argv[a], "--rows") == 0 && a + 1 < argc) {
            rows = strtoul(argv[++a], NULL, 10);
        } else if (strcmp(argv[a], "--rowwise") == 0) {
            rowwise = 1;
        } else if (strcmp(argv[a], "--fetch-only") == 0) {
            fetch_only = 1;
        } else if (strcmp(argv[a], "--typed") == 0) {
            typed = 1;
        } else if (strcmp(argv[a], "--count") == 0 && a + 1 < argc) {
            count_table = argv[++a];
        } else {
            fprintf(stderr, "raw_block_fetch: unknown option %s\n", argv[a]);
            return 1;
        }
    }
    if (argc - a != 3 || rows == 0 || (typed && !fetch_only)) {
        fprintf(stderr,
                "usage: raw_block_fetch [--rows N] [--rowwise] [--count TABLE] "
                "[--fetch-only [--typed]] CONNECTION_STRING STATEMENT OUTPUT_FILE\n");
        return 1;
    }
    const char *conn = argv[a], *sql = argv[a + 1];
    out_t out = {-1, 0, malloc(OUT_BUFFER_SIZE), argv[a + 2]};
    out.fd = open(out.path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out.fd < 0 || !out.data) {
        fprintf(stderr, "raw_block_fetch: cannot create %s: %s\n", out.path, strerror(errno));
        return 2;
    }

    SQLHENV env;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    long long counted = count_table ? count_rows(env, conn, count_table) : -1;

    SQLHDBC dbc = connect_to(env, conn);
    SQLHSTMT st;
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
    check(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0), SQL_HANDLE_STMT, st,
          "SQLSetStmtAttr(CURSOR_TYPE)");
    check(SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, st, "SQLExecDirect");

    SQLSMALLINT ncols = 0;
    check(SQLNumResultCols(st, &ncols), SQL_HANDLE_STMT, st, "SQLNumResultCols");
    if (ncols <= 0) {
        fprintf(stderr, "raw_block_fetch: the statement returns no columns\n");
        return 2;
    }
    column_t* cols = calloc((size_t)ncols, sizeof *cols);
    SQLLEN row_size = 0;
    for (SQLSMALLINT c = 0; c < ncols; ++c) {
        SQLSMALLINT name_len, type, digits, nullable;
        SQLULEN size;
        check(SQLDescribeCol(st, (SQLUSMALLINT)(c + 1), (SQLCHAR*)cols[c].name, sizeof cols[c].name, &name_len, &type,
                             &size, &digits, &nullable),
              SQL_HANDLE_STMT, st, "SQLDescribeCol");
        cols[c].ctype = SQL_C_CHAR;
        cols[c].width = text_width(type, size, digits);
        if (typed) typed_binding(type, &cols[c]);
        if (cols[c].width < 0) {
            fprintf(stderr, "raw_block_fetch: column %s has no bounded size (type %d, size %lu)\n", cols[c].name, type,
                    (unsigned long)size);
            return 2;
        }
        /* value, then its indicator on an aligned offset */
        const SQLLEN align = (SQLLEN)sizeof(SQLLEN);
        cols[c].offset = row_size;
        cols[c].ind_offset = (row_size + cols[c].width + align - 1) / align * align;
        row_size = cols[c].ind_offset + align;
    }

    char* block = NULL;
    SQLULEN fetched = 0;
    check(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0), SQL_HANDLE_STMT, st,
          "SQLSetStmtAttr(ROW_ARRAY_SIZE)");
    check(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, st,
          "SQLSetStmtAttr(ROWS_FETCHED_PTR)");
    if (rowwise) {
        block = malloc((size_t)row_size * rows);
        check(SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)(SQLULEN)row_size, 0), SQL_HANDLE_STMT, st,
              "SQLSetStmtAttr(ROW_BIND_TYPE)");
        for (SQLSMALLINT c = 0; c < ncols; ++c)
            check(SQLBindCol(st, (SQLUSMALLINT)(c + 1), cols[c].ctype, block + cols[c].offset, cols[c].width,
                             (SQLLEN*)(block + cols[c].ind_offset)),
                  SQL_HANDLE_STMT, st, "SQLBindCol");
    } else {
        check(SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0), SQL_HANDLE_STMT, st,
              "SQLSetStmtAttr(ROW_BIND_TYPE)");
        for (SQLSMALLINT c = 0; c < ncols; ++c) {
            cols[c].values = malloc((size_t)cols[c].width * rows);
            cols[c].lengths = malloc(sizeof(SQLLEN) * rows);
            if (!cols[c].values || !cols[c].lengths) {
                fprintf(stderr, "raw_block_fetch: out of memory\n");
                return 2;
            }
            check(SQLBindCol(st, (SQLUSMALLINT)(c + 1), cols[c].ctype, cols[c].values, cols[c].width, cols[c].lengths),
                  SQL_HANDLE_STMT, st, "SQLBindCol");
        }
    }

    unsigned long long written = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, st, "SQLFetch");
        for (SQLULEN r = 0; r < fetched && !fetch_only; ++r) {
            for (SQLSMALLINT c = 0; c < ncols; ++c) {
                const char* value;
                SQLLEN len;
                if (rowwise) {
                    const char* row = block + (SQLLEN)r * row_size;
                    value = row + cols[c].offset;
                    memcpy(&len, row + cols[c].ind_offset, sizeof len);
                } else {
                    value = cols[c].values + (SQLLEN)r * cols[c].width;
                    len = cols[c].lengths[r];
                }
                put_value(&out, value, len, cols[c].width, c == 0, cols[c].name);
            }
            out_put(&out, "\r\n", 2);
        }
        written += fetched;
    }
    out_flush(&out);
    if (close(out.fd) != 0) {
        fprintf(stderr, "raw_block_fetch: close %s: %s\n", out.path, strerror(errno));
        return 2;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    disconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (counted >= 0 && (unsigned long long)counted != written) {
        fprintf(stderr, "raw_block_fetch: counted %lld rows but wrote %llu\n", counted, written);
        return 3;
    }
    printf("%llu\n", written);
    return 0;
}
