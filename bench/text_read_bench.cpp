// Reads a large 10-column delimited file through ReadData to an empty onSetData and
// reports bytes and records per second and the peak memory, beside `wc -l` and
// `cut -d, -f1` on the same file in the same run.
//
// The file is made once (deterministic content) at $QUILLON_BENCH_TEXT_FILE, else
// $TMPDIR/quillon-bench-text.csv, with $QUILLON_BENCH_TEXT_MB mebibytes (default 1024).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/built_sources.h"
#include "model/source_kind_ids.h"
#include "reader/data_reader.h"

namespace {

using namespace quillon;

// An unset variable and one set to the empty text both give the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// Size in bytes, or -1 when stat fails, as for a missing file.
std::int64_t FileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct TBenchFile {
    std::string path;
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
};

// The 24-character buffer holds the 20 digits of the largest 64-bit value, so to_chars always
// fits.
void AppendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Lines like: 42,17,3141.59,12.50,name-42,2024-01-02 03:04:05,True,ABCDEFGH,"text, with comma",x
const TBenchFile& BenchFile() {
    // Made on the first call and kept for the process, so the file is checked or written once per
    // run.
    static TBenchFile file = [] {
        TBenchFile f;
        f.path = EnvOr("QUILLON_BENCH_TEXT_FILE", EnvOr("TMPDIR", "/tmp") + "/quillon-bench-text.csv");
        // Mebibytes to bytes: the default 1024 gives 1,073,741,824; stoll throws on text that is
        // not a number.
        const std::int64_t target = std::stoll(EnvOr("QUILLON_BENCH_TEXT_MB", "1024")) << 20;
        const std::string countPath = f.path + ".lines";
        // A file of at least the target size is reused only when its line count is stored beside
        // it.
        if (FileBytes(f.path) >= target && FileBytes(countPath) > 0) {
            std::FILE* in = std::fopen(countPath.c_str(), "r");
            long long n = 0;
            if (in != nullptr && std::fscanf(in, "%lld", &n) == 1) {
                std::fclose(in);
                f.bytes = FileBytes(f.path);
                f.lines = n;
                return f;
            }
            // The count file held no number: fall through and write the data again.
            if (in != nullptr) std::fclose(in);
        }
        std::FILE* out = std::fopen(f.path.c_str(), "wb");
        if (out == nullptr) throw std::runtime_error("cannot create " + f.path);
        std::string chunk;
        std::uint64_t state = 88172645463325252ull;
        while (f.bytes < target) {
            chunk.clear();
            // Whole lines are added until the chunk passes 1 MiB, so the file ends at or just past
            // the target.
            while (chunk.size() < (1u << 20)) {
                // A shift-and-xor step from a fixed start, so every run writes the same content;
                // the fields below take different bits of one state.
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                const std::uint64_t id = static_cast<std::uint64_t>(f.lines) + 1;
                AppendNumber(chunk, id);
                chunk += ',';
                AppendNumber(chunk, state % 100000);
                chunk += ',';
                AppendNumber(chunk, state % 1000000);
                chunk += '.';
                AppendNumber(chunk, state % 100);
                chunk += ',';
                AppendNumber(chunk, (state >> 20) % 10000);
                chunk += ".50,name-";
                AppendNumber(chunk, id);
                chunk += ",2024-01-02 03:04:05,";
                chunk += (state & 1) ? "True" : "False";
                chunk += ",ABCDEFGH,";
                chunk += (state & 8) ? "\"text, with a comma\"" : "plain text value";
                chunk += ',';
                // The last column is empty unless bit 16 is set, which gives empty trailing
                // fields.
                if (state & 16) AppendNumber(chunk, state >> 40);
                // wc -l counts the LF of each CRLF, so its count equals f.lines.
                chunk += "\r\n";
                ++f.lines;
            }
            std::fwrite(chunk.data(), 1, chunk.size(), out);
            f.bytes += static_cast<std::int64_t>(chunk.size());
        }
        std::fclose(out);
        if (std::FILE* count = std::fopen(countPath.c_str(), "w")) {
            std::fprintf(count, "%lld\n", static_cast<long long>(f.lines));
            std::fclose(count);
        }
        return f;
    }();
    return file;
}

double PeakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux; dividing by 1024 gives MiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void ReadTextSource(benchmark::State& state, const char* quote) {
    // Called before the timed loop, so making the file is not measured.
    const TBenchFile& file = BenchFile();
    std::int64_t records = 0;
    for (auto _ : state) {
        // Registering sources and setting up the reader happen inside the timed loop and count in
        // the read time.
        RegisterBuiltSources();
        TDataReader reader;
        TReaderConnection c;
        c.ConnectionType = dsText;
        c.SourceFile = file.path;
        c.Delimited = true;
        c.Delimiter = ",";
        c.Quote = quote;
        c.ReadAllData = true;
        c.ReadAllTables = true;
        reader.setConnection(c);
        TFieldMaps fields;
        // Ten source fields, f1 to f10, one per generated column.
        for (int i = 1; i <= 10; ++i) fields.push_back({"f" + std::to_string(i), 0, 0, "", true});
        reader.setSourceFields(fields);
        // Reset on each pass, so the check below uses the last pass's count.
        records = 0;
        reader.setOnSetData([&records](const TTrValues&) { ++records; });
        reader.ReadData();
    }
    // Each line must give one record; otherwise the run is reported as an error, not a rate.
    if (records != file.lines) state.SkipWithError("record count differs from the line count");
    state.SetBytesProcessed(state.iterations() * file.bytes);
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void RunCommand(benchmark::State& state, const std::string& command) {
    const TBenchFile& file = BenchFile();
    // A nonzero shell status marks the benchmark failed.
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    state.SetBytesProcessed(state.iterations() * file.bytes);
    state.SetItemsProcessed(state.iterations() * file.lines);
}

void TextSourceQuoted(benchmark::State& state) {
    ReadTextSource(state, "\"");
}
void TextSourcePlain(benchmark::State& state) {
    ReadTextSource(state, "");
}
void WcLines(benchmark::State& state) {
    RunCommand(state, "wc -l '" + BenchFile().path + "' > /dev/null");
}
void CutFirstField(benchmark::State& state) {
    RunCommand(state, "cut -d, -f1 '" + BenchFile().path + "' > /dev/null");
}

// One pass each, on the wall clock, since wc and cut run in child processes whose CPU time the
// process's own CPU clock does not include.
BENCHMARK(TextSourceQuoted)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(TextSourcePlain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(WcLines)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(CutFirstField)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
