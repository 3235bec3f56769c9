// The ODBC source: each table read through the ODBC table client and the one read plan;
// the connection is opened by the first table and kept for the others. Catalog answers
// and the connection test.
#include "sources/odbc/odbc_source.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "model/source_kind_ids.h"
#include "odbc/odbc_catalog.h"
#include "odbc/odbc_connection.h"
#include "odbc/odbc_connection_string.h"
#include "odbc/odbc_library.h"
#include "odbc/odbc_record_count.h"
#include "odbc/odbc_statement.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/source_kinds.h"
#include "reader/table_client.h"
#include "sources/odbc/ado_connection_string.h"
#include "sources/odbc/odbc_part_plan.h"
#include "sources/odbc/odbc_settings.h"
#include "sources/odbc/odbc_table_client.h"
#include "sources/odbc/oracle_odbc.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// Where the reader's statements run.
TOdbcTarget OdbcTarget(const TOdbcSettings& s) {
    if (s.Kind == dsODBC) return TOdbcTarget{s.Server, s.UserName, s.Password, false};
    return TOdbcTarget{s.DriverConnectionString, "", "", s.Kind == dsAccess};
}

// The data source of an Oracle or ADO connection, from the drivers and data sources
// registered with the driver manager.
std::string ClientDataSource(const TOdbcSettings& s) {
    StringArray drivers;
    StringArray dataSources;
    ListOdbcDrivers(drivers);
    try {
        ListOdbcDataSources(dataSources);
    } catch (const TOdbcFailure&) {
        // Data sources that cannot be listed are none: the client's own name is tried.
    }
    if (std::string error; !EnsureOdbcLoaded(error)) throw std::runtime_error(error);
    if (s.Kind == dsOracle) return OracleDataSource(s.Server, s.OraConnectAs, dataSources, drivers);
    return AdoToOdbcConnectionString(s.Server, dataSources, drivers);
}

class TOdbcSource final : public TSource {
public:
    void Connect(TSourceContext& context) override;
    void ListTables(TSourceContext& context, StringArray& tables) override;
    void ListDatabases(TSourceContext& context, StringArray& names) override;
    void TestConnection(TSourceContext& context) override;
    void Read(TSourceContext& context) override;
    void Close() override {
        FConnection.Close();
        FJoined = false;
    }
    std::optional<TPartPlan> PlanParts(TSourceContext& context, const TPartRequest& request) override;

private:
    TOdbcTarget Target(const TOdbcSettings& s) const;
    // A part's connection joins the parts' snapshot before its first statement; false
    // after the line of its failure.
    bool JoinSnapshot(TSourceContext& context, const TOdbcSettings& s);

    // Opened by the first table that needs it; a failed open is tried again by the next.
    TOdbcConnection FConnection;
    // Oracle and ADO: the data source Connect found.
    std::string FClientDataSource;
    // The connection has joined the snapshot of the part it reads.
    bool FJoined = false;
};

bool IsClientKind(TDataSourceType kind) {
    return kind == dsOracle || kind == dsOleDb;
}

TOdbcTarget TOdbcSource::Target(const TOdbcSettings& s) const {
    if (!IsClientKind(s.Kind)) return OdbcTarget(s);
    // USER and PASSWORD (or QUILLON_PASSWORD) come beside the data source; a user or
    // password the ADO string names itself keeps the string's value.
    return TOdbcTarget{FClientDataSource, s.UserName, s.Password, false};
}

// Oracle and ADO connect before the first table, so a wrong server ends the read at once.
void TOdbcSource::Connect(TSourceContext& context) {
    const TOdbcSettings s = OdbcSettingsOf(context.Connection());
    SetOdbcTimeOut(s.TimeOut);
    if (!IsClientKind(s.Kind)) return;
    if (std::string error; !EnsureOdbcLoaded(error)) throw std::runtime_error(error);
    FClientDataSource = ClientDataSource(s);
    const TOdbcTarget target = Target(s);
    try {
        FConnection.Open(target.DataSource, target.UserName, target.Password);
    } catch (const TOdbcFailure& failure) {
        throw OdbcFailure(failure);
    }
}

void TOdbcSource::Read(TSourceContext& context) {
    const TOdbcSettings s = OdbcSettingsOf(context.Connection());
    SetOdbcTimeOut(s.TimeOut);
    if (!JoinSnapshot(context, s)) return;
    TOdbcTableClient client(FConnection, [this, &s] { return Target(s); });
    ReadTable(context, client, context.Connection().Part.Predicate);
}

