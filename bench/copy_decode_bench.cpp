// COPY rows of the bench table (10 columns: integer, integer, double, numeric(12,2),
// varchar, varchar, timestamp, boolean, char(8), varchar with ~10 % NULLs) decoded and
// converted into one reused record, as the native PostgreSQL source does per row.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sources/native/copy_row_values.h"
#include "sources/native/pg_types.h"

namespace {

// Filled by main from --copy-data=FILE before any benchmark runs; when it is empty the benchmark
// makes its own rows.
std::string gCopyData;

// The OIDs of the bench table's columns.
constexpr unsigned kBenchColumns[] = {23, 23, 701, 1700, 1043, 1043, 1114, 16, 1042, 1043};

// Example for i = 10: 10,79190,7.310000,10.20,Name 10,"C-10, x",2024-02-11 12:34:56.110,f,TAG10,
// with an empty last field, as every tenth row has.
std::string MadeUpRows(int count) {
    std::string data;
    for (int i = 1; i <= count; ++i) {
        data += std::to_string(i) + "," + std::to_string(i * 7919 % 100000) + "," + std::to_string(i * 0.731) + "," +
                std::to_string(i % 100000) + "." + std::to_string(i % 90 + 10) + ",Name " + std::to_string(i) +
                ",\"C-" + std::to_string(i % 977) + ", x\",2024-0" + std::to_string(i % 9 + 1) + "-1" +
                std::to_string(i % 9) + " 12:34:56." + std::to_string(i % 900 + 100) + "," + (i % 2 ? "t" : "f") +
                ",TAG" + std::to_string(i % 10000) +
                (i % 10 == 0 ? std::string(",\n") : ",note text for row " + std::to_string(i) + "\n");
    }
    return data;
}

// COPY hands out one row per message: split the data at the line feeds outside quotes.
std::vector<std::string_view> SplitRows(const std::string& data) {
    // Each view keeps its trailing line feed and points into data, which must outlive the views;
    // bytes after the last line feed are dropped.
    std::vector<std::string_view> rows;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '"') quoted = !quoted;
        if (data[i] == '\n' && !quoted) {
            rows.emplace_back(data.data() + start, i + 1 - start);
            start = i + 1;
        }
    }
    return rows;
}

void BM_CopyRowsIntoRecords(benchmark::State& state) {
    // The static locals build the rows once, outside the timed loop, and keep them for later runs
    // of the benchmark.
    static const std::string data = gCopyData.empty() ? MadeUpRows(200000) : gCopyData;
    static const std::vector<std::string_view> rows = SplitRows(data);
    std::vector<quillon::TValueConverter> converters;
    for (unsigned oid : kBenchColumns) converters.push_back(quillon::PgValueConverter(oid));
    quillon::TCopyRowDecoder decoder;
    decoder.setFieldCount(converters.size());
    // One record is reused for every row, as the source does, so the timing includes no per-row
    // allocation of the record.
    quillon::TTrValues record(converters.size());
    std::int64_t done = 0;
    for (auto _ : state) {
        for (std::string_view row : rows) quillon::CopyRowToRecord(decoder, converters, row, record);
        // Keeps the compiler from dropping the conversions whose only result is record.
        benchmark::DoNotOptimize(record.data());
        done += static_cast<std::int64_t>(rows.size());
    }
    state.SetItemsProcessed(done);
    // Bytes per second count the whole COPY text once per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(data.size()) * state.iterations());
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyRowsIntoRecords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--copy-data=", 12) == 0) {
            std::ifstream in(argv[i] + 12, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            gCopyData = text.str();
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
