// Round trip of a QVD and a QVX file of 8 fields: write N records, read them back through
// the reader's QVX and QVD sources. Each step runs in its own child process so its peak
// resident memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/built_sources.h"
#include "model/source_kind_ids.h"
#include "qlik/qvd_file.h"
#include "qlik/qvx_file.h"
#include "reader/data_reader.h"

using namespace quillon;

namespace {

// Field count; kNames and kTypes are parallel arrays of this length, so entry i of each describes
// the same column.
constexpr int kFields = 8;
const char* const kNames[kFields] = {"ID", "Name", "City", "Amount", "Date", "Flag", "Code", "Note"};
// Only Amount (index 3) is dftFloat and only Date (index 4) is dftDate; WriteQvx relies on these
// two positions.
const THpxFieldType kTypes[kFields] = {dftString, dftString, dftString, dftFloat,
                                       dftDate,   dftString, dftString, dftString};
// RecordValues indexes this with r % 8, so it must keep eight entries; all but Lisboa hold
// non-ASCII characters.
const char* const kCities[] = {"Zürich", "Genève", "København", "Москва", "東京", "Lisboa", "São Paulo", "Kraków"};

// Field values of record r: a unique key, 1000 names, 8 cities, 100,000 amounts, 3,650
// dates, 2 flags, 256 codes and one repeated note.
void RecordValues(std::int64_t r, std::string (&text)[kFields], double& amount, double& date) {
    // The only value unique to each record: r = 42 gives "K42".
    text[0] = "K" + std::to_string(r);
    text[1] = "Name " + std::to_string(r % 1000) + " Ærø";
    text[2] = kCities[r % 8];
    // Ranges from 0.00 to 999.99: r = 123456 gives 23456 / 100 = 234.56.
    amount = static_cast<double>(r % 100000) / 100.0;
    // std::to_string prints six decimals, so 234.56 becomes "234.560000".
    text[3] = std::to_string(amount);
    // Runs from 40909 to 44558, then wraps: r = 3650 gives 40909 again.
    date = 40909.0 + static_cast<double>(r % 3650);
    text[4] = std::to_string(date);
    text[5] = (r % 2) != 0 ? "Y" : "N";
    text[6] = "C" + std::to_string(r % 256);
    text[7] = "imported";
}

// Field names and types must be set before StartWriting; every value, Amount and Date included, is
// passed as text.
void WriteQvd(const std::string& path, std::int64_t n) {
    TQvdFile out;
    out.setFileName(path);
    out.TableName = "Bench";
    out.setNumberOfFields(kFields);
    for (int i = 0; i < kFields; ++i) {
        out.Fields[static_cast<std::size_t>(i)].FieldName = kNames[i];
        out.Fields[static_cast<std::size_t>(i)].ValFieldType = kTypes[i];
    }
    out.StartWriting();
    std::string text[kFields];
    double amount = 0, date = 0;
    for (std::int64_t r = 0; r < n; ++r) {
        RecordValues(r, text, amount, date);
        for (int i = 0; i < kFields; ++i) out.AssignFieldValue(i, std::string_view(text[i]));
    }
    // Assigned only once all records are in, and before FinishWriting.
    out.NoOfRecords = n;
    out.FinishWriting();
}

// Unlike WriteQvd, Amount and Date go in as doubles, and each record is closed with WriteRecord.
void WriteQvx(const std::string& path, std::int64_t n) {
    TQVXFile out;
    out.FileName = path;
    out.TableName = "Bench";
    out.setNumberOfFields(kFields);
    for (int i = 0; i < kFields; ++i) {
        out.Fields[static_cast<std::size_t>(i)].FieldName = kNames[i];
        out.Fields[static_cast<std::size_t>(i)].ValFieldType = kTypes[i];
    }
    // Set before WriteHeader, the same order as the field setup.
    out.setDualType(true);
    out.WriteHeader();
    std::string text[kFields];
    double amount = 0, date = 0;
    for (std::int64_t r = 0; r < n; ++r) {
        RecordValues(r, text, amount, date);
        for (int i = 0; i < kFields; ++i) {
            if (i == 3)
                out.AssignFieldValue(i, amount);
            else if (i == 4)
                out.AssignFieldValue(i, date);
            else
                out.AssignFieldValue(i, text[i]);
        }
        out.WriteRecord();
    }
    out.FinishWriting();
}

// Reads through the reader and the kind's source; returns the records delivered.
std::int64_t ReadBack(TDataSourceType kind, const std::string& path) {
    // Called inside the child process, so each read step registers the sources itself; the parent
    // never does.
    RegisterBuiltSources();
    TDataReader reader;
    std::int64_t records = 0;
    std::size_t bytes = 0;
    // records counts deliveries; bytes sums text lengths only to notice a read whose values were
    // all empty.
    reader.setOnSetData([&](const TTrValues& values) {
        ++records;
        for (const TTrValue& v : values) bytes += v.StrValue.size();
    });
    // Only messages logged as "Error" are printed.
    reader.setOnWriteToLog([](const std::string& s, const std::string& m) {
        if (s == "Error") std::fprintf(stderr, "%s\n", m.c_str());
    });
    TReaderConnection c;
    c.ConnectionType = kind;
    c.SourceFile = path;
    c.ReadAllData = true;
    c.ReadAllTables = true;
    reader.setConnection(c);
    reader.ReadData();
    // Only a warning; pass or fail still depends on the returned record count.
    if (bytes == 0) std::fprintf(stderr, "no values read\n");
    return records;
}

// Runs one step in a child process; prints its rate and peak resident memory.
void Step(const char* name, std::int64_t n, const std::function<std::int64_t()>& body) {
    // Taken before the fork, so wall time includes process creation and the wait.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::int64_t done = body();
        // Exit status 0 only when the body returned exactly n. _Exit skips stdio flushing, so
        // output buffered before the fork is not written twice.
        std::_Exit(done == n ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // The child's user and system times come from wait4, so the parent's own work is not counted.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // CPU time as well: on a shared machine the wall-clock rate says more about the load.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // ru_maxrss counts kilobytes on Linux, hence / 1024 for MiB. FAILED is appended when the child
    // crashed or returned a count other than n.
    std::printf(
        "%-10s %9lld records  wall %6.2f s %11.0f records/s  cpu %6.2f s %11.0f records/s  peak RSS %6.1f MiB%s\n",
        name, static_cast<long long>(n), seconds, static_cast<double>(n) / seconds, cpu, static_cast<double>(n) / cpu,
        static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  FAILED");
    // Flushed before the next fork so the next child inherits an empty buffer.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Record count from the first argument, 1,000,000 if none is given.
    const std::int64_t n = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    const std::string qvd = dir + "/bench_qlik_roundtrip.qvd";
    const std::string qvx = dir + "/bench_qlik_roundtrip.qvx";
    // Empties stdout before the first fork.
    std::fflush(stdout);
    Step("QVD write", n, [&] {
        WriteQvd(qvd, n);
        return n;
    });
    // Each read step reads the file its preceding write step left, so this order must be kept.
    Step("QVD read", n, [&] { return ReadBack(dsQVD, qvd); });
    Step("QVX write", n, [&] {
        WriteQvx(qvx, n);
        return n;
    });
    Step("QVX read", n, [&] { return ReadBack(dsQVX, qvx); });
    std::printf("file sizes: QVD %.1f MiB, QVX %.1f MiB\n",
                static_cast<double>(std::filesystem::file_size(qvd)) / 1048576.0,
                static_cast<double>(std::filesystem::file_size(qvx)) / 1048576.0);
    // Both files are removed only after their sizes are printed.
    std::filesystem::remove(qvd);
    std::filesystem::remove(qvx);
    return 0;
}
