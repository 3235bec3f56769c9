// The parallel export of one table: planning, the readers of the parts on their threads,
// and the writing of their records in the order of the parts.
#include "app/parallel_export.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "app/cancel_signal.h"
#include "app/record_blocks.h"
#include "reader/data_reader.h"
#include "reader/reader_clock.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/source_kinds.h"

namespace quillon {

TExportParts::TExportParts() = default;
TExportParts::~TExportParts() {
    Release();
}
TExportParts::TExportParts(TExportParts&&) noexcept = default;
TExportParts& TExportParts::operator=(TExportParts&&) noexcept = default;

void TExportParts::Release() {
    Hold.reset();
    if (Planner) {
        Planner->Close();
        Planner.reset();
    }
}

std::string PartFileName(const std::string& pattern, std::size_t index) {
    std::string name = pattern;
    const std::string number = std::to_string(index + 1);
    for (std::size_t at = name.find(kPartPlaceholder); at != std::string::npos;
         at = name.find(kPartPlaceholder, at + number.size()))
        name.replace(at, kPartPlaceholder.size(), number);
    return name;
}

std::string PartName(std::size_t index, std::size_t count, const std::string& predicate) {
    std::string name = "part " + std::to_string(index + 1) + " of " + std::to_string(count);
    if (!predicate.empty()) name += " (" + predicate + ")";
    return name;
}

int PlanExportParts(const TExportSettings& settings, TDataReader& reader, const TPartLog& log, TExportParts& parts,
                    std::string& error) {
    const TPartSettings& wanted = settings.Parts;
    const TReaderConnection& c = reader.Connection();
    TPartRequest request;
    request.Parts = wanted.Partitions.empty() ? wanted.Count : static_cast<int>(wanted.Partitions.size());
    request.SplitColumn = wanted.SplitBy;
    request.SnapshotWanted = wanted.Snapshot;
    request.Partitions = wanted.Partitions;
    if (c.IsTable) request.Table = c.Table;

    bool failed = false;
    reader.setOnWriteToLog([&log, &failed](const std::string& status, const std::string& message) {
        if (status == "Error") failed = true;
        log(status, message);
    });
    std::optional<TPartPlan> plan;
    // The kind's module is loaded here, on this thread, before any part's thread runs.
    if (const TSourceFactory factory = RegisteredSource(c.ConnectionType)) {
        parts.Planner = factory();
        TSourceContext context(reader);
        try {
            plan = parts.Planner->PlanParts(context, request);
        } catch (const TPartRequestError& e) {
            reader.setOnWriteToLog({});
            error = std::string("Error: ") + e.what();
            return 2;
        } catch (const std::exception& e) {
            log("Error", std::string("Could not plan the parts of ") + (c.IsTable ? c.Table : "the SELECT statement") +
                             ": " + e.what());
            failed = true;
        }
    }
    reader.setOnWriteToLog({});
    if (failed) return 1;

    if (plan && !plan->Predicates.empty()) {
        if (!plan->SplitLine.empty()) log("Information", plan->SplitLine);
        for (const std::string& warning : plan->Warnings) log("Warning", warning);
        parts.Predicates = std::move(plan->Predicates);
        parts.Labels = parts.Predicates;
        parts.Snapshot = std::move(plan->Snapshot);
        parts.Hold = std::move(plan->Hold);
        return 0;
    }
    if (!wanted.Partitions.empty()) {
        // The user's conditions as written, each in parentheses so that its own OR stays
        // inside it.
        for (const std::string& predicate : wanted.Partitions) parts.Predicates.push_back("(" + predicate + ")");
        parts.Labels = wanted.Partitions;
        log("Information", "Read in " + std::to_string(parts.Predicates.size()) + " parts by PARTITIONS");
        if (parts.Predicates.size() > 1) log("Warning", kPartsWithoutSnapshot);
        return 0;
    }
    parts.Predicates = {std::string()};
    parts.Labels = parts.Predicates;
    const std::string kind(SourceKind(c.ConnectionType).Name);
    log("Warning",
        "PARTS=" + std::to_string(wanted.Count) + ": " +
            (c.IsTable ? "table \"" + c.Table + "\" is read in one part: KIND " + kind +
                             " has no split of its own for it; PARTITIONS=pred1|pred2|... splits it"
                       : std::string("a SELECT statement is read in one part: only PARTITIONS=pred1|pred2|... "
                                     "splits it")));
    return 0;
}

namespace {

// How long the writer waits for a part before it looks at the log, the progress and a
// stop request again.
constexpr std::chrono::milliseconds kPoll{100};
constexpr double kProgressSeconds = 0.25;
// A block is handed on once it is this old, looked at every kLookAtClock records.
constexpr std::chrono::milliseconds kBlockAge{200};
constexpr std::size_t kLookAtClock = 32;

struct TPartLine {
    std::size_t Part;
    std::string Status;
    std::string Message;
};

// What the readers of the parts and the writer share.
struct TPartsShared {
    std::mutex Mutex;
    // Log lines of the parts, in the order they came, for the writer to pass on.
    std::vector<TPartLine> Lines;
    std::atomic<bool> Stop{false};
    // The whole table's count, from the part that counts it; -1 while unknown.
    std::atomic<std::int64_t> Total{-1};
    std::vector<std::unique_ptr<TBlockQueue>> Queues;

