// The JDBC read path against its yardstick: ReadData over a 1,000,000-row, 10-column H2
// file database to an empty onSetData, and the bridge class's own Java loop (its main)
// over the same result with the same rendering and no JNI, run as a child `java`.
// With QUILLON_PG_* set (scripts/test-servers), the same ReadData over a PostgreSQL
// table of as many rows: its peak memory shows whether the fetch size streams.
// Reports records per second and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/built_sources.h"
#include "model/source_kind_ids.h"
#include "reader/data_reader.h"

namespace {

// Default row count, replaced by --rows= in main before PrepareH2 runs. It is part of the database
// file name, so each row count gets its own file.
long gRows = 1000000;
// Folder for the H2 database files and the generated SQL script, replaced by --dir= in main.
std::string gDir = "/tmp/quillon-bench-jdbc";
constexpr const char* kSelect = "select * from BENCH";

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

// With the defaults this gives jdbc:h2:/tmp/quillon-bench-jdbc/bench1000000. H2 stores that
// database in the same path plus .mv.db, which is the file PrepareH2 tests for.
std::string H2Url() {
    return "jdbc:h2:" + gDir + "/bench" + std::to_string(gRows);
}

// A colon-separated class path: the bridge jar built into JDBC_BENCH_JAR_DIR first, then the
// driver jars.
std::string BridgeClassPath() {
    return std::string(JDBC_BENCH_JAR_DIR) + "/quillon_jdbc_bridge.jar:" + JDBC_BENCH_CLASSPATH;
}

// The same ten mixed columns as the ODBC benchmark; made once per row count.
void PrepareH2() {
    std::filesystem::create_directories(gDir);
    const std::string file = gDir + "/bench" + std::to_string(gRows) + ".mv.db";
    // An existing file for this row count is reused as it is, so the slow insert runs only on the
    // first run for each count.
    if (std::filesystem::exists(file)) return;
    const std::string script = gDir + "/bench.sql";
    // SYSTEM_RANGE(1, gRows) yields X from 1 to gRows, and every column is derived from X. For X =
    // 14 this gives BIG 14000042, AMOUNT 3.5, QTY 14, RATIO 2.0, CODE 'k14' and NEG -14.
    std::ofstream(script) << "CREATE TABLE BENCH (ID INTEGER, BIG BIGINT, AMOUNT DOUBLE PRECISION, NAME VARCHAR(20), "
                             "NOTE VARCHAR(40), QTY INTEGER, RATIO DOUBLE PRECISION, CODE VARCHAR(10), "
                             "CREATED TIMESTAMP, NEG INTEGER);\n"
                             "INSERT INTO BENCH SELECT X, X * 1000003, X * 0.25, 'name ' || X, "
                             "'a somewhat longer text value ' || X, MOD(X, 1000), X / 7.0, 'k' || MOD(X, 97), "
                             "TIMESTAMP '2020-01-01 12:34:56.789', -X FROM SYSTEM_RANGE(1, "
                          << gRows << ");\n";
    // JDBC_BENCH_CLASSPATH must be a string literal, because it is joined to "java -cp " at
    // compile time. H2's RunScript tool creates the database file from the script.
    const std::string command = "java -cp " JDBC_BENCH_CLASSPATH " org.h2.tools.RunScript -url " + H2Url() +
                                " -user sa -password bench -script " + script;
    // The exception leaves main before any benchmark runs.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB. It is the peak over the whole
    // process, so it also covers every benchmark that ran earlier.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void ReadThroughQuillon(benchmark::State& state, const std::string& url, const std::string& user,
                        const std::string& password, const std::string& select) {
    quillon::TReaderConnection connection;
    connection.ConnectionType = quillon::dsJDBC;
    connection.Server = url;
    connection.UserName = user;
    connection.Password = password;
    // IsTable false makes the reader run SelectStatement instead of reading tables by name.
    connection.IsTable = false;
    connection.SelectStatement = select;
    connection.ReadAllData = true;
    connection.ReadAllTables = true;
    std::int64_t records = 0;
    for (auto _ : state) {
        // Registration and reader setup happen inside the timed loop, so their cost is part of
        // each iteration's time.
        quillon::RegisterBuiltSources();
        quillon::TDataReader reader;
        reader.setConnection(connection);
        // The callback only keeps the values pointer alive, so the timing measures the read and
        // not any handling of the rows.
        reader.setOnSetData([](const quillon::TTrValues& values) { benchmark::DoNotOptimize(values.data()); });
        reader.setOnWriteToLog([](const std::string& status, const std::string& message) {
            if (status == "Error") std::fprintf(stderr, "%s\n", message.c_str());
        });
        reader.ReadData();
        // Records is text. When it is empty the iteration adds 0, and text that is not a number
        // makes stoll throw.
        records += reader.StatusInfo().Records.empty() ? 0 : std::stoll(reader.StatusInfo().Records);
    }
    // kIsRate divides the total by the elapsed time. For example, 3 iterations of 1,000,000 rows
    // in 6 s give 500,000 records/s.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = PeakMiB();
}

void BM_QuillonReadDataH2(benchmark::State& state) {
    ReadThroughQuillon(state, H2Url(), "sa", "bench", kSelect);
}

// The bridge's main prints "rows=N ... seconds=S": its own time, without the VM start.
void BM_BridgeJavaLoopH2(benchmark::State& state) {
    std::int64_t records = 0;
    for (auto _ : state) {
        // kSelect is wrapped in single quotes so the shell passes the statement as one argument.
        const std::string command =
            "java -cp " + BridgeClassPath() + " quillon.jdbc.JdbcBridge " + H2Url() + " sa bench '" + kSelect + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) throw std::runtime_error("failed: " + command);
        char line[512] = {};
        // Only the first line the child prints is read, and the child's exit status is not
        // checked.
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        ::pclose(pipe);
        long long rows = 0;
        double seconds = 0;
        const char* r = read ? std::strstr(line, "rows=") : nullptr;
        const char* s = read ? std::strstr(line, "seconds=") : nullptr;
        if (r == nullptr || s == nullptr) {
            state.SkipWithError("the bridge's main printed no figures");
            return;
        }
        // The offsets 5 and 8 skip the text "rows=" and "seconds=" to reach the numbers.
        rows = std::atoll(r + 5);
        seconds = std::atof(s + 8);
        records += rows;
        // With UseManualTime this reported time replaces the wall time, so the start of the VM and
        // the process are left out.
        state.SetIterationTime(seconds);
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_QuillonReadDataPostgres(benchmark::State& state) {
    if (Env("QUILLON_PG_PORT").empty()) {
        state.SkipWithError("no PostgreSQL test server (QUILLON_PG_PORT)");
        // The empty loop still walks the state loop, which ends at once after SkipWithError.
        for (auto _ : state) {
        }
        return;
    }
    const std::string url =
        "jdbc:postgresql://" + Env("QUILLON_PG_HOST") + ":" + Env("QUILLON_PG_PORT") + "/" + Env("QUILLON_PG_DATABASE");
    // generate_series yields the same ten derived columns as the H2 script, with no table to
    // prepare on the server.
    ReadThroughQuillon(state, url, Env("QUILLON_PG_USER"), Env("QUILLON_PG_PASSWORD"),
                       "select g, g * 1000003::bigint, g * 0.25::float8, 'name ' || g, "
                       "'a somewhat longer text value ' || g, g % 1000, g / 7.0, 'k' || g % 97, "
                       "TIMESTAMP '2020-01-01 12:34:56.789', -g from generate_series(1, " +
                           std::to_string(gRows) + ") g");
}

// BM_BridgeJavaLoopH2 is registered first, but its java child does not count toward this process's
// ru_maxrss.
BENCHMARK(BM_BridgeJavaLoopH2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_QuillonReadDataH2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// BM_QuillonReadDataPostgres runs after the H2 read, so its peak_MiB is at least the H2 read's
// peak. A lower streaming peak cannot show here unless it runs on its own.
BENCHMARK(BM_QuillonReadDataPostgres)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // The --rows= and --dir= flags are consumed here and kept out of args, so the benchmark
        // library never sees them.
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            gRows = std::atol(argv[i] + 7);
        else if (std::strncmp(argv[i], "--dir=", 6) == 0)
            gDir = argv[i] + 6;
        else
            args.push_back(argv[i]);
    }
    // The bridge jar of this build, the drivers on the class path.
    ::setenv("QUILLON_DATA_DIR", JDBC_BENCH_JAR_DIR, 1);
    ::setenv("QUILLON_JDBC_CLASSPATH", JDBC_BENCH_CLASSPATH, 1);
    // PrepareH2 comes after the flags are parsed, because the file name depends on gRows and gDir.
    PrepareH2();
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
