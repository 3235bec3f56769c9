// The ODBC source: counts, opens "select * from" a table (or the select statement),
// names the fields and delivers every row, 500 rows per fetch when every column has a
// bounded size. The connection is opened by the first table and kept for the others.
#include "sources/odbc/odbc_source.h"

#include <stdexcept>
#include <utility>

#include "odbc/odbc_catalog.h"
#include "odbc/odbc_connection.h"
#include "odbc/odbc_connection_string.h"
#include "odbc/odbc_library.h"
#include "odbc/odbc_record_count.h"
#include "odbc/odbc_statement.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/source_kinds.h"
#include "sources/odbc/ado_connection_string.h"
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

// The table or statement being read, for messages.
std::string SourceName(const TReaderConnection& c) {
    return c.IsTable ? c.Table : c.SelectStatement;
}

// Logs the count and makes it the progress total; a count that failed leaves the total
// unknown and the read goes on.
void ApplyOdbcCount(TSourceContext& context, const TOdbcCountOutcome& outcome) {
    if (outcome.OpenFailed) context.Log(TLogLevel::Error, outcome.Error);
    if (!outcome.Counted) {
        context.Log(TLogLevel::Warning, "Unable to determine number of records in the Data Source: " + outcome.Error);
        context.SetTotal(0, true);
        return;
    }
    context.SetTotal(outcome.Count, true);
    context.LogRecordCount(outcome.Count);
}

// One line per column whose values are not all what its type promises: the value is
// delivered as the driver wrote it, and the user learns which column holds such values.
void ReportRawValues(TSourceContext& context, TOdbcStatement& statement, const std::string& source) {
    constexpr std::size_t kShownBytes = 60;
    for (const TOdbcRawValue& raw : statement.RawValues) {
        std::string shown = raw.Text;
        if (shown.size() > kShownBytes) {
            std::size_t cut = kShownBytes;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
            shown.resize(cut);
            shown += "...";
        }
        context.Log(TLogLevel::Warning, "Column " + context.FieldDescs()[raw.Column].FieldName + " of " + source +
                                            " holds a value that is no " + statement.Columns[raw.Column].ValueKind +
                                            ", \"" + shown + "\" (record " + std::to_string(context.RecordNo() + 1) +
                                            "); such values are delivered as the driver gives them");
    }
    statement.RawValues.clear();
}

void DefineOdbcFields(TSourceContext& context) {
    const TODBCFieldDescs& descs = context.FieldDescs();
    const std::size_t count = descs.size();
    TFieldMaps& sourceFields = context.SourceFields();
    TTrValues& record = context.Record();
    record.assign(count, TTrValue{});
    sourceFields.assign(count, TFieldMap{});
    TUniqueFieldNames names;
    for (std::size_t i = 0; i < count; ++i) {
        TTrValue& field = record[i];
        field.FieldID = static_cast<std::int32_t>(i);
        const std::string& column = descs[i].FieldName;
        field.FieldName = context.KeepFieldNames() ? column : names.Next(BracketName(UpperAscii(column)));
        sourceFields[i].FieldName = field.FieldName;
    }
}

// The data source of an Oracle or ADO connection, from the drivers and data sources
// registered with the driver manager.
std::string ClientDataSource(const TReaderConnection& c) {
    StringArray drivers;
    StringArray dataSources;
    ListOdbcDrivers(drivers);
    TOdbcError ignored;  // no data source at all is an empty list
    ListOdbcDataSources(dataSources, ignored);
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
    if (!IsClientKind(c.ConnectionType)) return;
    if (std::string error; !EnsureOdbcLoaded(error)) throw std::runtime_error(error);
    FClientDataSource = ClientDataSource(c);
    const TOdbcTarget target = Target(c);
    TOdbcError error;
    if (!FConnection.Open(target.DataSource, target.UserName, target.Password, error))
        throw std::runtime_error(error.Text());
}

