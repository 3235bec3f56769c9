// Runs ReadData on a web-service connection and keeps what the host saw.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/text/text_source.h"
#include "sources/web/web_sources.h"
#include "tests/sources/web/web_test_server.h"

namespace quillon::test {

using Value = std::optional<std::string>;
using Record = std::vector<Value>;

// Holds what one RunWeb call collected: records in delivery order, field names from the first
// record, and log lines written as the status's first letter, ": ", then the message.
struct TWebRun {
    std::vector<Record> records;
    std::vector<std::string> names;
    std::vector<std::string> log;

    // Keeps only lines that begin with "E: " and cuts that prefix off, so "E: refused" gives
    // "refused".
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const std::string& line : log)
            if (line.rfind("E: ", 0) == 0) errors.push_back(line.substr(3));
        return errors;
    }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    // Counts exact matches, so a test can require that a message appeared once and was not
    // repeated.
    int CountLogged(const std::string& line) const {
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }
};

// RunWeb calls this before every read, so registration happens again on each run.
inline void RegisterWebSources() {
    RegisterSource(dsSalesForce, MakeSalesForceSource);
    RegisterSource(dsBrightPearl, MakeBrightPearlSource);
    RegisterSource(dsGoogleSpreadsheet, MakeGoogleSpreadsheetSource);
    RegisterSource(dsText, MakeTextSource);
}

// The connection every test starts from: the kind, the test CA, everything read.
inline TReaderConnection WebConnection(TDataSourceType kind) {
    TReaderConnection c;
    c.ConnectionType = kind;
    c.SSLCACert = TWebTestServer::Get().CaFile();
    c.ReadAllData = true;
    c.ReadAllTables = true;
    return c;
}

// The callbacks write into run through references, and run is returned only after ReadData, so it
// holds everything they added during the read.
inline TWebRun RunWeb(const TReaderConnection& c, TFieldMaps* fields = nullptr) {
    RegisterWebSources();
    TWebRun run;
    TDataReader reader;
    reader.setConnection(c);
    if (fields != nullptr) reader.setSourceFields(*fields);
    reader.setOnSetData([&](const TTrValues& values) {
        Record r;
        // Names come from the first record only; later records are taken to carry the same fields
        // in the same order.
        if (run.names.empty())
            for (const TTrValue& v : values) run.names.push_back(v.FieldName);
        // A null value becomes an empty optional, so null and empty text stay apart in the
        // records.
        for (const TTrValue& v : values) r.push_back(v.ValueIsNull ? Value() : Value(v.StrValue));
        run.records.push_back(r);
    });
    reader.setOnWriteToLog(
        [&](const std::string& s, const std::string& m) { run.log.push_back(s.substr(0, 1) + ": " + m); });
    reader.ReadData();
    return run;
}

}  // namespace quillon::test
