// Test seams: an in-test source registered for a kind, and the reader's private state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"

namespace quillon {

using TReadRoutine = std::function<void(TSourceContext&)>;

// A source whose Read is the test's routine.
class TRoutineSource final : public TSource {
public:
    explicit TRoutineSource(TReadRoutine routine) : FRoutine(std::move(routine)) {}
    void Read(TSourceContext& context) override { FRoutine(context); }

private:
    TReadRoutine FRoutine;
};

// Makes `routine` the reader of `kind` until the object goes.
class TScopedSource {
public:
    TScopedSource(TDataSourceType kind, TReadRoutine routine) : FKind(kind) { Set(std::move(routine)); }
    ~TScopedSource() { RegisterSource(FKind, {}); }
    TScopedSource(const TScopedSource&) = delete;
    TScopedSource& operator=(const TScopedSource&) = delete;

    void Set(TReadRoutine routine) {
        RegisterSource(FKind, [routine] { return std::make_unique<TRoutineSource>(routine); });
    }

private:
    TDataSourceType FKind;
};

struct TReaderTestAccess {
    static std::int64_t& Records(TDataReader& reader) { return reader.FRecords; }
    static TStatusInfo& Status(TDataReader& reader) { return reader.FStatusInfo; }
    static std::int64_t& ImportFilePos(TDataReader& reader) { return reader.FImportFilePos; }
    static bool LastFile(const TDataReader& reader) { return reader.FLastFile; }
    static void ReportProgress(TDataReader& reader) { reader.ReportProgress(); }
    static void DefineFields(TDataReader& reader, std::span<const TFieldDeclaration> declarations,
                             const TFieldNaming& naming) {
        reader.DefineFields(declarations, naming);
    }
    static TTrValues& Record(TDataReader& reader) { return reader.FReadData; }
};

// A clock the test moves by hand.
struct TManualClock {
    double seconds = 1000.0;
    std::int64_t wall = 1700000000;
    TReaderClock Make() {
        TReaderClock clock;
        clock.Seconds = [this] { return seconds; };
        clock.WallSeconds = [this] { return wall; };
        return clock;
    }
};

// A source kind that delivers records from memory, table by table, the way every real
// source does: fields first, the count as the total, one delivery per record.
struct TVectorSource {
    std::vector<std::string> fieldNames{"id", "name"};
    // Records per table name; a table missing here has no records.
    std::function<std::vector<std::vector<std::string>>(const std::string& table)> records;
    bool setMax = true;

    void operator()(TSourceContext& context) const {
        context.SetFirstRecordInFile();
        std::vector<TFieldDeclaration> declarations;
        for (const std::string& name : fieldNames) declarations.push_back({name, "WIDESTRING"});
        context.DefineFields(declarations, TFieldNaming{TFieldNames::Unique});
        context.SelectStatement();
        const TReaderConnection& c = context.Connection();
        const auto rows = records(c.IsTable ? c.Table : c.SelectStatement);
        context.SetTotal(setMax ? static_cast<std::int64_t>(rows.size()) : 0, true);
        TTrValues& record = context.Record();
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                record[i].StrValue = row[i];
                record[i].ValueIsNull = row[i].empty();
            }
            context.SetPosition(context.RecordNo() + 1);
            if (!context.Deliver()) break;
        }
    }
};

}  // namespace quillon
