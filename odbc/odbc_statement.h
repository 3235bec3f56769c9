// One SQL statement turned into rows of text: open (connect, execute, describe, bind),
// fetch one row at a time or 500 rows per call into a row-wise rowset, close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/field_desc.h"
#include "model/record.h"
#include "odbc/odbc_cancel_watch.h"
#include "odbc/odbc_connection.h"
#include "odbc/odbc_error.h"
#include "odbc/odbc_handles.h"

namespace quillon {

// Rows per bulk fetch.
inline constexpr std::size_t kOdbcRowsetRows = 500;

// Turns one bound value (its buffer and the driver's length indicator) into text;
// false when the value is not what the column's type promises (a date text that is no
// date), and `out` then holds the driver's text as it is.
using TOdbcConvert = bool (*)(const char* value, std::int64_t length, std::string& out);

// How a column that is not bound is read with SQLGetData: as text taken as it is, as
// UTF-16 or binary, or as 8-bit text passed through the column's conversion.
enum class TOdbcPieces : std::uint8_t { Text, WideText, Binary, Converted };

// What was decided for one column when it was described.
struct TOdbcColumnPlan {
    std::int16_t CType = 0;
    // Bytes of the bound value area; 0: the column is read in pieces.
    std::int32_t Size = 0;
    // Offset of the value area within a row; the 8-byte length indicator follows it.
    std::size_t Offset = 0;
    std::size_t IndicatorOffset = 0;
    // The largest length indicator that means the whole value is in the buffer.
    std::uint64_t LongestFit = 0;
    TOdbcConvert Convert = nullptr;
    TOdbcPieces Pieces = TOdbcPieces::Text;
    // What a value of the column should be ("date", "number"), for the notice of one
    // that is not; and whether that notice was given for this statement.
    const char* ValueKind = "value";
    bool RawNoted = false;
};

// A value taken as the driver's text because it is not what its column's type promises;
// noted once per column and statement, for the caller to report.
struct TOdbcRawValue {
    std::size_t Column = 0;
    std::string Text;
};

// The result of one fetch; a fetch that fails throws TOdbcFailure instead.
enum class TOdbcFetch {
    Row,        // a row, every value complete
    Warning,    // a row, with a driver warning in the message
    End,        // no more rows
    Truncated,  // a value did not fit its buffer (TruncatedColumn); nothing was delivered
};

class TOdbcStatement {
public:
    TOdbcStatement() = default;
    TOdbcStatement(const TOdbcStatement&) = delete;
    TOdbcStatement& operator=(const TOdbcStatement&) = delete;

    // The connection of a statement opened with a target; a statement opened on a
    // caller's connection points there instead.
    TOdbcConnection OwnConnection;
    TOdbcConnection* Connection = &OwnConnection;
    // Declared after the connection, so it is freed first.
    TOdbcHandle Stmt{TOdbcHandleKind::Statement};
    // The statement text, kept so a column can be re-read in pieces.
    std::string Text;
    std::vector<TOdbcColumnPlan> Columns;
    std::size_t RowSize = 0;
    // One row, or kOdbcRowsetRows rows after SetupBulkFetch; 8-byte aligned.
    std::vector<std::uint64_t> RowBuffer;
    std::vector<std::uint16_t> RowStatus;
    std::uint64_t RowsFetched = 0;
    bool Bulk = false;
    int TruncatedColumn = -1;
    // Reused piece buffer of SQLGetData.
    std::string Scratch;
    // Values noted since the caller last took them (see TOdbcRawValue).
    std::vector<TOdbcRawValue> RawValues;
    // A bound value longer than its buffer may be read again from its row with
    // SQLGetData (in a rowset after SQLSetPos); off when the driver cannot.
    bool PositionedReads = true;
    // A fingerprint of the rows converted into a record, kept when a value longer than
    // its buffer may have to be read by running the statement again.
    bool Fingerprinting = true;
    std::uint64_t Fingerprint = 0;
    std::int64_t FingerprintRows = 0;
    // Bound columns of the current row still to be read whole (single-row fetch).
    std::vector<std::size_t> Deferred;
    // Told the statement handle while it exists, so that it can cancel a call in it.
    TOdbcCancelWatch* CancelWatch = nullptr;