    void StopAll() {
        Stop.store(true);
        for (const auto& queue : Queues) queue->Stop();
    }
};

// The reader of one part, run on a thread of its own.
class TPartReader {
public:
    TPartReader(std::size_t index, const TExportSettings& settings, const TReaderConnection& connection,
                TPartsShared& shared)
        : FIndex(index), FShared(shared), FQueue(*shared.Queues[index]) {
        FReader.setConnection(connection);
        FReader.setKeepFieldNames(settings.Output.PlainHeader);
        FReader.setWriteRejected(false);
        FReader.CountNumberOfRecords = connection.Part.CountsWholeTable;
        FReader.EstimateRecordCount = settings.EstimateCount;
        FReader.setOnSetData([this](const TTrValues& v) { OnRecord(v); });
        FReader.setOnProgress([this](TStatusInfo& v, bool& stop) { OnProgress(v, stop); });
        FReader.setOnWriteToLog(
            [this](const std::string& status, const std::string& message) { OnLog(status, message); });
    }

    void Run() {
        try {
            FReader.ReadData();
        } catch (const std::exception& e) {
            OnLog("Error", e.what());
        }
        if (FBlock && FBlock->Records() > 0) FQueue.Put(std::move(FBlock));
        Describe(FReader.ReadValues());
        FStarted.store(true);
        FQueue.End();
    }

    std::atomic<std::int64_t>& Records() { return FRecords; }
    bool Started() const { return FStarted.load(); }
    // The columns as the part's read described them: names (in a record) and types.
    bool Described(TTrValues& names, TODBCFieldDescs& descs) {
        const std::lock_guard lock(FShared.Mutex);
        if (!FDescribed) return false;
        names = FNames;
        descs = FDescs;
        return true;
    }

private:
    void OnRecord(const TTrValues& values) {
        if (FShared.Stop.load(std::memory_order_relaxed)) {
            FReader.AbortExecution = true;
            return;
        }
        if (!FStarted.load(std::memory_order_relaxed)) {
            Describe(values);
            FStarted.store(true);
        }
        if (!FBlock) {
            FBlock = FQueue.TakeEmpty();
            FBlockStart = std::chrono::steady_clock::now();
        }
        if (!FBlock) {
            FReader.AbortExecution = true;
            return;
        }
        FBlock->Add(values);
        FRecords.fetch_add(1, std::memory_order_relaxed);
        // A slow source's records do not wait in a block for long: the file shows them
        // as they come.
        if (FBlock->Full() ||
            ((FBlock->Records() % kLookAtClock) == 0 && std::chrono::steady_clock::now() - FBlockStart > kBlockAge))
            FQueue.Put(std::move(FBlock));
        if (CancelRequested()) FReader.AbortExecution = true;
    }

