// The one read plan of the database clients (ODBC, the JDBC bridge, each native client)
// and the interface it drives: connect, count beside the read, open a statement and
// describe its columns, fill the next record, close. The plan writes the failure lines,
// defines the fields, applies the record limit and cancel; a client knows its library.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/record.h"
#include "reader/field_declaration.h"
#include "reader/log_level.h"

namespace quillon {

class TSourceContext;
class TTableClient;

// A failure of a client call. The message says what failed and the library's reason,
// never a password; SQLSTATE and native code travel with it when the library gave them.
class TTableError : public std::runtime_error {
public:
    explicit TTableError(const std::string& reason, std::string sqlState = {}, long nativeCode = 0)
        : std::runtime_error(reason), FSqlState(std::move(sqlState)), FNativeCode(nativeCode) {}
    const std::string& SqlState() const { return FSqlState; }
    long NativeCode() const { return FNativeCode; }

private:
    std::string FSqlState;
    long FNativeCode;
};

// A failure whose message is the whole log line, written by the client in its own words.
class TTableLineError : public TTableError {
public:
    using TTableError::TTableError;
};

// A value of a row that cannot become text: the read stops and the line names the column.
class TTableValueError : public TTableError {
public:
    TTableValueError(std::size_t column, const std::string& reason) : TTableError(reason), FColumn(column) {}
    std::size_t Column() const { return FColumn; }

private:
    std::size_t FColumn;
};

// One column as the statement describes it; the plan makes it a field.
using TTableColumn = TFieldDeclaration;

// The plan as a client sees it during one table's read.
class TTableRead {
public:
    TTableRead(TSourceContext& context, TTableClient& client);

    TSourceContext& Context() { return FContext; }
    // The table or select statement, for messages.
    const std::string& Source() const { return FSource; }
    void Log(TLogLevel level, const std::string& text);
    // Records delivered so far.
    std::int64_t RecordNo() const;

    // True while a count started beside the read has not been applied.
    bool CountPending() const { return FCountPending; }
    // Applies the count now (waiting for it): the total, the "has N records" line, or the
    // client's lines of a failed count.
    void SettleCount();
    // The count under way is the whole table's (no part of it): one a database's
    // statistics can stand for.
    bool CountsWholeTable() const { return FCountsWholeTable; }

private:
    friend void ReadTable(TSourceContext&, TTableClient&, const std::string&);
    // Connect, count, open; false after the failure's line.
    bool Begin(std::vector<TTableColumn>& columns, const std::string& predicate);
    // Every row to the context, the failure lines, the count applied in time.
    void Loop(const std::vector<TTableColumn>& columns);
    // The client's next row; false at the end or after the line of its failure.
    bool NextRow(TTrValues& record, const std::vector<TTableColumn>& columns);

    TSourceContext& FContext;
    TTableClient& FClient;
    std::string FSource;
    bool FCountPending = false;
    bool FCountsWholeTable = false;
};

class TTableClient {
public:
    virtual ~TTableClient() = default;

    // Connects when not connected yet, and writes the lines that name the database.
    // Throws TTableError (the line is "Could not connect: <reason>") or TTableLineError.
    virtual void Connect(TTableRead& read) = 0;
    // Starts counting the rows of the count statement, beside the read when the client
    // can; the outcome comes from TakeCount.
    virtual void StartCount(const std::string& statement, TTableRead& read) = 0;
    // The count, waiting for it; nullopt when it failed, after logging why.
    virtual std::optional<std::int64_t> TakeCount(TTableRead& read) = 0;
    // Runs the select statement and describes its columns. Throws TTableError, whose
    // message is the whole line.
    virtual void Open(const std::string& statement, std::vector<TTableColumn>& columns, TTableRead& read) = 0;
    // After the fields are defined: choices of the read the client reports.
    virtual void Prepare(TTableRead&) {}
    // Fills the record with the next row; false after the last. Throws TTableError
    // ("Reading <source> failed after N record(s): <reason>"), TTableValueError or
    // TTableLineError.
    virtual bool Next(TTrValues& record, TTableRead& read) = 0;
    // True when a row after the one just filled is known to exist; until then the plan
    // applies a pending count before the record goes out, so the last record is flagged.
    virtual bool RowsAhead() const { return false; }
    // Ends the statement (also one not read to its end); the connection stays.
    virtual void Close(TTableRead& read) = 0;
    // The FieldID of the first field.
    virtual std::int32_t FirstFieldId() const { return 0; }
};

// Reads the context's table or statement through the client: connect, count, open,
// define the fields, deliver every row, the failure lines, the limit and cancel. A
// predicate (an SQL condition) reads only the rows that meet it, and counts only them:
// several clients, each on a connection of its own, can read parts of one table.
void ReadTable(TSourceContext& context, TTableClient& client, const std::string& predicate = {});

// The statement limited to the rows that meet the predicate; unchanged without one.
std::string WithPredicate(const std::string& statement, const std::string& predicate);

}  // namespace quillon
