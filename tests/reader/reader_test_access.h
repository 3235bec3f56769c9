// Test seam: lets a test stand in for a kind's read routine and reach the reader's state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "reader/data_reader.h"

namespace quillon {

struct TReaderTestAccess {
    static void OverrideRoutine(TDataReader& reader, TDataSourceType kind, std::function<void(TDataReader&)> routine) {
        reader.FRoutineOverrides[kind] = std::move(routine);
    }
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
// source routine does: fields first, the count as Max, one DeliverRecord per record,
// stopping at the abort flag and at the record limit.
struct TVectorSource {
    std::vector<std::string> fieldNames{"id", "name"};
    // Records per table name; a table missing here has no records.
    std::function<std::vector<std::vector<std::string>>(const std::string& table)> records;
    bool setMax = true;

    void operator()(TDataReader& r) const {
        r.FCurRecNo = 0;
        r.SetFirstRecordInFile();
        r.ResetArrays();
        for (std::size_t i = 0; i < fieldNames.size(); ++i)
            r.DefineField(static_cast<int>(i + 1), fieldNames[i], "WIDESTRING");
        std::string statement;
        r.BuildSelectStatement(statement);
        const auto rows = records(r.FConnection.IsTable ? r.FConnection.Table : r.FConnection.SelectStatement);
        r.FStatusInfo.Max = setMax ? static_cast<std::int64_t>(rows.size()) : 0;
        const TReaderConnection& c = r.FConnection;
        for (const auto& row : rows) {
            if (r.AbortExecution) break;
            if (!c.ReadAllData && r.FCurRecNo >= static_cast<std::int64_t>(c.NoOfRecordsToRead)) {
                r.LogReadFirst(c.NoOfRecordsToRead);
                break;
            }
            for (std::size_t i = 0; i < row.size(); ++i) {
                r.FReadData[i].StrValue = row[i];
                r.FReadData[i].ValueIsNull = row[i].empty();
            }
            r.FImportFilePos = r.FCurRecNo + 1;
            r.DeliverRecord();
        }
    }
};

}  // namespace quillon