    void OnProgress(TStatusInfo& status, bool& stop) {
        if (FReader.Connection().Part.CountsWholeTable && status.MaxIsRecordCount && status.Max > 0)
            FShared.Total.store(status.Max);
        if (FShared.Stop.load() || CancelRequested()) stop = true;
    }

    void OnLog(const std::string& status, const std::string& message) {
        const bool fails = status == "Error";
        {
            const std::lock_guard lock(FShared.Mutex);
            FShared.Lines.push_back({FIndex, status, message});
        }
        if (fails) FShared.StopAll();
    }

    void Describe(const TTrValues& values) {
        const std::lock_guard lock(FShared.Mutex);
        if (FDescribed || FReader.FieldDescs.empty()) return;
        FNames = values;
        FDescs = FReader.FieldDescs;
        FDescribed = true;
    }

    std::size_t FIndex;
    TPartsShared& FShared;
    TBlockQueue& FQueue;
    TDataReader FReader;
    std::unique_ptr<TRecordBlock> FBlock;
    std::chrono::steady_clock::time_point FBlockStart;
    std::atomic<std::int64_t> FRecords{0};
    // The part has delivered its first record (so it has joined the snapshot) or ended.
    std::atomic<bool> FStarted{false};
    bool FDescribed = false;
    TTrValues FNames;
    TODBCFieldDescs FDescs;
};

std::string RateText(double rate) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// The writer's side of the run.
class TPartsWriter {
public:
    // handlers: the one file's, or one per part (the first also takes the log and the
    // progress line).
    TPartsWriter(const TExportSettings& settings, TDataReader& reader, TExportParts& parts,
                 std::vector<TEventHandlers*> handlers)
        : FReader(reader),
          FParts(parts),
          FHandlers(*handlers.front()),
          FOutputs(std::move(handlers)),
          FStart(std::chrono::steady_clock::now()) {
        const std::size_t count = parts.Predicates.size();
        for (std::size_t i = 0; i < count; ++i) FShared.Queues.push_back(std::make_unique<TBlockQueue>());
        for (std::size_t i = 0; i < count; ++i) {
            TReaderConnection connection = reader.Connection();
            connection.Part.Predicate = parts.Predicates[i];
            connection.Part.Snapshot = parts.Snapshot;
            // The first part counts the whole table for the progress line; the others
            // count nothing.
            connection.Part.CountsWholeTable = i == 0 && settings.CountRecords;
            FReaders.push_back(std::make_unique<TPartReader>(i, settings, connection, FShared));
        }
    }

    void Run() {
        for (const auto& part : FReaders) FThreads.emplace_back([&part] { part->Run(); });
        try {
            WriteParts();
        } catch (...) {
            Finish();
            throw;
        }
        Finish();
    }

private:
    void WriteParts() {
        // One file: part k to its end before part k + 1. A file per part: whichever part
        // has a block ready.
        const bool inOrder = FOutputs.size() == 1;
        std::vector<bool> done(FReaders.size(), false);
        std::size_t left = FReaders.size();
        std::size_t k = 0;
        while (left > 0) {
            if (Stopping()) return;
            PassLines();
            ReleaseHoldWhenJoined();
            ReportWhenDue();
            while (done[k]) k = (k + 1) % FReaders.size();
            TBlockQueue& queue = *FShared.Queues[k];
            std::unique_ptr<TRecordBlock> block = queue.TakeFilled(inOrder ? kPoll : std::chrono::milliseconds(1));
            if (!block) {
                if (queue.Ended()) {
                    done[k] = true;
                    --left;
                }
                if (!inOrder) k = (k + 1) % FReaders.size();
                continue;
            }
            if (!FDescribed) Describe(k);
            TEventHandlers& output = *FOutputs[inOrder ? 0 : k];
            for (std::size_t i = 0; i < block->Records(); ++i) {
                block->CopyTo(i, FRecord);
                output.OnSetData(FRecord);
                if (FReader.AbortExecution) break;
            }
            queue.GiveBack(std::move(block));
        }
    }