void TOdbcSource::Read(TSourceContext& context) {
    const TReaderConnection& c = context.Connection();
    // Without a driver manager nothing below can run: one clear line, no exception.
    if (std::string loadError; !EnsureOdbcLoaded(loadError)) {
        context.Log(TLogLevel::Error, loadError);
        context.ResetFields();
        return;
    }
    TOdbcError error;
    if (c.ConnectionType == dsDbf) context.Log(TLogLevel::Information, "Source Directory: " + c.Directory);
    context.SetTotal(0, true);
    const TOdbcTarget target = Target(c);
    TODBCFieldDescs& descs = context.FieldDescs();
    TTrValues& record = context.Record();
    // The count runs beside the read. Its outcome is applied at the first rowset after it
    // is there, and always before the last record goes out, so that record is still
    // flagged last.
    TOdbcBackgroundCount count;
    if (context.CountRecords()) count.Start(target, context.CountStatement());
    auto settleCount = [&] {
        if (count.Pending()) ApplyOdbcCount(context, count.Take());
    };

    const std::string selectStatement = context.SelectStatement();
    TOdbcStatement statement;
    const bool opened =
        (FConnection.IsOpen() || FConnection.Open(target.DataSource, target.UserName, target.Password, error)) &&
        OpenOdbcStatement(statement, FConnection, selectStatement, descs, error, target.WideCharacters);
    if (!opened) {
        settleCount();
        context.Log(TLogLevel::Error, error.Text());
        CloseOdbcStatement(statement, descs);
        context.ResetFields();
        return;
    }
    DefineOdbcFields(context);
    if (c.ConnectionType == dsOracle)
        for (TODBCFieldDesc& desc : descs) desc.DataType = OracleDataType(desc.DataType);

    const bool bulkChosen = !c.DisableBulkFetch && !HasUnboundColumn(descs) && c.ConnectionType != dsExcel;
    if (bulkChosen) {
        if (SetupBulkFetch(statement, descs, error))
            context.Log(TLogLevel::Information, "Using Bulk Fetch");
        else
            context.Log(TLogLevel::Warning, "Bulk fetch is not available, reading one row per fetch: " + error.Text());
    }
    context.SetFirstRecordInFile();

    const std::string source = SourceName(c);
    auto fetchRowset = [&statement](TOdbcError& text) {
        const TOdbcFetch result = FetchRowset(statement, text);
        return result == TOdbcFetch::Row && statement.RowsFetched == 0 ? TOdbcFetch::End : result;
    };
    TOdbcError message;
    std::size_t rowIndex = 0;
    bool haveRowset = false;
    // A rowset fetched early, while the count ran, to learn whether the row before it
    // was the last one.
    bool fetchedAhead = false;
    TOdbcFetch aheadResult = TOdbcFetch::End;
    TOdbcError aheadMessage;
    while (!context.Cancelled()) {
        // Rows read one at a time cannot be looked ahead of: the count comes first.
        if (!statement.Bulk) settleCount();
        TOdbcFetch result = TOdbcFetch::Row;
        if (statement.Bulk) {
            if (!haveRowset || rowIndex >= statement.RowsFetched) {
                if (count.Pending() && count.Ready()) settleCount();
                if (fetchedAhead) {
                    result = aheadResult;
                    std::swap(message, aheadMessage);
                    fetchedAhead = false;
                } else {
                    result = fetchRowset(message);
                }
                haveRowset = true;
                rowIndex = 0;
            }
            if (result == TOdbcFetch::Row || result == TOdbcFetch::Warning) {
                if (result == TOdbcFetch::Warning)
                    context.Log(TLogLevel::Warning, "Warning while reading " + source + " at record " +
                                                        std::to_string(context.RecordNo() + 1) + ":" + message.Text());
                result =
                    ConvertRowsetRow(statement, descs, rowIndex, &record) ? TOdbcFetch::Row : TOdbcFetch::Truncated;
                if (result == TOdbcFetch::Row) ++rowIndex;
            }
            if (result == TOdbcFetch::Row && count.Pending() && rowIndex >= statement.RowsFetched) {
                // The row just converted ends its rowset: fetch the next one now (the
                // row is already out of the buffer) and wait for the count only when
                // there is none.
                aheadResult = fetchRowset(aheadMessage);
                fetchedAhead = true;
                haveRowset = false;  // the next turn takes the rowset fetched ahead
                if (aheadResult == TOdbcFetch::End) settleCount();
            }
        } else {
            result = FetchNextRow(statement, descs, &record, message);
            if (result == TOdbcFetch::Warning)
                context.Log(TLogLevel::Warning, "Warning while reading " + source + " at record " +
                                                    std::to_string(context.RecordNo() + 1) + ":" + message.Text());
        }
        if (result == TOdbcFetch::End) break;
        if (result == TOdbcFetch::Error) {
            settleCount();
            context.Log(TLogLevel::Error, "Reading " + source + " failed after " + std::to_string(context.RecordNo()) +
                                              " record(s):" + message.Text());
            break;
        }
        if (result == TOdbcFetch::Truncated) {
            // The driver reported a column size smaller than a value: read that
            // column in pieces from a fresh execution, after the rows delivered.
            settleCount();
            const int column = statement.TruncatedColumn;
            const std::string& name = descs[static_cast<std::size_t>(column)].FieldName;
            context.Log(TLogLevel::Warning,
                        "Column " + name + " of " + source + " holds a value longer than the driver reported (record " +
                            std::to_string(context.RecordNo() + 1) + "); reading the column in pieces from there on");
            if (!ReexecuteWithColumnInPieces(statement, descs, column, context.RecordNo(), error)) {
                context.Log(TLogLevel::Error, "Cannot read the value of column " + name + " in record " +
                                                  std::to_string(context.RecordNo() + 1) + " of " + source +
                                                  " in full:" + error.Text());
                break;
            }
            haveRowset = false;
            continue;
        }
        if (!statement.RawValues.empty()) ReportRawValues(context, statement, source);
        context.SetPosition(context.RecordNo());
        // The count is logged before the limit that ends the table.
        if (context.NextReachesLimit()) settleCount();
        // The record limit ends this table only; the next table is read as well.
        if (!context.Deliver()) break;
    }
    // A read cancelled does not wait for its count.
    if (!context.Cancelled()) settleCount();
    CloseOdbcStatement(statement, descs);
    context.ReportProgress();
}

