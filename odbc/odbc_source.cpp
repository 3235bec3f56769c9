// The ODBC source of the data reader: counts, opens "select * from" a table (or the
// select statement), names the fields and delivers every row, 500 rows per fetch when
// every column has a bounded size.
#include <charconv>
#include <stdexcept>

#include "odbc/odbc_catalog.h"
#include "odbc/odbc_connection_string.h"
#include "odbc/odbc_library.h"
#include "odbc/odbc_statement.h"
#include "odbc/odbc_value_text.h"
#include "reader/data_reader.h"
#include "util/name_tools.h"

namespace quillon {

namespace {

// Opens the statement for the reader's connection; logs a failure with "E".
bool OpenOdbcSource(TDataReader& reader, TOdbcStatement& statement, const std::string& text, std::string& error) {
    const TReaderConnection& c = reader.FConnection;
    const bool opened =
        c.ConnectionType == dsODBC
            ? OpenOdbcStatement(statement, c.Server, "", c.UserName, c.Password, text, reader.FieldDescs, error, false)
            : OpenOdbcStatement(statement, BuildOdbcConnectionString(c), "", "", "", text, reader.FieldDescs, error,
                                c.ConnectionType == dsAccess);
    if (!opened) reader.AddToLog("E", error);
    return opened;
}

// The table or statement being read, for messages.
std::string SourceName(const TReaderConnection& c) {
    return c.IsTable ? c.Table : c.SelectStatement;
}

void CountOdbcRecords(TDataReader& reader, const std::string& countStatement) {
    TOdbcStatement statement;
    std::string error;
    const char* const unable = "Unable to determine number of records in the Data Source: ";
    if (!OpenOdbcSource(reader, statement, countStatement, error)) reader.ResetArrays();
    if (!error.empty()) {
        reader.AddToLog("W", unable + error);
        reader.FStatusInfo.Max = 0;
        CloseOdbcStatement(statement, reader.FieldDescs);
        return;
    }
    // A count that cannot be fetched or read as a number leaves the total unknown; the
    // read itself still goes on.
    std::int64_t count = 0;
    bool fetched = FetchOdbcRow(statement, reader.FieldDescs, error);
    if (fetched) {
        const std::string& text = reader.FieldDescs.empty() ? std::string() : reader.FieldDescs[0].StrValue;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), count);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
            error = " the count \"" + text + "\" is not a number";
            fetched = false;
        }
    } else if (error.empty()) {
        error = " the count statement returned no row";
    }
    CloseOdbcStatement(statement, reader.FieldDescs);
    if (!fetched) {
        reader.AddToLog("W", unable + error);
        reader.FStatusInfo.Max = 0;
        return;
    }
    reader.FStatusInfo.Max = count;
    reader.LogRecordCount(count);
}

std::string UpperCased(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

void DefineOdbcFields(TDataReader& reader) {
    const std::size_t count = reader.FieldDescs.size();
    TFieldMaps& sourceFields = *reader.SourceFields();
    reader.FReadData.assign(count, TTrValue{});
    sourceFields.assign(count, TFieldMap{});
    for (std::size_t i = 0; i < count; ++i) {
        TTrValue& field = reader.FReadData[i];
        field.FieldID = static_cast<std::int32_t>(i);
        const std::string& column = reader.FieldDescs[i].FieldName;
        field.FieldName = reader.KeepFieldNames()
                              ? column
                              : UniqueFieldName(sourceFields, static_cast<int>(i), BracketName(UpperCased(column)));
        sourceFields[i].FieldName = field.FieldName;
    }
}

}  // namespace