    bool Stopping() {
        if (CancelRequested() || FReader.AbortExecution) FShared.StopAll();
        return FShared.Stop.load();
    }

    // The header's names and the column types, from the first part that described them.
    void Describe(std::size_t part) {
        TODBCFieldDescs descs;
        for (std::size_t k = part; k < FReaders.size() && !FDescribed; ++k)
            FDescribed = FReaders[k]->Described(FRecord, descs);
        if (FDescribed) FReader.FieldDescs = std::move(descs);
    }

    void PassLines() {
        std::vector<TPartLine> lines;
        {
            const std::lock_guard lock(FShared.Mutex);
            lines.swap(FShared.Lines);
        }
        const std::size_t count = FParts.Predicates.size();
        for (const TPartLine& line : lines)
            FHandlers.OnWriteToLog(line.Status,
                                   PartName(line.Part, count, FParts.Labels[line.Part]) + ": " + line.Message);
    }

    void ReleaseHoldWhenJoined() {
        if (FReleased) return;
        for (const auto& part : FReaders)
            if (!part->Started()) return;
        FParts.Release();
        FReleased = true;
    }

    void ReportWhenDue() {
        const double elapsed = Elapsed();
        if (elapsed - FLastReport < kProgressSeconds) return;
        FLastReport = elapsed;
        Report();
    }

    double Elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count(); }

    // One progress line for the whole table: the records of every part, and the total
    // once the counting part has it.
    void Report() {
        std::int64_t records = 0;
        for (const auto& part : FReaders) records += part->Records().load(std::memory_order_relaxed);
        const double elapsed = Elapsed();
        const double rate =
            elapsed > 0
                ? static_cast<double>(static_cast<std::int64_t>(static_cast<double>(records) / elapsed * 100)) / 100
                : 1;
        TStatusInfo status;
        status.Time = FormatElapsed(elapsed);
        status.Records = std::to_string(records);
        status.RecSec = RateText(rate);
        const std::int64_t total = FShared.Total.load();
        status.MaxIsRecordCount = total >= 0;
        status.Max = total >= 0 ? total : 0;
        status.TableRecords = records;
        status.Position = records;
        bool stop = false;
        FHandlers.OnMapProgress(status, stop);
        if (stop) FShared.StopAll();
    }

    void Finish() {
        if (!AllEnded()) FShared.StopAll();
        for (std::thread& thread : FThreads)
            if (thread.joinable()) thread.join();
        PassLines();
        FParts.Release();
        if (!FDescribed) Describe(0);
        Report();
    }

    bool AllEnded() const {
        for (const auto& queue : FShared.Queues)
            if (!queue->Ended()) return false;
        return true;
    }

    TDataReader& FReader;
    TExportParts& FParts;
    TEventHandlers& FHandlers;
    std::vector<TEventHandlers*> FOutputs;
    TPartsShared FShared;
    std::vector<std::unique_ptr<TPartReader>> FReaders;
    std::vector<std::thread> FThreads;
    TTrValues FRecord;
    bool FDescribed = false;
    bool FReleased = false;
    std::chrono::steady_clock::time_point FStart;
    double FLastReport = 0;
};

}  // namespace

void ReadInParts(const TExportSettings& settings, TDataReader& reader, TExportParts& parts,
                 const std::vector<TEventHandlers*>& handlers) {
    TPartsWriter writer(settings, reader, parts, handlers);
    writer.Run();
}

}  // namespace quillon
