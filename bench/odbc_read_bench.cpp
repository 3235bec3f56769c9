// The ODBC read path against its floor: ReadData over a 1,000,000-row, 10-column SQLite
// table to an empty onSetData, and a minimal C loop that block-fetches the same table
// with the same bindings (500 rows per SQLFetch) and converts nothing. Reports records
// per second and the process's peak memory after each.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/built_sources.h"
#include "model/source_kind_ids.h"
#include "odbc/odbc_library.h"
#include "reader/data_reader.h"

namespace {

// PrepareTable compares count(*) with this value to decide whether to rebuild the table. It is set
// by --rows=.
long gRows = 1000000;
// SQLite database file, replaced by --db= in main.
std::string gDatabase = "/tmp/quillon-bench-odbc.db";

std::string DriverPath() {
    // Returns the first readable driver among the multiarch folders. If none is found, it falls
    // back to the bare file name.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/"}) {
        const std::string path = std::string(dir) + "libsqlite3odbc.so";
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return "libsqlite3odbc.so";
}

// StepAPI=1: the SQLite driver steps through the result instead of loading it whole.
std::string ConnectionString() {
    // With the defaults and the x86_64 driver present this gives
    // DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=/tmp/quillon-bench-odbc.db;StepAPI=1.
    return "DRIVER=" + DriverPath() + ";Database=" + gDatabase + ";StepAPI=1";
}

// Owns one ODBC environment and connection for its lifetime. It connects in the constructor,
// throws if that fails, and disconnects in the destructor.
struct TRawConnection {
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    TRawConnection() {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env);
        // ODBC requires the version attribute on the environment before a connection handle can be
        // allocated from it.
        SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc);
        std::string text = ConnectionString();
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        // NOPROMPT with no window handle means connecting never asks for input. The completed
        // connection string written to out is not used.
        if (!SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out,
                                            sizeof out, &outLength, SQL_DRIVER_NOPROMPT)))
            throw std::runtime_error("cannot connect: " + text);
    }
    ~TRawConnection() {
        // Teardown goes in ODBC's required order: disconnect, then free the connection, then free
        // the environment.
        SQLDisconnect(Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    void Exec(const std::string& sql) const {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt);
        const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        // The statement is freed before rc is checked, so a throw leaves no statement handle
        // behind.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        // SQL_NO_DATA, which a statement that touches no rows may return, counts as success.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw std::runtime_error("failed: " + sql);
    }
};

