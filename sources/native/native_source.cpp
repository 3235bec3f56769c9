// The native database kinds through the one table-read plan, and their catalog answers.
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "model/source_kind_ids.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/table_client.h"
#include "sources/native/native_client.h"
#include "sources/native/native_part_plan.h"
#include "sources/native/native_sources.h"

namespace quillon {

namespace {

// A native client as the table-read plan drives it: the connection is made once per
// read and kept for every table until Close; the count runs beside the select where the
// client can (on a connection of its own), else before it.
class TNativeTableClient final : public TTableClient {
public:
    explicit TNativeTableClient(TNativeClient& client) : FClient(client) {}

    void Connect(TTableRead& read) override {
        const TNativeSettings s = NativeSettingsOf(read.Context().Connection());
        if (s.Kind == dsInterbase || s.Kind == dsSqLite) read.Log(TLogLevel::Information, "Database: " + s.DataBase);
        EnsureConnected(FClient, s);
    }
    void StartCount(const std::string& statement, TTableRead&) override {
        FCountStatement = statement;
        try {
            FBackground = FClient.StartCount(statement);
            if (!FBackground) FCount = FClient.Count(statement);
        } catch (const std::exception& e) {
            FCountFailure = e.what();
        }
    }
    std::optional<std::int64_t> TakeCount(TTableRead& read) override {
        try {
            if (FBackground) FCount = FClient.TakeCount();
        } catch (const std::exception& e) {
            FCountFailure = e.what();
        }
        if (FCount) return FCount;
        // The warning carries the failure, as the ODBC path's does, so that a failure the
        // read reports again is said once.
        read.Log(TLogLevel::Warning, "Unable to determine number of records in the Data Source: " +
                                         (FCountFailure.empty() ? FCountStatement : FCountFailure));
        // Statistics not made yet (no ANALYZE) leave the total unknown; the export is sound.
        read.Log(EstimatesCount(read) ? TLogLevel::Warning : TLogLevel::Error, FCountFailure);
        return std::nullopt;
    }
    void Open(const std::string& statement, std::vector<TTableColumn>& columns, TTableRead&) override {
        FClient.Open(statement, columns);
        FColumnNames.clear();
        for (const TTableColumn& column : columns) FColumnNames.push_back(column.Name);
    }
    bool Next(TTrValues& record, TTableRead& read) override {
        if (!FClient.Next(record)) return false;
        FClient.TakeUnconvertedValues(FUnconverted);
        for (const TUnconvertedValue& value : FUnconverted) ReportUnconverted(value, read);
        return true;
    }
    void Close(TTableRead&) override { FClient.CloseQuery(); }

    static bool EstimatesCount(TTableRead& read) {
        return read.Context().EstimateRecordCount() && read.CountsWholeTable();
    }

    static void EnsureConnected(TNativeClient& client, const TNativeSettings& settings) {
        if (!client.IsConnected()) client.Connect(settings);
    }

private:
    // The line the ODBC path writes for the first value of a column its driver delivers
    // as it is, so a data source read natively says the same.
    void ReportUnconverted(const TUnconvertedValue& value, TTableRead& read) const {
        constexpr std::size_t kShownBytes = 60;
        std::string shown = value.Text;
        if (shown.size() > kShownBytes) {
            std::size_t cut = kShownBytes;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
            shown.resize(cut);
            shown += "...";
        }
        const std::string& name = value.Column < FColumnNames.size() ? FColumnNames[value.Column] : std::string();
        read.Log(TLogLevel::Warning, "Column " + name + " of " + read.Source() + " holds a value that is no " +
                                         value.Promised + ", \"" + shown + "\" (record " +
                                         std::to_string(read.RecordNo() + 1) +
                                         "); such values are delivered as the driver gives them");
    }

    TNativeClient& FClient;
    std::vector<std::string> FColumnNames;
    std::vector<TUnconvertedValue> FUnconverted;
    std::string FCountStatement;
    bool FBackground = false;
    std::optional<std::int64_t> FCount;
    std::string FCountFailure;
};

class TNativeSource final : public TSource {
public:
    explicit TNativeSource(TNativeClientFactory makeClient) : FMakeClient(makeClient), FClient(makeClient()) {}

    void Connect(TSourceContext& context) override {
        TNativeTableClient::EnsureConnected(*FClient, NativeSettingsOf(context.Connection()));
    }
    void ListTables(TSourceContext& context, StringArray& tables) override {
        const TNativeSettings s = NativeSettingsOf(context.Connection());
        TNativeTableClient::EnsureConnected(*FClient, s);
        tables.clear();
        FClient->ListTables(s, tables);
    }
    void ListDatabases(TSourceContext& context, StringArray& names) override {
        names.clear();
        FClient->ListDatabases(NativeSettingsOf(context.Connection()), names);
    }
    void Read(TSourceContext& context) override {
        TNativeTableClient client(*FClient);
        ReadTable(context, client, context.Connection().Part.Predicate);
    }
    void Close() override { FClient->Disconnect(); }
    std::optional<TPartPlan> PlanParts(TSourceContext& context, const TPartRequest& request) override;

private:
    TNativeClientFactory FMakeClient;
    std::unique_ptr<TNativeClient> FClient;
};

// The plan is made on a connection of its own, which the plan's hold keeps (with the
// snapshot or lock it holds) until every part has joined; the read's own connection
// stays free for whichever part is read on it.
std::optional<TPartPlan> TNativeSource::PlanParts(TSourceContext& context, const TPartRequest& request) {
    const TNativeSettings s = NativeSettingsOf(context.Connection());
    if (request.Table.empty() && request.Partitions.empty()) return std::nullopt;
    std::shared_ptr<TNativeClient> planning(FMakeClient());
    planning->Connect(s);
    TNativePartPlan made = PlanNativeParts(*planning, s.Kind, request);
    return PartPlanOf(context, std::move(made), [planning] { planning->Disconnect(); });
}

// SQL Server Compact keeps its data in files only its Windows engine reads.
class TSqlServerCeSource final : public TSource {
public:
    void Connect(TSourceContext& context) override {
        throw std::runtime_error("SQL Server Compact files cannot be read on Linux: " +
                                 NativeSettingsOf(context.Connection()).DataBase);
    }
    void ListTables(TSourceContext& context, StringArray&) override { Connect(context); }
    void Read(TSourceContext& context) override {
        context.Log(TLogLevel::Error, "Could not connect: SQL Server Compact files cannot be read on Linux: " +
                                          NativeSettingsOf(context.Connection()).DataBase);
    }
};

}  // namespace

bool TNativeClient::StartCount(const std::string&) {
    return false;
}

std::int64_t TNativeClient::TakeCount() {
    throw ENativeError("no count was started");
}

std::vector<TSplitQueries::TRow> TNativeClient::QueryRows(const std::string&) {
    throw ENativeError("This database client answers no questions of a table's split");
}

void TNativeClient::Execute(const std::string& statement) {
    throw ENativeError("Cannot run \"" + statement + "\" with this database client");
}

void TNativeClient::ListDatabases(const TNativeSettings&, StringArray&) {
    throw ENativeError("This database has no list of databases");
}

std::unique_ptr<TSource> MakeNativeSource(TNativeClientFactory makeClient) {
    return std::make_unique<TNativeSource>(makeClient);
}
std::unique_ptr<TSource> MakeSqlServerCeSource() {
    return std::make_unique<TSqlServerCeSource>();
}

}  // namespace quillon
