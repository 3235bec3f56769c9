// Runs a TDataReader over a test data source and keeps what it delivered and logged.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "sources/odbc/odbc_source.h"
#include "tests/odbc/odbc_test_env.h"

namespace quillon::test {

struct TReadResult {
    std::vector<std::string> FieldNames;
    std::vector<std::vector<std::string>> Rows;
    std::vector<std::vector<bool>> Nulls;
    // The reader's "last record of the file" flag as each record arrived.
    std::vector<int> LastFlags;
    std::vector<std::pair<std::string, std::string>> Log;
    // The column descriptions the reader hands the writers.
    TODBCFieldDescs Descs;

    // True when a log line of that status starts with `prefix`.
    bool Logged(const std::string& status, const std::string& prefix) const {
        for (const auto& [s, m] : Log)
            if (s == status && m.rfind(prefix, 0) == 0) return true;
        return false;
    }
    std::string LogText() const {
        std::string text;
        for (const auto& [s, m] : Log) text += s + ": " + m + "\n";
        return text;
    }
};

inline TReaderConnection OdbcConnection(const TTestDataSource& source, const std::string& table) {
    TReaderConnection c;
    c.ConnectionType = dsODBC;
    c.Server = source.Dsn;
    c.UserName = source.UserName;
    c.Password = source.Password;
    c.IsTable = true;
    c.Tables = table;
    c.ReadAllData = true;
    c.ReadAllTables = true;
    return c;
}

// The ODBC source serves every kind these tests read.
inline void RegisterOdbcSource() {
    for (TDataSourceType kind : {dsODBC, dsDbf, dsAccess, dsSqlServer}) RegisterSource(kind, MakeOdbcSource);
}

// afterRecord runs after each record is kept, with the records so far.
inline TReadResult ReadWith(const TReaderConnection& connection, bool count = false,
                            const std::function<void(TDataReader&)>& configure = {},
                            const std::function<void(const TReadResult&)>& afterRecord = {}) {
    RegisterOdbcSource();
    TReadResult result;
    TDataReader reader;
    reader.setConnection(connection);
    reader.CountNumberOfRecords = count;
    reader.setOnWriteToLog(
        [&result](const std::string& status, const std::string& message) { result.Log.emplace_back(status, message); });
    reader.setOnSetData([&result, &reader, &afterRecord](const TTrValues& values) {
        result.LastFlags.push_back(reader.Connection().LastRecordFile);
        if (result.FieldNames.empty())
            for (const TTrValue& v : values) result.FieldNames.push_back(v.FieldName);
        std::vector<std::string> row;
        std::vector<bool> nulls;
        for (const TTrValue& v : values) {
            row.push_back(v.StrValue);
            nulls.push_back(v.ValueIsNull);
        }
        result.Rows.push_back(std::move(row));
        result.Nulls.push_back(std::move(nulls));
        if (afterRecord) afterRecord(result);
    });
    if (configure) configure(reader);
    reader.ReadData();
    result.Descs = reader.FieldDescs;
    return result;
}

inline TReadResult ReadTable(const TTestDataSource& source, const std::string& table, bool bulk = true,
                             bool count = false) {
    TReaderConnection c = OdbcConnection(source, table);
    c.DisableBulkFetch = !bulk;
    return ReadWith(c, count);
}

}  // namespace quillon::test