// Makes the table once; a database file from an earlier run with as many rows is kept.
void PrepareTable() {
    TRawConnection c;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, c.Dbc, &stmt);
    // count stays -1 when the query fails, for example when the table does not exist yet. Then it
    // cannot match gRows, and the table is built.
    SQLBIGINT count = -1;
    SQLLEN indicator = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("select count(*) from bench")),
                                    SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(stmt)))
        SQLGetData(stmt, 1, SQL_C_SBIGINT, &count, 0, &indicator);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (count == gRows) return;
    // Dropping first replaces a table left by a run with a different row count.
    c.Exec("drop table if exists bench");
    c.Exec(
        "create table bench (id integer, big bigint, amount double, name varchar(20), note varchar(40), "
        "qty integer, ratio double, code varchar(10), created timestamp, neg integer)");
    // The recursive CTE counts x from 1 to gRows. For x = 14 the columns are 14000042, 3.5, 'name
    // 14', qty 14, ratio 2.0, 'k14' and -14.
    c.Exec(
        "insert into bench select x, x * 1000003, x * 0.25, 'name ' || x, 'a somewhat longer text value ' || x, "
        "x % 1000, x / 7.0, 'k' || (x % 97), '2020-01-01 12:34:56.789', -x from (with recursive c(x) as "
        "(select 1 union all select x + 1 from c where x < " +
        std::to_string(gRows) + ") select x from c)");
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_QuillonReadData(benchmark::State& state) {
    quillon::TReaderConnection connection;
    connection.ConnectionType = quillon::dsODBC;
    connection.Server = ConnectionString();
    // IsTable with Tables = "bench" makes the reader read the table by name rather than run a
    // statement.
    connection.IsTable = true;
    connection.Tables = "bench";
    connection.ReadAllData = true;
    connection.ReadAllTables = true;
    std::int64_t records = 0;
    for (auto _ : state) {
        quillon::RegisterBuiltSources();
        quillon::TDataReader reader;
        reader.setConnection(connection);
        reader.setOnSetData([](const quillon::TTrValues& values) { benchmark::DoNotOptimize(values.data()); });
        reader.setOnWriteToLog([](const std::string& status, const std::string& message) {
            if (status == "Error") std::fprintf(stderr, "%s\n", message.c_str());
        });
        reader.ReadData();
        // Records is text. Empty adds 0, and text that is not a number makes stoll throw.
        records += reader.StatusInfo().Records.empty() ? 0 : std::stoll(reader.StatusInfo().Records);
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = PeakMiB();
}

// The same columns bound as the reader binds them (row-wise, 500 rows per fetch).
void BM_RawBlockFetch(benchmark::State& state) {
    // One bound row. Each value is followed by its length/indicator, and the character buffers
    // pass their full sizeof as the buffer length.
    struct TRow {
        SQLINTEGER id;
        SQLLEN idInd;
        SQLBIGINT big;
        SQLLEN bigInd;
        SQLDOUBLE amount;
        SQLLEN amountInd;
        SQLCHAR name[88];
        SQLLEN nameInd;
        SQLCHAR note[168];
        SQLLEN noteInd;
        SQLINTEGER qty;
        SQLLEN qtyInd;
        SQLDOUBLE ratio;
        SQLLEN ratioInd;
        SQLCHAR code[48];
        SQLLEN codeInd;
        SQL_TIMESTAMP_STRUCT created;
        SQLLEN createdInd;
        SQLINTEGER neg;
        SQLLEN negInd;
    };
    constexpr SQLULEN kRowsPerFetch = 500;
    // The 500-row buffer is allocated once, outside the timed loop, and reused by every fetch.
    std::vector<TRow> rows(kRowsPerFetch);
    std::int64_t records = 0;
    for (auto _ : state) {
        // A fresh connection each iteration puts connecting and executing inside the timed loop.
        TRawConnection c;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, c.Dbc, &stmt);
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("select * from bench")), SQL_NTS);
        SQLULEN fetched = 0;
        // A bind type of sizeof(TRow) selects row-wise binding. Row i's value lands at the bound
        // address plus i * sizeof(TRow), so binding rows[0] covers all 500 rows.
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(TRow)), 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowsPerFetch), 0);
        // fetched receives the row count of each block. The last block may be short: 1,000,001
        // rows give 2,000 full blocks and then one of 1 row.
        SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        TRow& r = rows[0];
        SQLBindCol(stmt, 1, SQL_C_LONG, &r.id, 4, &r.idInd);
        SQLBindCol(stmt, 2, SQL_C_SBIGINT, &r.big, 8, &r.bigInd);
        SQLBindCol(stmt, 3, SQL_C_DOUBLE, &r.amount, 8, &r.amountInd);
        SQLBindCol(stmt, 4, SQL_C_CHAR, r.name, sizeof r.name, &r.nameInd);
        SQLBindCol(stmt, 5, SQL_C_CHAR, r.note, sizeof r.note, &r.noteInd);
        SQLBindCol(stmt, 6, SQL_C_LONG, &r.qty, 4, &r.qtyInd);
        SQLBindCol(stmt, 7, SQL_C_DOUBLE, &r.ratio, 8, &r.ratioInd);
        SQLBindCol(stmt, 8, SQL_C_CHAR, r.code, sizeof r.code, &r.codeInd);
        SQLBindCol(stmt, 9, SQL_C_TYPE_TIMESTAMP, &r.created, sizeof r.created, &r.createdInd);
        SQLBindCol(stmt, 10, SQL_C_LONG, &r.neg, 4, &r.negInd);
        // The loop stops at SQL_NO_DATA or an error. SQL_SUCCEEDED also accepts SUCCESS_WITH_INFO,
        // such as truncated text.
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            records += static_cast<std::int64_t>(fetched);
            benchmark::DoNotOptimize(rows.data());
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    // The total over all iterations divided by elapsed time gives records per second.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = PeakMiB();
}

// The raw loop is registered first, so its peak_MiB is its own. The reader's peak_MiB that follows
// is at least as large, since ru_maxrss only grows.
BENCHMARK(BM_RawBlockFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_QuillonReadData)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            gRows = std::atol(argv[i] + 7);
        else if (std::strncmp(argv[i], "--db=", 5) == 0)
            gDatabase = argv[i] + 5;
        else
            args.push_back(argv[i]);
    }
    std::string error;
    // The ODBC calls in PrepareTable come after this check. On failure the message it fills is
    // printed, and the program exits with 1 before any benchmark runs.
    if (!quillon::EnsureOdbcLoaded(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // PrepareTable throws if connecting or a statement fails, which ends the program before
    // benchmarking.
    PrepareTable();
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
