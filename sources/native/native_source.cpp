// The read plan every native database kind shares: count when asked, run the select
// statement, define the fields from the described columns, deliver every row. The
// connection is made once per read and kept for every table until Close.
#include <stdexcept>
#include <utility>

#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/native/native_client.h"
#include "sources/native/native_sources.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"

namespace quillon {

namespace {

std::string SourceName(const TReaderConnection& c) {
    return c.IsTable ? c.Table : c.SelectStatement;
}

class TNativeSource final : public TSource {
public:
    explicit TNativeSource(std::unique_ptr<TNativeClient> client) : FClient(std::move(client)) {}

    void Connect(TSourceContext& context) override;
    void ListTables(TSourceContext& context, StringArray& tables) override;
    void ListDatabases(TSourceContext& context, StringArray& names) override;
    void Read(TSourceContext& context) override;
    void Close() override { FClient->Disconnect(); }

private:
    void EnsureConnected(const TReaderConnection& connection);
    // Counts now, or starts the count beside the read (true: SettleCount takes it).
    bool CountRecords(TSourceContext& context, const std::string& statement);
    void SettleCount(TSourceContext& context, const std::string& statement);
    void CountFailed(TSourceContext& context, const std::string& statement, const std::exception& e);
    void DefineFields(TSourceContext& context, const std::vector<TNativeColumn>& columns);

    std::unique_ptr<TNativeClient> FClient;
    std::vector<TNativeColumn> FColumns;
};

void TNativeSource::EnsureConnected(const TReaderConnection& connection) {
    if (FClient->IsConnected()) return;
    TNativeSettings settings;
    ApplyUniDacSettings(connection, settings);
    FClient->Connect(connection, settings);
}

void TNativeSource::Connect(TSourceContext& context) {
    EnsureConnected(context.Connection());
}

void TNativeSource::ListTables(TSourceContext& context, StringArray& tables) {
    EnsureConnected(context.Connection());
    tables.clear();
    FClient->ListTables(context.Connection(), tables);
}

void TNativeSource::ListDatabases(TSourceContext& context, StringArray& names) {
    names.clear();
    FClient->ListDatabases(context.Connection(), names);
}

void TNativeSource::CountFailed(TSourceContext& context, const std::string& statement, const std::exception& e) {
    context.Log(TLogLevel::Warning, "Unable to determine number of records in the Data Source: " + statement);
    context.Log(TLogLevel::Error, e.what());
    context.SetTotal(0, true);
}

bool TNativeSource::CountRecords(TSourceContext& context, const std::string& statement) {
    try {
        if (FClient->StartCount(statement)) return true;
        const std::int64_t count = FClient->Count(statement);
        context.SetTotal(count, true);
        context.LogRecordCount(count);
    } catch (const std::exception& e) {
        CountFailed(context, statement, e);
    }
    return false;
}

void TNativeSource::SettleCount(TSourceContext& context, const std::string& statement) {
    try {
        const std::int64_t count = FClient->TakeCount();
        context.SetTotal(count, true);
        context.LogRecordCount(count);
    } catch (const std::exception& e) {
        CountFailed(context, statement, e);
    }
}

void TNativeSource::DefineFields(TSourceContext& context, const std::vector<TNativeColumn>& columns) {
    context.ResetFields();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TNativeColumn& column = columns[i];
        const std::string name = context.KeepFieldNames() ? column.Name : BracketName(UpperAscii(column.Name));
        context.DefineField(static_cast<int>(i + 1), name, column.DataType);
        context.Record()[i].FieldID = static_cast<std::int32_t>(i);
        TODBCFieldDesc& desc = context.FieldDescs()[i];
        desc.Length = column.Length;
        desc.Precision = column.Precision;
        desc.Scale = column.Scale;
    }
}

void TNativeSource::Read(TSourceContext& context) {
    const TReaderConnection& c = context.Connection();
    if (c.ConnectionType == dsInterbase || c.ConnectionType == dsSqLite)
        context.Log(TLogLevel::Information, "Database: " + c.DataBase);
    const std::string source = SourceName(c);
    try {
        EnsureConnected(c);
    } catch (const std::exception& e) {
        context.Log(TLogLevel::Error, std::string("Could not connect: ") + e.what());
        context.ResetFields();
        return;
    }
    context.SetTotal(0, true);
    // The count runs beside the select (the server works on both at once) and is
    // settled before the first record, so the last record is still flagged last.
    const std::string countStatement = context.CountRecords() ? context.CountStatement() : std::string();
    const bool countPending = context.CountRecords() && CountRecords(context, countStatement);
    const std::string statement = context.SelectStatement();
    try {
        FClient->Open(statement, FColumns);
    } catch (const std::exception& e) {
        if (countPending) SettleCount(context, countStatement);
        context.Log(TLogLevel::Error, e.what());
        FClient->CloseQuery();
        context.ResetFields();
        return;
    }
    if (countPending) SettleCount(context, countStatement);
    DefineFields(context, FColumns);
    context.SetFirstRecordInFile();
    TTrValues& record = context.Record();
    try {
        while (!context.Cancelled() && FClient->Next(record)) {
            context.SetPosition(context.RecordNo());
            if (!context.Deliver()) break;
        }
    } catch (const ENativeValueError& e) {
        const std::size_t column = static_cast<std::size_t>(e.Column());
        const std::string name = column < FColumns.size() ? FColumns[column].Name : std::to_string(column + 1);
        context.Log(TLogLevel::Error, "Reading " + source + " failed at record " +
                                          std::to_string(context.RecordNo() + 1) + ", column " + name + ": " +
                                          e.what());
    } catch (const std::exception& e) {
        context.Log(TLogLevel::Error, "Reading " + source + " failed after " + std::to_string(context.RecordNo()) +
                                          " record(s): " + e.what());
    }
    FClient->CloseQuery();
    context.ReportProgress();
}

// SQL Server Compact keeps its data in files only its Windows engine reads.
class TSqlServerCeSource final : public TSource {
public:
    void Connect(TSourceContext& context) override {
        throw std::runtime_error("SQL Server Compact files cannot be read on Linux: " + context.Connection().DataBase);
    }
    void ListTables(TSourceContext& context, StringArray&) override { Connect(context); }
    void Read(TSourceContext& context) override {
        context.Log(TLogLevel::Error, "Could not connect: SQL Server Compact files cannot be read on Linux: " +
                                          context.Connection().DataBase);
    }
};

}  // namespace

bool TNativeClient::StartCount(const std::string&) {
    return false;
}

std::int64_t TNativeClient::TakeCount() {
    throw ENativeError("no count was started");
}

void TNativeClient::ListDatabases(const TReaderConnection&, StringArray&) {
    throw ENativeError("This database has no list of databases");
}

std::unique_ptr<TSource> MakeNativeSource(std::unique_ptr<TNativeClient> client) {
    return std::make_unique<TNativeSource>(std::move(client));
}
std::unique_ptr<TSource> MakeSqlServerCeSource() {
    return std::make_unique<TSqlServerCeSource>();
}

}  // namespace quillon
