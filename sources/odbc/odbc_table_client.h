// The ODBC client as the table-read plan drives it: the statement on a connection kept
// by the source, a count in a child process beside the read, block fetch of 500 rows,
// the rowset walk with a fetch ahead while the count runs, a value longer than the
// driver said read again in pieces, and a notice per column whose values are not what
// its type promises.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/source_kind.h"
#include "odbc/odbc_cancel_watch.h"
#include "odbc/odbc_connection.h"
#include "odbc/odbc_record_count.h"
#include "odbc/odbc_statement.h"
#include "odbc/odbc_streaming.h"
#include "reader/table_client.h"
#include "sources/odbc/odbc_settings.h"

namespace quillon {

// The whole line of an ODBC failure, carrying the first diagnostic's SQLSTATE and
// native code to whoever writes or judges it.
TTableLineError OdbcFailure(const std::string& line, const TOdbcError& error);
// The failure's own line with its facts.
TTableLineError OdbcFailure(const TOdbcFailure& failure);

class TOdbcTableClient final : public TTableClient {
public:
    // connection: opened by the first read that needs it and kept by the caller, so
    // that several clients may each read on a connection of their own.
    // target: where the statements run, made once the driver manager is loaded.
    TOdbcTableClient(TOdbcConnection& connection, std::function<TOdbcTarget()> target);
    ~TOdbcTableClient() override;
    TOdbcTableClient(const TOdbcTableClient&) = delete;
    TOdbcTableClient& operator=(const TOdbcTableClient&) = delete;

    void Connect(TTableRead& read) override;
    void StartCount(const std::string& statement, TTableRead& read) override;
    std::optional<std::int64_t> TakeCount(TTableRead& read) override;
    void Open(const std::string& statement, std::vector<TTableColumn>& columns, TTableRead& read) override;
    void Prepare(TTableRead& read) override;
    bool Next(TTrValues& record, TTableRead& read) override;
    bool RowsAhead() const override;
    void Close(TTableRead& read) override;

private:
    // The driver's streaming settings for a data source that leaves them unset, added to
    // the target and logged.
    void StreamByDefault(TTableRead& read);
    // COUNT=estimate: the statistics query of the database behind the connection, or
    // the exact count when its statistics are not known.
    std::string EstimateOrCount(const std::string& statement, TTableRead& read);
    // The next row of the current rowset, fetching rowsets as needed.
    TOdbcFetch NextBulkRow(TTrValues& record, TTableRead& read);
    // The next rowset; one of no rows is the end.
    TOdbcFetch FetchRowsetOrEnd(TOdbcError& message);
    // "Reading <source> failed after N record(s):" and the failure.
    TTableLineError ReadFailure(const TOdbcError& error, TTableRead& read) const;
    // A value longer than the driver said: the column is read in pieces from a fresh
    // execution after the rows delivered; throws when that fails.
    void ReadColumnInPieces(TTableRead& read);
    void ReportRawValues(TTableRead& read);
    // The cancel watch for the statement about to run on a connection to a server; a
    // local driver (SQLite) reads without a thread.
    void StartWatch();
    void StopWatch();
    // The failure line of a call that the time-out gave up on.
    [[noreturn]] void ThrowTimedOut(TTableRead& read) const;
    void WarnAt(TTableRead& read, const TOdbcError& message);

    TOdbcConnection& FConnection;
    std::function<TOdbcTarget()> FMakeTarget;
    // The connection's ODBC settings, taken by Connect.
    TOdbcSettings FSettings;
    TOdbcTarget FTarget;
    TOdbcBackgroundCount FCount;
    // The count under way reads the database's statistics, which may not be made yet.
    bool FCountIsEstimate = false;
    TOdbcStatement FStatement;
    // The statement's columns with their bind buffers: the context gets a copy without.
    TODBCFieldDescs FDescs;
    TOdbcError FMessage;
    std::size_t FRowIndex = 0;
    bool FHaveRowset = false;
    // A rowset fetched early, while the count ran, to learn whether the row before it
    // was the last one.
    bool FFetchedAhead = false;
    TOdbcFetch FAheadResult = TOdbcFetch::End;
    TOdbcError FAheadMessage;
    // The fetch ahead failed: reported when its turn comes, after the rows before it.
    bool FAheadFailed = false;
    // After the statement: it goes first.
    std::unique_ptr<TOdbcCancelWatch> FWatch;
};

// The line that says a data source is read with the streaming settings it leaves unset
// (streaming.Added), naming the data source but never a connection string.
std::string StreamingNotice(const std::string& dataSource, const TStreamingDefaults& streaming);

}  // namespace quillon
