// Reads a script-made workbook (1,000,000 rows x 10 cells: numbers, dates, shared and
// inline strings, booleans), the same columns as an .xls of 65,535 rows (xlwt), and a
// 1,000,000-record XML file through ReadData to an empty
// onSetData; reports records per second and the process's peak RSS. Run one benchmark
// per process (--benchmark_filter) for a peak RSS that belongs to it alone.
//
// The files are made once at $TMPDIR/quillon-bench-<rows>.xlsx / .xml;
// $QUILLON_BENCH_SHEET_ROWS sets the number of rows (default 1000000).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/built_sources.h"
#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "sources/excel/excel_source.h"
#include "sources/xml/xml_source.h"

namespace {

using namespace quillon;

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string BenchFile(const char* kind) {
    const std::string rows = EnvOr("QUILLON_BENCH_SHEET_ROWS", "1000000");
    const std::string path = EnvOr("TMPDIR", "/tmp") + "/quillon-bench-" + rows + "." + kind;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) {
        const std::string command = std::string("/usr/bin/python3 ") + QUILLON_SOURCE_DIR + "/bench/gen_workbook.py " +
                                    kind + " " + path + ".part " + rows + " && mv " + path + ".part " + path;
        if (std::system(command.c_str()) != 0) throw std::runtime_error("could not make " + path);
    }
    return path;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Run(benchmark::State& state, const TReaderConnection& connection) {
    RegisterBuiltSources();
    // Linked into this program rather than loaded as modules.
    RegisterSource(dsExcel, MakeExcelSource);
    RegisterSource(dsXML, MakeXmlSource);
    std::int64_t records = 0;
    const double cpuBefore = CpuSeconds();
    for (auto _ : state) {
        TDataReader reader;
        std::int64_t seen = 0;
        reader.setOnSetData([&seen](const TTrValues&) { ++seen; });
        reader.setConnection(connection);
        reader.ReadData();
        records += seen;
        if (seen == 0) state.SkipWithError("no record was read");
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    // On a shared machine the wall clock stretches with the load; the CPU time does not.
    state.counters["records/cpu_s"] = static_cast<double>(records) / (CpuSeconds() - cpuBefore);
    state.counters["records"] = static_cast<double>(records / state.iterations());
    state.counters["peak_rss_MB"] = PeakRssMb();
}

void BM_XlsxSheet(benchmark::State& state) {
    TReaderConnection c;
    c.ConnectionType = dsExcel;
    c.SourceFile = BenchFile("xlsx");
    c.IsTable = true;
    c.Tables = c.Table = "Data";
    c.ReadAllData = true;
    Run(state, c);
}

void BM_XlsSheet(benchmark::State& state) {
    TReaderConnection c;
    c.ConnectionType = dsExcel;
    c.SourceFile = BenchFile("xls");
    c.IsTable = true;
    c.Tables = c.Table = "Data";
    c.ReadAllData = true;
    Run(state, c);
}

void BM_XmlFile(benchmark::State& state) {
    TReaderConnection c;
    c.ConnectionType = dsXML;
    c.SourceFile = BenchFile("xml");
    c.XMLTableTag = "rows";
    c.XMLRecordTag = "row";
    c.ReadAllData = true;
    Run(state, c);
}

BENCHMARK(BM_XlsxSheet)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_XlsSheet)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_XmlFile)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