bool TOdbcSource::JoinSnapshot(TSourceContext& context, const TOdbcSettings& s) {
    const std::string& snapshot = context.Connection().Part.Snapshot;
    if (snapshot.empty() || FJoined) return true;
    try {
        if (std::string error; !EnsureOdbcLoaded(error)) throw std::runtime_error(error);
        if (!FConnection.IsOpen()) {
            // The part's connection streams as the export's own would.
            TOdbcTarget target = Target(s);
            const TStreamingDefaults streaming = WithStreamingDefaults(target.DataSource);
            if (!streaming.Added.empty()) {
                context.Log(TLogLevel::Information, StreamingNotice(target.DataSource, streaming));
                target.DataSource = streaming.DataSource;
            }
            FConnection.Open(target.DataSource, target.UserName, target.Password);
        }
        JoinOdbcSnapshot(FConnection, snapshot);
    } catch (const TOdbcFailure& failure) {
        context.Log(TLogLevel::Error, "Could not connect: " + std::string(failure.what()));
        return false;
    } catch (const std::exception& e) {
        context.Log(TLogLevel::Error, "Cannot join the snapshot of the parts: " + std::string(e.what()));
        return false;
    }
    FJoined = true;
    return true;
}

// The plan is made on a connection of its own, which the plan's hold keeps (with the
// snapshot or lock it holds) until every part has joined.
std::optional<TPartPlan> TOdbcSource::PlanParts(TSourceContext& context, const TPartRequest& request) {
    if (request.Table.empty() && request.Partitions.empty()) return std::nullopt;
    const TOdbcSettings s = OdbcSettingsOf(context.Connection());
    SetOdbcTimeOut(s.TimeOut);
    if (std::string error; !EnsureOdbcLoaded(error)) throw std::runtime_error(error);
    auto planning = std::make_shared<TOdbcConnection>();
    const TOdbcTarget target = Target(s);
    try {
        planning->Open(target.DataSource, target.UserName, target.Password);
    } catch (const TOdbcFailure& failure) {
        throw OdbcFailure(failure);
    }
    TOdbcPartPlan made = PlanOdbcParts(*planning, request);
    return PartPlanOf(context, std::move(made), [planning] { planning->Close(); });
}

void TOdbcSource::ListTables(TSourceContext& context, StringArray& tables) {
    const TOdbcSettings s = OdbcSettingsOf(context.Connection());
    try {
        switch (s.Kind) {
            case dsODBC:
                ListOdbcTables(s.Server, s.UserName, s.Password, s.ShowSystemTables, tables);
                break;
            case dsSqlServer:
                tables.clear();
                ListSqlServerTables(s.Server, s.DataBase, s.UserName, s.Password, tables, context.ShowViews());
                break;
            case dsAccess:
            case dsExcel:
            case dsDbf:
                ListOdbcTables(s.DriverConnectionString, "", "", s.ShowSystemTables, tables);
                break;
            default:
                throw std::runtime_error(std::string("Listing tables is not available for the ") +
                                         std::string(SourceKind(s.Kind).Name) + " source");
        }
    } catch (const TOdbcFailure& failure) {
        throw OdbcFailure(failure);
    }
}

void TOdbcSource::ListDatabases(TSourceContext& context, StringArray& names) {
    const TOdbcSettings s = OdbcSettingsOf(context.Connection());
    if (s.Kind != dsSqlServer) {
        TSource::ListDatabases(context, names);
        return;
    }
    try {
        ListSqlServerDatabases(s.Server, s.UserName, s.Password, names);
    } catch (const TOdbcFailure& failure) {
        throw OdbcFailure(failure);
    }
}

// Connects and disconnects. A failed connect always fails the test, also when the
// driver left no diagnostics: the message then names the data source.
void TOdbcSource::TestConnection(TSourceContext& context) {
    const TOdbcSettings s = OdbcSettingsOf(context.Connection());
    if (std::string loadError; !EnsureOdbcLoaded(loadError)) throw std::runtime_error(loadError);
    TOdbcHandles handles;
    std::string name;
    try {
        if (s.Kind == dsSqlServer) {
            name = "SQL Server " + s.Server;
            ConnectSqlServerOdbc(s.UserName, s.Password, s.DataBase, s.Server, handles);
        } else {
            const TOdbcTarget target = OdbcTarget(s);
            name = s.Kind == dsODBC ? "data source " + s.Server : "data source " + target.DataSource;
            ConnectOdbc(handles, target.DataSource, target.UserName, target.Password);
        }
    } catch (const TOdbcFailure& failure) {
        DisconnectOdbc(handles);
        const TOdbcError& error = failure.Error();
        if (!error.Diagnostics.empty()) throw OdbcFailure(failure);
        std::string text = "Failed to connect to " + name + ": the driver gave no reason";
        if (!error.Failure.empty()) text += " (" + error.Failure + ")";
        throw std::runtime_error(text);
    }
    DisconnectOdbc(handles);
}

}  // namespace

std::unique_ptr<TSource> MakeOdbcSource() {
    return std::make_unique<TOdbcSource>();
}

}  // namespace quillon
