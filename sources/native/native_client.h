// What the shared read plan asks of each native database client (libpq, MariaDB
// Connector/C, libsqlite3, the Firebird client): connect, count, open a statement and
// describe its columns, fill the record row by row, list tables and databases.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/connection.h"
#include "model/record.h"
#include "reader/table_client.h"
#include "reader/table_split.h"
#include "sources/native/native_settings.h"
#include "util/string_array.h"

namespace quillon {

// A failure of a client call; the message says what failed and the client's reason,
// never the password.
using ENativeError = TTableError;

// A value of a row that cannot become text (a COPY row cut short, bytes that are no
// UTF-8): the read stops and the message names the column.
class ENativeValueError : public TTableValueError {
public:
    ENativeValueError(int column, const std::string& reason)
        : TTableValueError(static_cast<std::size_t>(column), reason) {}
};

// A column as the statement describes it; the type name in capitals ("INTEGER").
using TNativeColumn = TTableColumn;

class TSource;

// A value delivered as the database wrote it because it is not of its column's form
// (an infinite date): the first of its column, for a warning line.
struct TUnconvertedValue {
    std::size_t Column = 0;
    std::string Text;
    // What the column's type promised: "date", "time stamp", "time of day", "number".
    const char* Promised = "";
};

class TNativeClient {
public:
    virtual ~TNativeClient() = default;

    // Connects with the settings; throws ENativeError.
    virtual void Connect(const TNativeSettings& settings) = 0;
    virtual bool IsConnected() const = 0;
    // The first field of the first row of a count statement, as a 64-bit number.
    virtual std::int64_t Count(const std::string& statement) = 0;
    // Starts the count statement beside the read (on a connection of its own) and
    // returns true, or returns false when the client counts only with Count. The
    // answer comes from TakeCount, which waits for it; both throw ENativeError.
    virtual bool StartCount(const std::string& statement);
    virtual std::int64_t TakeCount();
    // Runs the select statement and describes its columns; rows come from Next.
    virtual void Open(const std::string& statement, std::vector<TNativeColumn>& columns) = 0;
    // Fills the record's values with the next row; false after the last row. Throws
    // ENativeError when the server fails mid-read, ENativeValueError for a bad value.
    virtual bool Next(TTrValues& record) = 0;
    // Ends the statement (also one not read to its end) and keeps the connection.
    virtual void CloseQuery() = 0;
    virtual void Disconnect() = 0;
    // The tables, as names ready to be put into a select statement.
    virtual void ListTables(const TNativeSettings& settings, StringArray& tables) = 0;
    // The databases of the server; throws when the kind has no such list.
    virtual void ListDatabases(const TNativeSettings& settings, StringArray& names);
    // The rows of a query on the read's connection, every value as text (nullopt for
    // NULL): the questions of a table's split. Throws ENativeError.
    virtual std::vector<TSplitQueries::TRow> QueryRows(const std::string& statement);
    // Runs a statement that gives no rows (a transaction's begin, a lock); throws ENativeError.
    virtual void Execute(const std::string& statement);
    // Moves the values noted since the last call into `values` (none by default).
    virtual void TakeUnconvertedValues(std::vector<TUnconvertedValue>& values) { values.clear(); }
};

// The source that reads through a client. Each kind's factory (native_sources.h) sits
// beside its client, so a module of one kind links one client library only.
// The factory makes the read's client, and one more for the planning connection of a
// table read in parts.
using TNativeClientFactory = std::unique_ptr<TNativeClient> (*)();
std::unique_ptr<TSource> MakeNativeSource(TNativeClientFactory makeClient);

}  // namespace quillon