void TDataReader::ReadOdbc() {
    FCurRecNo = 0;
    std::string error;
    // Without a driver manager nothing below can run: one clear line, no exception.
    if (!EnsureOdbcLoaded(error)) {
        AddToLog("E", error);
        ResetArrays();
        return;
    }
    std::string countStatement;
    if (CountNumberOfRecords) BuildCountStatement(countStatement);
    if (FConnection.ConnectionType == dsDbf) AddToLog("I", "Source Directory: " + FConnection.Directory);
    FStatusInfo.Max = 0;
    if (CountNumberOfRecords) CountOdbcRecords(*this, countStatement);

    std::string selectStatement;
    BuildSelectStatement(selectStatement);
    TOdbcStatement statement;
    if (!OpenOdbcSource(*this, statement, selectStatement, error)) {
        CloseOdbcStatement(statement, FieldDescs);
        ResetArrays();
        return;
    }
    DefineOdbcFields(*this);

    const bool bulkChosen =
        !FConnection.DisableBulkFetch && !HasUnboundColumn(FieldDescs) && FConnection.ConnectionType != dsExcel;
    if (bulkChosen) {
        if (SetupBulkFetch(statement, FieldDescs, error))
            AddToLog("I", "Using Bulk Fetch");
        else
            AddToLog("W", "Bulk fetch is not available, reading one row per fetch: " + error);
    }
    // Reaching the record limit on the bulk path also ends the table loop.
    const bool bulkPath = statement.Bulk;
    FStatusInfo.Position = 0;
    SetFirstRecordInFile();

    const std::string source = SourceName(FConnection);
    std::string message;
    std::size_t rowIndex = 0;
    bool haveRowset = false;
    try {
        while (!AbortExecution) {
            TOdbcFetch result = TOdbcFetch::Row;
            if (statement.Bulk) {
                if (!haveRowset || rowIndex >= statement.RowsFetched) {
                    result = FetchRowset(statement, message);
                    if (result == TOdbcFetch::Row && statement.RowsFetched == 0) result = TOdbcFetch::End;
                    haveRowset = true;
                    rowIndex = 0;
                }
                if (result == TOdbcFetch::Row || result == TOdbcFetch::Warning) {
                    if (result == TOdbcFetch::Warning)
                        AddToLog("W", "Warning while reading " + source + " at record " +
                                          std::to_string(FCurRecNo + 1) + ":" + message);
                    result = ConvertRowsetRow(statement, FieldDescs, rowIndex, &FReadData) ? TOdbcFetch::Row
                                                                                           : TOdbcFetch::Truncated;
                    if (result == TOdbcFetch::Row) ++rowIndex;
                }
            } else {
                result = FetchNextRow(statement, FieldDescs, &FReadData, message);
                if (result == TOdbcFetch::Warning)
                    AddToLog("W", "Warning while reading " + source + " at record " + std::to_string(FCurRecNo + 1) +
                                      ":" + message);
            }
            if (result == TOdbcFetch::End) break;
            if (result == TOdbcFetch::Error) {
                AddToLog("E",
                         "Reading " + source + " failed after " + std::to_string(FCurRecNo) + " record(s):" + message);
                break;
            }
            if (result == TOdbcFetch::Truncated) {
                // The driver reported a column size smaller than a value: read that
                // column in pieces from a fresh execution, after the rows delivered.
                const int column = statement.TruncatedColumn;
                const std::string& name = FieldDescs[static_cast<std::size_t>(column)].FieldName;
                AddToLog("W", "Column " + name + " of " + source +
                                  " holds a value longer than the driver reported (record " +
                                  std::to_string(FCurRecNo + 1) + "); reading the column in pieces from there on");
                if (!ReexecuteWithColumnInPieces(statement, FieldDescs, column, FCurRecNo, error)) {
                    AddToLog("E", "Cannot read the value of column " + name + " in record " +
                                      std::to_string(FCurRecNo + 1) + " of " + source + " in full:" + error);
                    break;
                }
                haveRowset = false;
                continue;
            }
            FImportFilePos = FCurRecNo;
            DeliverRecord();
            if (AbortExecution) break;
            if (RecordLimitReached()) {
                LogReadFirst(FConnection.NoOfRecordsToRead);
                if (bulkPath) AbortExecution = true;
                break;
            }
        }
    } catch (const EOdbcValueError& e) {
        AddToLog("E", "Cannot read record " + std::to_string(FCurRecNo + 1) + " of " + source + ": " + e.what());
    }
    CloseOdbcStatement(statement, FieldDescs);
    ReportProgress();
}

void TDataReader::ListSourceTables(StringArray& tables) {
    const TReaderConnection& c = FConnection;
    std::string error;
    bool listed = false;
    switch (c.ConnectionType) {
        case dsODBC:
            listed = ListOdbcTables(c.Server, c.UserName, c.Password, c.ShowSystemTables, tables, error);
            break;
        case dsSqlServer:
            tables.clear();
            listed = ListSqlServerTables(c.Server, c.DataBase, c.UserName, c.Password, tables, error, true);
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
    if (!listed) throw std::runtime_error(error);
}

}  // namespace quillon
