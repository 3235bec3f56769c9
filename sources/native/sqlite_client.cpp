// SQLite through libsqlite3: the file opened read-only (a mistyped path never leaves a
// new empty database behind), rows stepped one at a time. SQLite keeps any value in
// any column, so each value is written by what it holds: integers as stored, reals in
// the 15-digit form, texts of date and time columns in the time-stamp form when they
// are one, blobs as hexadecimal.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "reader/source.h"
#include "sources/native/native_client.h"
#include "sources/native/native_sources.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"
#include "util/startup_values.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// What a text value of a column becomes, from the column's declared type.
enum class TSqliteTextKind : std::uint8_t { Plain, DateTime, Time };

TSqliteTextKind TextKindOf(std::string_view declared) {
    const std::string type = UpperAscii(declared);
    if (type.find("TIMESTAMP") != std::string::npos || type.find("DATE") != std::string::npos)
        return TSqliteTextKind::DateTime;
    if (type.find("TIME") != std::string::npos) return TSqliteTextKind::Time;
    return TSqliteTextKind::Plain;
}

// SQLite keeps every value of a column of REAL affinity (a declared type naming REAL,
// FLOA or DOUB, and none of INT, CHAR, CLOB, TEXT) as an 8-byte double, whatever the
// declared name: its precision is a double's 53 bits, so a typed writer never takes a
// declared REAL or FLOAT for a 4-byte float.
bool HasRealAffinity(const std::string& type) {
    const auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
    if (has("INT") || has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB")) return false;
    return has("REAL") || has("FLOA") || has("DOUB");
}

std::string SqliteMessage(sqlite3* db) {
    return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
}

// The extended result code of the last failed call (SQLITE_BUSY_SNAPSHOT and the like):
// SQLite has no SQLSTATE, this is its native code.
long SqliteCode(sqlite3* db) {
    return db != nullptr ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
}

class TSqliteClient final : public TNativeClient {
public:
    ~TSqliteClient() override { Disconnect(); }

    void Connect(const TNativeSettings& settings) override;
    bool IsConnected() const override { return FDb != nullptr; }
    std::int64_t Count(const std::string& statement) override;
    void Open(const std::string& statement, std::vector<TNativeColumn>& columns) override;
    bool Next(TTrValues& record) override;
    void CloseQuery() override;
    void Disconnect() override;
    void ListTables(const TNativeSettings& settings, StringArray& tables) override;
    std::vector<TSplitQueries::TRow> QueryRows(const std::string& statement) override;
    void Execute(const std::string& statement) override;

private:
    sqlite3_stmt* Prepare(const std::string& statement);

    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStatement = nullptr;
    std::vector<TSqliteTextKind> FTextKinds;
};

void TSqliteClient::Connect(const TNativeSettings& settings) {
    Disconnect();
    const std::string& path = settings.DataBase.empty() ? settings.SourceFile : settings.DataBase;
    if (path.empty()) throw ENativeError("no SQLite database file is given (DataBase)");
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw ENativeError("the SQLite database file " + path + " does not exist");
    const int rc = sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = SqliteMessage(FDb);
        const long code = SqliteCode(FDb);
        Disconnect();
        throw ENativeError("cannot open the SQLite database " + path + ": " + message, "", code);
    }
    sqlite3_busy_timeout(FDb, settings.ConnectTimeOut * 1000);
    // A file that is no database is only found out by its first read.
    sqlite3_stmt* probe = Prepare("select count(*) from sqlite_master");
    sqlite3_finalize(probe);
    try {
        for (const std::string& statement : settings.SnapshotStatements) Execute(statement);
    } catch (...) {
        Disconnect();
        throw;
    }
}

std::vector<TSplitQueries::TRow> TSqliteClient::QueryRows(const std::string& statement) {
    sqlite3_stmt* prepared = Prepare(statement);
    std::vector<TSplitQueries::TRow> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
        TSplitQueries::TRow& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(prepared); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(prepared, c));
            row.push_back(sqlite3_column_type(prepared, c) == SQLITE_NULL || text == nullptr
                              ? std::nullopt
                              : std::optional<std::string>(
                                    std::in_place, text, static_cast<std::size_t>(sqlite3_column_bytes(prepared, c))));
        }
    }
    const std::string message = SqliteMessage(FDb);
    const long code = SqliteCode(FDb);
    sqlite3_finalize(prepared);
    if (rc != SQLITE_DONE) throw ENativeError("Cannot run \"" + statement + "\": " + message, "", code);
    return rows;
}

void TSqliteClient::Execute(const std::string& statement) {
    QueryRows(statement);
}

