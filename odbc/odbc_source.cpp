// The ODBC source of the data reader: counts, opens "select * from" a table (or the
// select statement), names the fields and delivers every row, 500 rows per fetch when
// every column has a bounded size.
#include <stdexcept>

#include "odbc/odbc_catalog.h"
#include "odbc/odbc_connection_string.h"
#include "odbc/odbc_library.h"
#include "odbc/odbc_record_count.h"
#include "odbc/odbc_statement.h"
#include "odbc/odbc_value_text.h"
#include "reader/data_reader.h"
#include "util/name_tools.h"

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
void ApplyOdbcCount(TDataReader& reader, const TOdbcCountOutcome& outcome) {
    if (outcome.OpenFailed) reader.AddToLog("E", outcome.Error);
    if (!outcome.Counted) {
        reader.AddToLog("W", "Unable to determine number of records in the Data Source: " + outcome.Error);
        reader.FStatusInfo.Max = 0;
        return;
    }
    reader.FStatusInfo.Max = outcome.Count;
    reader.LogRecordCount(outcome.Count);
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
    if (FConnection.ConnectionType == dsDbf) AddToLog("I", "Source Directory: " + FConnection.Directory);
    FStatusInfo.Max = 0;
    const TOdbcTarget target = OdbcTarget(FConnection);
    // The count runs beside the read. Its outcome is applied at the first rowset after it
    // is there, and always before the last record goes out, so that record is still
    // flagged last.
    TOdbcBackgroundCount count;
    if (CountNumberOfRecords) {
        std::string countStatement;
        BuildCountStatement(countStatement);
        count.Start(target, countStatement);
    }
    auto settleCount = [&] {
        if (count.Pending()) ApplyOdbcCount(*this, count.Take());
    };

    std::string selectStatement;
    BuildSelectStatement(selectStatement);
    TOdbcStatement statement;
    if (!OpenOdbcStatement(statement, target, selectStatement, FieldDescs, error)) {
        settleCount();
        AddToLog("E", error);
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
    auto fetchRowset = [&statement](std::string& text) {
        const TOdbcFetch result = FetchRowset(statement, text);
        return result == TOdbcFetch::Row && statement.RowsFetched == 0 ? TOdbcFetch::End : result;
    };
    std::string message;
    std::size_t rowIndex = 0;
    bool haveRowset = false;
    // A rowset fetched early, while the count ran, to learn whether the row before it
    // was the last one.
    bool fetchedAhead = false;
    TOdbcFetch aheadResult = TOdbcFetch::End;
    std::string aheadMessage;
    try {
        while (!AbortExecution) {
            // Rows read one at a time cannot be looked ahead of: the count comes first.
            if (!statement.Bulk) settleCount();
            TOdbcFetch result = TOdbcFetch::Row;
            if (statement.Bulk) {
                if (!haveRowset || rowIndex >= statement.RowsFetched) {
                    if (count.Pending() && count.Ready()) settleCount();
                    if (fetchedAhead) {
                        result = aheadResult;
                        message.swap(aheadMessage);
                        fetchedAhead = false;
                    } else {
                        result = fetchRowset(message);
                    }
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
                result = FetchNextRow(statement, FieldDescs, &FReadData, message);
                if (result == TOdbcFetch::Warning)
                    AddToLog("W", "Warning while reading " + source + " at record " + std::to_string(FCurRecNo + 1) +
                                      ":" + message);
            }
            if (result == TOdbcFetch::End) break;
            if (result == TOdbcFetch::Error) {
                settleCount();
                AddToLog("E",
                         "Reading " + source + " failed after " + std::to_string(FCurRecNo) + " record(s):" + message);
                break;
            }
            if (result == TOdbcFetch::Truncated) {
                // The driver reported a column size smaller than a value: read that
                // column in pieces from a fresh execution, after the rows delivered.
                settleCount();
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
                settleCount();
                LogReadFirst(FConnection.NoOfRecordsToRead);
                if (bulkPath) AbortExecution = true;
                break;
            }
        }
    } catch (const EOdbcValueError& e) {
        settleCount();
        AddToLog("E", "Cannot read record " + std::to_string(FCurRecNo + 1) + " of " + source + ": " + e.what());
    }
    // A read cancelled does not wait for its count.
    if (!AbortExecution) settleCount();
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
