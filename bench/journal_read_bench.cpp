// Reads a 500,000-entry journal newest first through ReadData (KIND=EventLog) to an empty
// onSetData, and reports records per second, the peak memory (most of it the journal
// files libsystemd maps), the heap in use at the 1000th record, at its largest and after
// the read, the largest part of the journal files mapped at once, and
// the C++ allocations per record after the 1000th; beside it, libsystemd alone stepping
// back over the same entries and fetching the fields the source reads.
//
// The journal is made once with systemd-journal-remote (it rotates into several files,
// which the folder read merges) in $QUILLON_BENCH_JOURNAL_DIR, else
// $TMPDIR/quillon-bench-journal, with $QUILLON_BENCH_JOURNAL_ENTRIES entries (500000).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <systemd/sd-journal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "app/built_sources.h"
#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "sources/journal/event_log_source.h"
#include "tests/sources/journal/journal_test_files.h"

namespace {

std::atomic<std::uint64_t> gAllocations{0};

}  // namespace

// Counts every C++ allocation of the program, to show the read allocates nothing per record.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace quillon;
namespace fs = std::filesystem;

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

struct TBenchJournal {
    std::string folder;
    std::int64_t entries = 0;
};

// Entries shaped like a busy system's: a dozen fields each, a few programs and hosts.
const TBenchJournal& BenchJournal() {
    static TBenchJournal journal = [] {
        TBenchJournal j;
        j.folder = EnvOr("QUILLON_BENCH_JOURNAL_DIR", EnvOr("TMPDIR", "/tmp") + "/quillon-bench-journal");
        j.entries = std::stoll(EnvOr("QUILLON_BENCH_JOURNAL_ENTRIES", "500000"));
        const std::string done = j.folder + "/entries.txt";
        if (std::ifstream in(done); in) {
            std::int64_t n = 0;
            if (in >> n && n == j.entries) return j;
        }
        fs::remove_all(j.folder);
        fs::create_directories(j.folder);
        static const char* const programs[] = {"sshd", "cron", "kernel", "systemd", "nginx"};
        const std::string path = j.folder + "/system.journal";
        std::string exportText;
        for (std::int64_t i = 0; i < j.entries; ++i) {
            const char* program = programs[i % 5];
            test::TJournalEntry entry;
            entry.Time = 1700000000000000ULL + static_cast<std::uint64_t>(i) * 1731;
            entry.Fields = {{"_HOSTNAME", "host" + std::to_string(i % 3)},
                            {"_TRANSPORT", "journal"},
                            {"_UID", i % 4 == 0 ? "0" : "1000"},
                            {"_GID", "1000"},
                            {"_PID", std::to_string(1000 + i % 5000)},
                            {"_COMM", program},
                            {"_EXE", std::string("/usr/sbin/") + program},
                            {"_CMDLINE", std::string("/usr/sbin/") + program + " -D --port 22"},
                            {"_SYSTEMD_UNIT", std::string(program) + ".service"},
                            {"SYSLOG_IDENTIFIER", program},
                            {"SYSLOG_FACILITY", std::to_string(i % 24)},
                            {"PRIORITY", std::to_string(i % 8)},
                            {"MESSAGE", "Accepted publickey for user" + std::to_string(i % 97) + " from 10.0.0." +
                                            std::to_string(i % 250) + " port " + std::to_string(40000 + i % 20000) +
                                            " ssh2: ED25519 SHA256:abcdefghijklmnopqrstuvwxyz"}};
            if (i % 10 == 0) entry.Fields.push_back({"MESSAGE_ID", "8d45620c1a4348dbb17410da57c60c66"});
            test::AppendExportEntry(exportText, entry);
            if (exportText.size() > (64u << 20) || i + 1 == j.entries) {
                test::WriteJournalExport(path, exportText);
                exportText.clear();
            }
        }
        std::ofstream(done) << j.entries << "\n";
        return j;
    }();
    return journal;
}

double PeakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A line of /proc/self/status in MiB: "RssAnon:" is the heap and other private memory,
// "RssFile:" the pages of mapped files (libsystemd maps the journal files).
double StatusMiB(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == name) {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

void EventLogSource(benchmark::State& state) {
    const TBenchJournal& journal = BenchJournal();
    std::int64_t records = 0;
    std::uint64_t allocations = 0;
    std::uint64_t sampling = 0;
    double heapBefore = 0, heapMax = 0, mappedMax = 0;
    for (auto _ : state) {
        RegisterBuiltSources();
        RegisterSource(dsEventLog, MakeEventLogSource);  // linked here, not loaded
        TDataReader reader;
        TReaderConnection c;
        c.ConnectionType = dsEventLog;
        c.Directory = journal.folder;
        c.ReadAllData = true;
        reader.setConnection(c);
        records = 0;
        // Allocations from the 1000th record on: the read is warm by then.
        reader.setOnSetData([&](const TTrValues&) {
            if (++records == 1000) {
                allocations = gAllocations.load();
                heapBefore = StatusMiB("RssAnon:");
            }
            if (records % 50000 == 0) {
                const std::uint64_t before = gAllocations.load();
                heapMax = std::max(heapMax, StatusMiB("RssAnon:"));
                mappedMax = std::max(mappedMax, StatusMiB("RssFile:"));
                sampling += gAllocations.load() - before;  // the benchmark's own, not the read's
            }
        });
        reader.ReadData();
        if (records > 1000) allocations = gAllocations.load() - allocations - sampling;
    }
    if (records != journal.entries) state.SkipWithError("the record count differs from the entries written");
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["heap_at_1000_MiB"] = heapBefore;
    state.counters["heap_max_MiB"] = heapMax;
    state.counters["heap_after_MiB"] = StatusMiB("RssAnon:");
    state.counters["mapped_max_MiB"] = mappedMax;
    state.counters["allocs_per_record"] =
        records > 1000 ? static_cast<double>(allocations) / static_cast<double>(records - 1000) : 0;
}

// libsystemd on its own: step back over every entry and fetch what the source fetches.
void LibsystemdStepAndFetch(benchmark::State& state) {
    const TBenchJournal& journal = BenchJournal();
    static const char* const fields[] = {"MESSAGE_ID", "_TRANSPORT", "PRIORITY",        "SYSLOG_IDENTIFIER",
                                         "_HOSTNAME",  "_UID",       "SYSLOG_FACILITY", "MESSAGE"};
    std::int64_t entries = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        sd_journal* j = nullptr;
        if (sd_journal_open_directory(&j, journal.folder.c_str(), 0) < 0) {
            state.SkipWithError("cannot open the journal folder");
            return;
        }
        sd_journal_set_data_threshold(j, 0);
        entries = 0;
        sd_journal_seek_tail(j);
        while (sd_journal_previous(j) > 0) {
            for (const char* field : fields) {
                const void* data = nullptr;
                std::size_t length = 0;
                if (sd_journal_get_data(j, field, &data, &length) >= 0) bytes += length;
            }
            std::uint64_t usec = 0;
            sd_journal_get_realtime_usec(j, &usec);
            char* cursor = nullptr;
            if (sd_journal_get_cursor(j, &cursor) >= 0) std::free(cursor);
            ++entries;
        }
        sd_journal_close(j);
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * entries);
}

BENCHMARK(EventLogSource)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(LibsystemdStepAndFetch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