    char* RowData(std::size_t row) { return reinterpret_cast<char*>(RowBuffer.data()) + row * RowSize; }
};

// Every function here throws TOdbcFailure when a call fails, unless it says otherwise.

// Connects (SQL Server when a database is given), executes, describes every column and
// binds those of known size.
void OpenOdbcStatement(TOdbcStatement& statement, const std::string& dataSource, const std::string& database,
                       const std::string& userName, const std::string& password, const std::string& text,
                       TODBCFieldDescs& descs, bool wideCharacters);

// Where and as whom a statement runs: a data source name with its login, or a
// connection string with both left empty.
struct TOdbcTarget {
    std::string DataSource;
    std::string UserName;
    std::string Password;
    bool WideCharacters = false;
};

// Executes on a connection the caller keeps open (for every table of a read).
void OpenOdbcStatement(TOdbcStatement& statement, TOdbcConnection& connection, const std::string& text,
                       TODBCFieldDescs& descs, bool wideCharacters);

// The same for a target (no SQL Server database).
void OpenOdbcStatement(TOdbcStatement& statement, const TOdbcTarget& target, const std::string& text,
                       TODBCFieldDescs& descs);

// Executes a statement that gives no rows (a lock, a transaction's settings) on the
// connection, and frees it.
void ExecuteOdbcCommand(TOdbcConnection& connection, const std::string& text);

void DescribeOdbcColumn(TOdbcStatement& statement, int column, TODBCFieldDesc& desc);

bool HasUnboundColumn(const TODBCFieldDescs& descs);

// Fetches one row into the descriptors' StrValue; false at the end. Driver warnings are
// not kept; a value longer than its buffer is a failure.
bool FetchOdbcRow(TOdbcStatement& statement, TODBCFieldDescs& descs);

// Fetches one row; with a record, the values go straight into its StrValue/ValueIsNull
// (null as the driver's indicator says), otherwise into the descriptors' StrValue. A
// warning's diagnostics are left in `warning` (emptied on every call).
TOdbcFetch FetchNextRow(TOdbcStatement& statement, TODBCFieldDescs& descs, TTrValues* record, TOdbcError& warning);

// Switches the statement to row-wise fetches of kOdbcRowsetRows rows. Never throws:
// false, with the reason in `reason`, leaves the statement on one row per fetch.
bool SetupBulkFetch(TOdbcStatement& statement, TODBCFieldDescs& descs, TOdbcError& reason);

// Fetches the next rowset (RowsFetched rows); a warning as in FetchNextRow.
TOdbcFetch FetchRowset(TOdbcStatement& statement, TOdbcError& warning);

// Converts row `row` of the last rowset; a value longer than its buffer is read from its
// row where the driver can position there. False when it cannot (TruncatedColumn is
// then set and the row is incomplete).
bool ConvertRowsetRow(TOdbcStatement& statement, TODBCFieldDescs& descs, std::size_t row, TTrValues* record = nullptr);

// Executes the statement again with `column` read in pieces, one row per fetch, and
// skips the `rowsToSkip` rows already delivered; throws (with the reason) also when
// those rows are not the rows of the fingerprint, or when no fingerprint was kept.
void ReexecuteWithColumnInPieces(TOdbcStatement& statement, TODBCFieldDescs& descs, int column,
                                 std::int64_t rowsToSkip);

// Frees the statement, the bind buffers and the statement's own connection (a
// caller's connection stays open); harmless when repeated.
void CloseOdbcStatement(TOdbcStatement& statement);

}  // namespace quillon
