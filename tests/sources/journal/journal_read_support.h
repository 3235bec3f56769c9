// A read of the EventLog kind through ReadData, with the records, position flags and log
// lines it produced, for the tests of the source.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "sources/journal/event_log_source.h"
#include "tests/sources/journal/journal_test_files.h"

namespace quillon::test {

using TRows = std::vector<std::vector<std::string>>;

// Holds one ReadData run of the EventLog source: each record's values as text, the field names,
// the LastRecordFile flag as it stood when that record arrived, and the reader's log lines as
// "severity|message".
struct TJournalRead {
    TDataReader reader;
    TReaderConnection connection;
    TRows rows;
    std::vector<std::string> names;
    std::vector<int> lastFlags;  // LastRecordFile of each record
    std::vector<std::string> log;
    // Counted by the OnNoData callback and never reset by Read, so it adds up over every read of
    // this object.
    int noData = 0;
    // At zero or more, the OnSetData callback sets AbortExecution once that many records have
    // arrived; -1 never cancels.
    int cancelAfter = -1;

    // Registers the EventLog source kind before any read and points the connection at `folder`,
    // with `log` as its DataBase.
    explicit TJournalRead(const std::string& folder, const std::string& log = "Application") {
        RegisterSource(dsEventLog, MakeEventLogSource);
        connection.ConnectionType = dsEventLog;
        connection.Directory = folder;
        connection.DataBase = log;
        connection.ReadAllData = true;
        reader.setOnSetData([this](const TTrValues& values) {
            std::vector<std::string> row;
            // Cleared for each record, so after a read it holds only the last record's field
            // names.
            names.clear();
            for (const TTrValue& v : values) {
                row.push_back(v.StrValue);
                names.push_back(v.FieldName);
            }
            rows.push_back(std::move(row));
            // Taken inside the callback, so it is the flag for this record rather than the one
            // left after the read ends.
            lastFlags.push_back(reader.Connection().LastRecordFile);
            if (cancelAfter >= 0 && static_cast<int>(rows.size()) >= cancelAfter) reader.AbortExecution = true;
        });
        reader.setOnWriteToLog(
            [this](const std::string& s, const std::string& m) { this->log.push_back(s + "|" + m); });
        reader.setOnNoData([this](const TTrValues&) { ++noData; });
    }

    // Reads with the current connection; ReadData's exceptions reach the caller.
    void Read() {
        // Clears rows, flags and log lines but not `names` or `noData`, then passes the connection
        // as it stands, so edits made to `connection` before a call apply to that call.
        rows.clear();
        lastFlags.clear();
        log.clear();
        reader.setConnection(connection);
        reader.ReadData();
    }

    // Column `field` of every record.
    std::vector<std::string> Column(std::size_t field) const {
        std::vector<std::string> values;
        for (const auto& row : rows) values.push_back(row.at(field));
        return values;
    }

    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    bool LoggedPart(const std::string& level, const std::string& part) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.starts_with(level + "|") && line.find(part) != std::string::npos;
        });
    }
    std::string LogText() const {
        std::string text;
        for (const auto& line : log) text += line + "\n";
        return text;
    }
};

}  // namespace quillon::test
