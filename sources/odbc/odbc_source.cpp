// The ODBC source: each table read through the ODBC table client and the one read plan;
// the connection is opened by the first table and kept for the others. Catalog answers
// and the connection test.
#include "sources/odbc/odbc_source.h"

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
#include "sources/odbc/driver_connection_string.h"
#include "sources/odbc/odbc_table_client.h"
#include "sources/odbc/oracle_odbc.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// Where the reader's statements run.
TOdbcTarget OdbcTarget(const TReaderConnection& c) {
    if (c.ConnectionType == dsODBC) return TOdbcTarget{c.Server, c.UserName, c.Password, false};
    return TOdbcTarget{BuildOdbcConnectionString(c), "", "", c.ConnectionType == dsAccess};
}

// The data source of an Oracle or ADO connection, from the drivers and data sources
// registered with the driver manager.
std::string ClientDataSource(const TReaderConnection& c) {
    StringArray drivers;
    StringArray dataSources;
    ListOdbcDrivers(drivers);
    try {
        ListOdbcDataSources(dataSources);
    } catch (const TOdbcFailure&) {
        // Data sources that cannot be listed are none: the client's own name is tried.
    }
    if (std::string error; !EnsureOdbcLoaded(error)) throw std::runtime_error(error);
    if (c.ConnectionType == dsOracle) return OracleDataSource(c.Server, c.OraConnectAs, dataSources, drivers);
    return AdoToOdbcConnectionString(c.Server, dataSources, drivers);
}

class TOdbcSource final : public TSource {
public:
    void Connect(TSourceContext& context) override;
    void ListTables(TSourceContext& context, StringArray& tables) override;
    void ListDatabases(TSourceContext& context, StringArray& names) override;
    void TestConnection(TSourceContext& context) override;
    void Read(TSourceContext& context) override;
    void Close() override { FConnection.Close(); }

private:
    TOdbcTarget Target(const TReaderConnection& c) const;

    // Opened by the first table that needs it; a failed open is tried again by the next.
    TOdbcConnection FConnection;
    // Oracle and ADO: the data source Connect found.
    std::string FClientDataSource;
};

bool IsClientKind(TDataSourceType kind) {
    return kind == dsOracle || kind == dsOleDb;
}

TOdbcTarget TOdbcSource::Target(const TReaderConnection& c) const {
    if (!IsClientKind(c.ConnectionType)) return OdbcTarget(c);
    // USER and PASSWORD (or QUILLON_PASSWORD) come beside the data source; a user or
    // password the ADO string names itself keeps the string's value.
    return TOdbcTarget{FClientDataSource, c.UserName, c.Password, false};
}

// Oracle and ADO connect before the first table, so a wrong server ends the read at once.
void TOdbcSource::Connect(TSourceContext& context) {
    const TReaderConnection& c = context.Connection();
    SetOdbcTimeOut(c.TimeOut);
    if (!IsClientKind(c.ConnectionType)) return;
    if (std::string error; !EnsureOdbcLoaded(error)) throw std::runtime_error(error);
    FClientDataSource = ClientDataSource(c);
    const TOdbcTarget target = Target(c);
    try {
        FConnection.Open(target.DataSource, target.UserName, target.Password);
    } catch (const TOdbcFailure& failure) {
        throw OdbcFailure(failure);
    }
}

void TOdbcSource::Read(TSourceContext& context) {
    SetOdbcTimeOut(context.Connection().TimeOut);
    TOdbcTableClient client(FConnection, [this, &context] { return Target(context.Connection()); });
    ReadTable(context, client);
}

void TOdbcSource::ListTables(TSourceContext& context, StringArray& tables) {
    const TReaderConnection& c = context.Connection();
    try {
        switch (c.ConnectionType) {
            case dsODBC:
                ListOdbcTables(c.Server, c.UserName, c.Password, c.ShowSystemTables, tables);
                break;
            case dsSqlServer:
                tables.clear();
                ListSqlServerTables(c.Server, c.DataBase, c.UserName, c.Password, tables, context.ShowViews());
                break;
            case dsAccess:
            case dsExcel:
            case dsDbf:
                ListOdbcTables(BuildOdbcConnectionString(c), "", "", c.ShowSystemTables, tables);
                break;
            default:
                throw std::runtime_error(std::string("Listing tables is not available for the ") +
                                         std::string(SourceKind(c.ConnectionType).Name) + " source");
        }
    } catch (const TOdbcFailure& failure) {
        throw OdbcFailure(failure);
    }
}

void TOdbcSource::ListDatabases(TSourceContext& context, StringArray& names) {
    const TReaderConnection& c = context.Connection();
    if (c.ConnectionType != dsSqlServer) {
        TSource::ListDatabases(context, names);
        return;
    }
    try {
        ListSqlServerDatabases(c.Server, c.UserName, c.Password, names);
    } catch (const TOdbcFailure& failure) {
        throw OdbcFailure(failure);
    }
}

// Connects and disconnects. A failed connect always fails the test, also when the
// driver left no diagnostics: the message then names the data source.
void TOdbcSource::TestConnection(TSourceContext& context) {
    const TReaderConnection& c = context.Connection();
    if (std::string loadError; !EnsureOdbcLoaded(loadError)) throw std::runtime_error(loadError);
    TOdbcHandles handles;
    std::string name;
    try {
        if (c.ConnectionType == dsSqlServer) {
            name = "SQL Server " + c.Server;
            ConnectSqlServerOdbc(c.UserName, c.Password, c.DataBase, c.Server, handles);
        } else {
            const TOdbcTarget target = OdbcTarget(c);
            name = c.ConnectionType == dsODBC ? "data source " + c.Server : "data source " + target.DataSource;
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