sqlite3_stmt* TSqliteClient::Prepare(const std::string& statement) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(FDb, statement.c_str(), static_cast<int>(statement.size()), &prepared, nullptr) !=
        SQLITE_OK) {
        const std::string message = SqliteMessage(FDb);
        const long code = SqliteCode(FDb);
        sqlite3_finalize(prepared);
        throw ENativeError("Cannot run \"" + statement + "\": " + message, "", code);
    }
    if (prepared == nullptr) throw ENativeError("Cannot run \"" + statement + "\": the statement is empty");
    return prepared;
}

std::int64_t TSqliteClient::Count(const std::string& statement) {
    sqlite3_stmt* prepared = Prepare(statement);
    const int rc = sqlite3_step(prepared);
    if (rc != SQLITE_ROW) {
        const std::string message = rc == SQLITE_DONE ? "no row" : SqliteMessage(FDb);
        const long code = rc == SQLITE_DONE ? 0 : SqliteCode(FDb);
        sqlite3_finalize(prepared);
        throw ENativeError("Cannot count with \"" + statement + "\": " + message, "", code);
    }
    const std::int64_t count = sqlite3_column_int64(prepared, 0);
    sqlite3_finalize(prepared);
    return count;
}

void TSqliteClient::Open(const std::string& statement, std::vector<TNativeColumn>& columns) {
    CloseQuery();
    FStatement = Prepare(statement);
    const int count = sqlite3_column_count(FStatement);
    columns.assign(static_cast<std::size_t>(count), TNativeColumn{});
    FTextKinds.assign(static_cast<std::size_t>(count), TSqliteTextKind::Plain);
    for (int i = 0; i < count; ++i) {
        TNativeColumn& column = columns[static_cast<std::size_t>(i)];
        const char* name = sqlite3_column_name(FStatement, i);
        column.Name = name != nullptr ? name : "";
        const char* declared = sqlite3_column_decltype(FStatement, i);
        column.DataType = declared != nullptr ? UpperAscii(declared) : "";
        if (HasRealAffinity(column.DataType)) column.Precision = 53;
        FTextKinds[static_cast<std::size_t>(i)] = TextKindOf(column.DataType);
    }
}

bool TSqliteClient::Next(TTrValues& record) {
    if (FStatement == nullptr) return false;
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) throw ENativeError(SqliteMessage(FDb), "", SqliteCode(FDb));
    const std::size_t count = FTextKinds.size();
    for (std::size_t i = 0; i < count; ++i) {
        TTrValue& field = record[i];
        const int column = static_cast<int>(i);
        field.ValueIsNull = false;
        switch (sqlite3_column_type(FStatement, column)) {
            case SQLITE_NULL:
                field.ValueIsNull = true;
                field.StrValue.clear();
                break;
            case SQLITE_INTEGER:
                field.StrValue.clear();
                FormatOdbcInteger(sqlite3_column_int64(FStatement, column), field.StrValue);
                break;
            case SQLITE_FLOAT:
                field.StrValue.clear();
                FormatOdbcDouble(sqlite3_column_double(FStatement, column), field.StrValue);
                break;
            case SQLITE_BLOB: {
                const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(FStatement, column));
                const int size = sqlite3_column_bytes(FStatement, column);
                field.StrValue.clear();
                AppendHexText(data, static_cast<std::size_t>(size), field.StrValue);
                break;
            }
            default: {
                const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
                const std::string_view text(data != nullptr ? data : "",
                                            static_cast<std::size_t>(sqlite3_column_bytes(FStatement, column)));
                const TSqliteTextKind kind = FTextKinds[i];
                // A text that is no date or time is kept as it is stored.
                if (kind == TSqliteTextKind::DateTime && DateTimeText(text, field.StrValue)) break;
                if (kind == TSqliteTextKind::Time && TimeText(text, field.StrValue)) break;
                field.StrValue.assign(text);
                break;
            }
        }
    }
    return true;
}

void TSqliteClient::CloseQuery() {
    sqlite3_finalize(FStatement);
    FStatement = nullptr;
}

void TSqliteClient::Disconnect() {
    CloseQuery();
    sqlite3_close_v2(FDb);
    FDb = nullptr;
}

void TSqliteClient::ListTables(const TNativeSettings&, StringArray& tables) {
    // A missing reserved-word list throws here, before the statement is taken.
    ReservedWordList();
    sqlite3_stmt* prepared = Prepare(
        "select name from sqlite_master where type = 'table' and name not like 'sqlite\\_%' escape '\\' "
        "order by name");
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(prepared, 0));
        const std::string text = name != nullptr ? name : "";
        tables.push_back(ListedName(text));
    }
    const std::string message = SqliteMessage(FDb);
    sqlite3_finalize(prepared);
    if (rc != SQLITE_DONE) throw ENativeError("Cannot list the tables: " + message);
}

}  // namespace

std::unique_ptr<TSource> MakeSqliteSource() {
    return MakeNativeSource([]() -> std::unique_ptr<TNativeClient> { return std::make_unique<TSqliteClient>(); });
}

}  // namespace quillon