void TOdbcSource::ListTables(TSourceContext& context, StringArray& tables) {
    const TReaderConnection& c = context.Connection();
    TOdbcError error;
    bool listed = false;
    switch (c.ConnectionType) {
        case dsODBC:
            listed = ListOdbcTables(c.Server, c.UserName, c.Password, c.ShowSystemTables, tables, error);
            break;
        case dsSqlServer:
            tables.clear();
            listed =
                ListSqlServerTables(c.Server, c.DataBase, c.UserName, c.Password, tables, error, context.ShowViews());
            break;
        case dsAccess:
        case dsExcel:
        case dsDbf:
            listed = ListOdbcTables(BuildOdbcConnectionString(c), "", "", c.ShowSystemTables, tables, error);
            break;
        default:
            throw std::runtime_error(std::string("Listing tables is not available for the ") +
                                     DataSourceTypeName(c.ConnectionType) + " source");
    }
    if (!listed) throw std::runtime_error(error.Text());
}

void TOdbcSource::ListDatabases(TSourceContext& context, StringArray& names) {
    const TReaderConnection& c = context.Connection();
    if (c.ConnectionType != dsSqlServer) {
        TSource::ListDatabases(context, names);
        return;
    }
    TOdbcError error;
    if (!ListSqlServerDatabases(c.Server, c.UserName, c.Password, names, error)) throw std::runtime_error(error.Text());
}

// Connects and disconnects. A failed connect always fails the test, also when the
// driver left no diagnostics: the message then names the data source.
void TOdbcSource::TestConnection(TSourceContext& context) {
    const TReaderConnection& c = context.Connection();
    if (std::string loadError; !EnsureOdbcLoaded(loadError)) throw std::runtime_error(loadError);
    TOdbcError error;
    TOdbcHandles handles;
    bool connected = false;
    std::string name;
    if (c.ConnectionType == dsSqlServer) {
        connected = ConnectSqlServerOdbc(c.UserName, c.Password, c.DataBase, c.Server, handles, error);
        name = "SQL Server " + c.Server;
    } else {
        const TOdbcTarget target = OdbcTarget(c);
        connected = ConnectOdbc(handles, target.DataSource, target.UserName, target.Password, error);
        name = c.ConnectionType == dsODBC ? "data source " + c.Server : "data source " + target.DataSource;
    }
    DisconnectOdbc(handles);
    if (connected) return;
    if (error.Diagnostics.empty()) {
        std::string text = "Failed to connect to " + name + ": the driver gave no reason";
        if (!error.Failure.empty()) text += " (" + error.Failure + ")";
        throw std::runtime_error(text);
    }
    throw std::runtime_error(error.Text());
}

}  // namespace

std::unique_ptr<TSource> MakeOdbcSource() {
    return std::make_unique<TOdbcSource>();
}

}  // namespace quillon
