// The ODBC client of the table-read plan.
#include "sources/odbc/odbc_table_client.h"

#include <utility>

#include "model/source_kind_ids.h"
#include "odbc/odbc_connection_string.h"
#include "odbc/odbc_library.h"
#include "odbc/odbc_streaming.h"
#include "reader/data_reader.h"
#include "reader/source_context.h"
#include "reader/table_split.h"
#include "sources/odbc/oracle_odbc.h"
#include "util/ascii_text.h"

namespace quillon {

TTableLineError OdbcFailure(const std::string& line, const TOdbcError& error) {
    // Without a diagnostic the line carries no SQLSTATE or native code.
    if (error.Diagnostics.empty()) return TTableLineError(line);
    const TOdbcDiagnostic& first = error.Diagnostics.front();
    // Only the first diagnostic's SQLSTATE and native code go with the line, even when the driver
    // gave several.
    return TTableLineError(line, first.SqlState, static_cast<long>(first.NativeCode));
}

TTableLineError OdbcFailure(const TOdbcFailure& failure) {
    return OdbcFailure(failure.what(), failure.Error());
}

namespace {

std::string RecordText(const TTableRead& read) {
    // One-based: RecordNo() counts the records already delivered (the "failed after N record(s)"
    // lines use it so), so where it is 4 this gives "5", the record being read.
    return std::to_string(read.RecordNo() + 1);
}

}  // namespace

// Keeps a reference to the source's connection, which must outlive the client; the target function
// is called only in Connect.
TOdbcTableClient::TOdbcTableClient(TOdbcConnection& connection, std::function<TOdbcTarget()> target)
    : FConnection(connection), FMakeTarget(std::move(target)) {}

TOdbcTableClient::~TOdbcTableClient() {
    // The watch is stopped before the members go, so the connection no longer cancels by it and
    // the statement holds no pointer to it.
    StopWatch();
}

void TOdbcTableClient::StartWatch() {
    // Any watch left by an earlier statement is stopped first, so at most one exists.
    StopWatch();
    // A connection without sockets gets no watch: FWatch stays null, and every TOdbcWatchedCall
    // below receives nullptr.
    if (!FConnection.HasSockets()) return;
    // The watch takes the time-out given to SetOdbcTimeOut; the statement and the connection both
    // point at it until StopWatch.
    FWatch = std::make_unique<TOdbcCancelWatch>(OdbcTimeOut());
    FStatement.CancelWatch = FWatch.get();
    FConnection.setCancelByWatch(true);
}

void TOdbcTableClient::StopWatch() {
    if (!FWatch) return;
    // StartWatch is undone in reverse order before the watch is freed, so nothing keeps a dangling
    // pointer.
    FConnection.setCancelByWatch(false);
    FStatement.CancelWatch = nullptr;
    FWatch.reset();
}

void TOdbcTableClient::ThrowTimedOut(TTableRead& read) const {
    // Called only after FWatch->TimedOut() was checked, so FWatch is set here.
    throw TTableLineError("Reading " + read.Source() + " failed after " + std::to_string(read.RecordNo()) +
                          " record(s): " + FWatch->Reason());
}

void TOdbcTableClient::Connect(TTableRead& read) {
    // Without a driver manager nothing below can run: one clear line.
    if (std::string loadError; !EnsureOdbcLoaded(loadError)) throw TTableLineError(loadError);
    // From here on, FSettings decides the Oracle type mapping, the Excel bulk rule and the
    // estimate's table.
    FSettings = OdbcSettingsOf(read.Context().Connection());
    if (FSettings.Kind == dsDbf) read.Log(TLogLevel::Information, "Source Directory: " + FSettings.Directory);
    // The target is made only now, after the driver manager is known to be loaded.
    FTarget = FMakeTarget();
    // Must follow the target's creation: it may rewrite FTarget.DataSource before any open below
    // uses it.
    StreamByDefault(read);
}

std::string StreamingNotice(const std::string& dataSource, const TStreamingDefaults& streaming) {
    // A connection string is not shown: it may hold a password.
    std::string named = "The connection string";
    // A bare data source name is shown as is; for a connection string only its DSN attribute is
    // shown, and one without DSN is named only as "the connection string".
    if (!IsOdbcConnectionString(dataSource))
        named = "Data source " + dataSource;
    else if (const std::optional<std::string> dsn = FindConnectionAttribute(dataSource, "DSN"))
        named = "Data source " + *dsn;
    return named + " leaves streaming unset: reading with " + streaming.Added +
           ", so that the driver does not hold the whole result in memory";
}

void TOdbcTableClient::StreamByDefault(TTableRead& read) {
    const TStreamingDefaults streaming = WithStreamingDefaults(FTarget.DataSource);
    // Nothing added means the data source already sets streaming, so the target is left as given.
    if (streaming.Added.empty()) return;
    const std::string notice = StreamingNotice(FTarget.DataSource, streaming);
    // The target changes even when the connection is already open, so every table's target is the
    // same and only the notice is skipped.
    FTarget.DataSource = streaming.DataSource;
    // Said once, by the read that opens the connection; later tables reuse it.
    if (FConnection.IsOpen()) return;
    read.Log(TLogLevel::Information, notice);
}

void TOdbcTableClient::StartCount(const std::string& statement, TTableRead& read) {
    // Reset for each table, so a previous table's estimate cannot turn this count's open failure
    // into a warning in TakeCount.
    FCountIsEstimate = false;
    // The statistics query replaces the count only when COUNT=estimate is asked and the whole
    // table is counted; otherwise the exact statement is counted.
    if (read.Context().EstimateRecordCount() && read.CountsWholeTable()) {
        FCount.Start(FTarget, EstimateOrCount(statement, read));
        return;
    }
    FCount.Start(FTarget, statement);
}

std::string TOdbcTableClient::EstimateOrCount(const std::string& statement, TTableRead& read) {
    // Which database it is, the export's connection tells once open; the read opens it
    // anyway, and a failure to connect is reported there.
    try {
        // The export's connection is opened early only to learn its DBMS name; if that fails the
        // exact count is used, and Open reports the failure.
        if (!FConnection.IsOpen()) FConnection.Open(FTarget.DataSource, FTarget.UserName, FTarget.Password);
    } catch (const TOdbcFailure&) {
        return statement;
    }
    const std::string& dbms = FConnection.DbmsName();
    // The statistics are those of FSettings.Table; an empty result means no statistics query is
    // known for this kind of database.
    std::string estimate = EstimateStatement(DatabaseKindOfDbmsName(dbms), FSettings.Table);
    if (!estimate.empty()) {
        FCountIsEstimate = true;
        read.Log(TLogLevel::Information, "Count Statement: " + estimate);
        return estimate;
    }
    // An empty DBMS name is shown as "this database".
    read.Log(TLogLevel::Warning, "The statistics of " + (dbms.empty() ? std::string("this database") : dbms) +
                                     " are not known: the records of " + read.Source() + " are counted");
    return statement;
}

std::optional<std::int64_t> TOdbcTableClient::TakeCount(TTableRead& read) {
    const TOdbcCountOutcome outcome = FCount.Take();
    // Statistics not made yet (SQLite without ANALYZE has no sqlite_stat1) leave the
    // total unknown; the export is sound.
    if (outcome.OpenFailed) read.Log(FCountIsEstimate ? TLogLevel::Warning : TLogLevel::Error, outcome.Error);
    // Not counted leaves the total unknown (nullopt) instead of failing the read.
    if (!outcome.Counted) {
        read.Log(TLogLevel::Warning, "Unable to determine number of records in the Data Source: " + outcome.Error);
        return std::nullopt;
    }
    return outcome.Count;
}

void TOdbcTableClient::Open(const std::string& statement, std::vector<TTableColumn>& columns, TTableRead& read) {
    try {
        // Opens here only when neither an earlier table nor EstimateOrCount has opened the
        // connection.
        if (!FConnection.IsOpen()) FConnection.Open(FTarget.DataSource, FTarget.UserName, FTarget.Password);
        // After the count's process is started: that one is forked from a single thread.
        StartWatch();
        const TOdbcWatchedCall call(FWatch.get());
        OpenOdbcStatement(FStatement, FConnection, statement, FDescs, FTarget.WideCharacters);
    } catch (const TOdbcFailure& failure) {
        // When the watch gave up, the line reports the time-out and the records read, not the
        // driver's text.
        if (FWatch && FWatch->TimedOut()) ThrowTimedOut(read);
        throw OdbcFailure(failure);
    }
    // Oracle's types are mapped before the columns are built, so FDescs and the columns carry the
    // same mapped type.
    if (FSettings.Kind == dsOracle)
        for (TODBCFieldDesc& desc : FDescs) desc.DataType = OracleDataType(desc.DataType);
    // The columns are copies of the descriptions without their bind buffers; FDescs keeps the
    // buffers for fetching.
    columns.assign(FDescs.size(), TTableColumn{});
    for (std::size_t i = 0; i < FDescs.size(); ++i) {
        const TODBCFieldDesc& desc = FDescs[i];
        columns[i] = TTableColumn{desc.FieldName, desc.DataType,  desc.Length,      desc.Precision,
                                  desc.Scale,     desc.Mandatory, desc.ODBCDataType};
    }
}

void TOdbcTableClient::Prepare(TTableRead& read) {
    // Bulk fetch is tried unless the settings disable it, a column is unbound or the source is
    // Excel; if setup fails, a warning is logged and rows are fetched one per call.
    const bool bulkChosen = !FSettings.DisableBulkFetch && !HasUnboundColumn(FDescs) && FSettings.Kind != dsExcel;
    if (bulkChosen) {
        TOdbcError error;
        if (SetupBulkFetch(FStatement, FDescs, error))
            read.Log(TLogLevel::Information, "Using Bulk Fetch");
        else
            read.Log(TLogLevel::Warning, "Bulk fetch is not available, reading one row per fetch: " + error.Text());
    }
}

TTableLineError TOdbcTableClient::ReadFailure(const TOdbcError& error, TTableRead& read) const {
    return OdbcFailure(
        "Reading " + read.Source() + " failed after " + std::to_string(read.RecordNo()) + " record(s):" + error.Text(),
        error);
}

TOdbcFetch TOdbcTableClient::FetchRowsetOrEnd(TOdbcError& message) {
    const TOdbcWatchedCall call(FWatch.get());
    const TOdbcFetch result = FetchRowset(FStatement, message);
    // A rowset with zero rows fetched counts as the end, so callers only check the result.
    return result == TOdbcFetch::Row && FStatement.RowsFetched == 0 ? TOdbcFetch::End : result;
}

TOdbcFetch TOdbcTableClient::NextBulkRow(TTrValues& record, TTableRead& read) {
    TOdbcFetch result = TOdbcFetch::Row;
    // A rowset is fetched at the start, after the current one's last row, or after FHaveRowset was
    // cleared by a fetch ahead or a re-execution.
    if (!FHaveRowset || FRowIndex >= FStatement.RowsFetched) {
        // A count that is there is applied at the first rowset after it.
        if (read.CountPending() && FCount.Ready()) read.SettleCount();
        // A rowset fetched ahead takes the place of a fetch; its failure is thrown only now, after
        // every row before it was delivered.
        if (FFetchedAhead) {
            result = FAheadResult;
            std::swap(FMessage, FAheadMessage);
            FFetchedAhead = false;
            if (FAheadFailed) {
                FAheadFailed = false;
                throw TOdbcFailure(FMessage);
            }
        } else {
            result = FetchRowsetOrEnd(FMessage);
        }
        FHaveRowset = true;
        FRowIndex = 0;
    }
    // A warning is logged and the row is still converted; a value too long for its buffer gives
    // Truncated, and FRowIndex stays on that row.
    if (result == TOdbcFetch::Row || result == TOdbcFetch::Warning) {
        if (result == TOdbcFetch::Warning) WarnAt(read, FMessage);
        result = ConvertRowsetRow(FStatement, FDescs, FRowIndex, &record) ? TOdbcFetch::Row : TOdbcFetch::Truncated;
        if (result == TOdbcFetch::Row) ++FRowIndex;
    }
    // The next rowset is fetched early only while a count is pending and the row just converted
    // was the last of its rowset: with 500 rows fetched, after the 500th row FRowIndex is 500.
    if (result == TOdbcFetch::Row && read.CountPending() && FRowIndex >= FStatement.RowsFetched) {
        // The row just converted ends its rowset: fetch the next one now (the row is
        // already out of the buffer), so the plan waits for the count only when there
        // is none.
        try {
            // A failure is kept, not thrown, so the row already converted is still delivered.
            FAheadResult = FetchRowsetOrEnd(FAheadMessage);
        } catch (const TOdbcFailure& failure) {
            FAheadMessage = failure.Error();
            FAheadFailed = true;
        }
        FFetchedAhead = true;
        FHaveRowset = false;  // the next turn takes the rowset fetched ahead
    }
    return result;
}

bool TOdbcTableClient::RowsAhead() const {
    // Rows can be ahead only in bulk fetch: unread rows of the current rowset, or a rowset fetched
    // ahead that is not the end.
    if (!FStatement.Bulk) return false;
    if (FHaveRowset && FRowIndex < FStatement.RowsFetched) return true;
    return FFetchedAhead && FAheadResult != TOdbcFetch::End;
}

bool TOdbcTableClient::Next(TTrValues& record, TTableRead& read) {
    for (;;) {
        TOdbcFetch result = TOdbcFetch::Row;
        try {
            if (FStatement.Bulk) {
                result = NextBulkRow(record, read);
            } else {
                {
                    // Scoped so that the watch covers only the fetch, not the warning's log line.
                    const TOdbcWatchedCall call(FWatch.get());
                    result = FetchNextRow(FStatement, FDescs, &record, FMessage);
                }
                if (result == TOdbcFetch::Warning) WarnAt(read, FMessage);
            }
        } catch (const TOdbcFailure& failure) {
            if (FWatch && FWatch->TimedOut()) ThrowTimedOut(read);
            // Any other ODBC failure leaves as one line naming the source and the records read so
            // far.
            throw ReadFailure(failure.Error(), read);
        }
        if (result == TOdbcFetch::End) return false;
        // On Truncated the count is settled, the statement is re-executed with the column read in
        // pieces, and the fetch is tried again.
        if (result != TOdbcFetch::Truncated) break;
        read.SettleCount();
        ReadColumnInPieces(read);
        // Makes the bulk path fetch a new rowset from the re-executed statement instead of reading
        // the old buffer.
        FHaveRowset = false;
    }
    // Values the fetch could not read as their type are reported per row, then cleared.
    if (!FStatement.RawValues.empty()) ReportRawValues(read);
    return true;
}

void TOdbcTableClient::ReadColumnInPieces(TTableRead& read) {
    // TruncatedColumn is set by the fetch that returned Truncated and is used as an index into
    // FDescs.
    const int column = FStatement.TruncatedColumn;
    const std::string name = FDescs[static_cast<std::size_t>(column)].FieldName;
    read.Log(TLogLevel::Warning, "Column " + name + " of " + read.Source() +
                                     " holds a value longer than the driver reported (record " + RecordText(read) +
                                     "); reading the column in pieces from there on");
    try {
        const TOdbcWatchedCall call(FWatch.get());
        // The fresh execution skips the read.RecordNo() records already delivered.
        ReexecuteWithColumnInPieces(FStatement, FDescs, column, read.RecordNo());
    } catch (const TOdbcFailure& failure) {
        if (FWatch && FWatch->TimedOut()) ThrowTimedOut(read);
        throw OdbcFailure("Cannot read the value of column " + name + " in record " + RecordText(read) + " of " +
                              read.Source() + " in full:" + failure.Error().Text(),
                          failure.Error());
    }
}

// One line per column whose values are not all what its type promises: the value is
// delivered as the driver wrote it, and the user learns which column holds such values.
void TOdbcTableClient::ReportRawValues(TTableRead& read) {
    // A value over 60 bytes is cut, stepping back over UTF-8 continuation bytes so that no
    // character is split: if byte 60 continues a character that begins at byte 59, the cut becomes
    // 59.
    constexpr std::size_t kShownBytes = 60;
    for (const TOdbcRawValue& raw : FStatement.RawValues) {
        std::string shown = raw.Text;
        if (shown.size() > kShownBytes) {
            std::size_t cut = kShownBytes;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
            shown.resize(cut);
            shown += "...";
        }
        read.Log(TLogLevel::Warning, "Column " + FDescs[raw.Column].FieldName + " of " + read.Source() +
                                         " holds a value that is no " + FStatement.Columns[raw.Column].ValueKind +
                                         ", \"" + shown + "\" (record " + RecordText(read) +
                                         "); such values are delivered as the driver gives them");
    }
    // Cleared so that the next row's report names only its own values.
    FStatement.RawValues.clear();
}

void TOdbcTableClient::WarnAt(TTableRead& read, const TOdbcError& message) {
    read.Log(TLogLevel::Warning,
             "Warning while reading " + read.Source() + " at record " + RecordText(read) + ":" + message.Text());
}

void TOdbcTableClient::Close(TTableRead&) {
    {
        // Closing talks to the server too (a cursor to close, a result to drain).
        const TOdbcWatchedCall call(FWatch.get());
        // Watched, since closing may wait on the server; the watch is stopped only afterwards.
        CloseOdbcStatement(FStatement);
    }
    StopWatch();
}

}  // namespace quillon
