// MySQL and MariaDB through MariaDB Connector/C. Rows stream with mysql_use_result (the
// client never holds a result whole); values arrive as text and each column's text
// becomes a value by a conversion chosen from its type once.
#include <errmsg.h>
#include <mysql.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include "reader/source.h"
#include "sources/native/native_client.h"
#include "sources/native/native_sources.h"
#include "sources/native/native_value_text.h"
#include "util/ascii_text.h"
#include "util/cancel_socket.h"
#include "util/name_tools.h"
#include "util/startup_values.h"
#include "util/utf8_tools.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// A column whose charsetnr equals this value is treated as bytes: TypeName gives it a binary type
// name and ConverterOf gives it hex text instead of keeping it as text.
constexpr unsigned kBinaryCharset = 63;

// BIT(1) arrives as one byte: its number.
bool BitValue(std::string_view text, std::string& out) {
    // The bytes are read as one big-endian unsigned number. For example, the single byte 0x01
    // gives "1", and the two bytes 0x01 0x02 give 258. ConverterOf sends only fields of length 1
    // or less here.
    std::uint64_t number = 0;
    for (char ch : text) number = (number << 8) | static_cast<unsigned char>(ch);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.assign(digits, end);
    return true;
}

// Clears `out` first so the hex text replaces the previous row's value held in the same record
// slot instead of being appended to it.
bool HexValue(std::string_view text, std::string& out) {
    out.clear();
    AppendHexText(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
    return true;
}

// Gives the capitalised type name reported for a column. The binary charset separates the byte
// kinds from the text kinds: a VARCHAR field with the binary charset becomes "VARBINARY". Types
// not listed get the empty string.
const char* TypeName(const MYSQL_FIELD& field) {
    const bool binary = field.charsetnr == kBinaryCharset;
    switch (field.type) {
        case MYSQL_TYPE_TINY:
            return "TINYINT";
        case MYSQL_TYPE_SHORT:
            return "SMALLINT";
        case MYSQL_TYPE_INT24:
            return "MEDIUMINT";
        case MYSQL_TYPE_LONG:
            return "INT";
        case MYSQL_TYPE_LONGLONG:
            return "BIGINT";
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            return "DECIMAL";
        case MYSQL_TYPE_FLOAT:
            return "FLOAT";
        case MYSQL_TYPE_DOUBLE:
            return "DOUBLE";
        case MYSQL_TYPE_BIT:
            return "BIT";
        case MYSQL_TYPE_YEAR:
            return "YEAR";
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
            return "DATE";
        case MYSQL_TYPE_TIME:
            return "TIME";
        case MYSQL_TYPE_DATETIME:
            return "DATETIME";
        case MYSQL_TYPE_TIMESTAMP:
            return "TIMESTAMP";
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
            return binary ? "BLOB" : "TEXT";
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
            return binary ? "VARBINARY" : "VARCHAR";
        case MYSQL_TYPE_STRING:
            return binary ? "BINARY" : "CHAR";
        case MYSQL_TYPE_ENUM:
            return "ENUM";
        case MYSQL_TYPE_SET:
            return "SET";
        case MYSQL_TYPE_JSON:
            return "JSON";
        case MYSQL_TYPE_GEOMETRY:
            return "GEOMETRY";
        default:
            return "";
    }
}

// Called once per column in Open; Next then applies the stored converter to every row. Integer
// types, YEAR, ENUM, SET and JSON fall to the default and keep their text as sent.
TValueConverter ConverterOf(const MYSQL_FIELD& field) {
    switch (field.type) {
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            return DecimalValue;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            return FloatValue;
        case MYSQL_TYPE_BIT:
            // BIT(1) is a flag, 0 or 1; wider bit strings are bytes, as the ODBC driver gives them.
            return field.length <= 1 ? BitValue : HexValue;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
            return DateTimeValue;
        case MYSQL_TYPE_TIME:
            return TimeValue;
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_GEOMETRY:
            // GEOMETRY also goes here, so a geometry column with the binary charset arrives as hex
            // text.
            return field.charsetnr == kBinaryCharset ? HexValue : KeepText;
        default:
            return KeepText;
    }
}

// FResult is non-null only between a successful Open and the end of its rows or CloseQuery.
// FConverters and FTextColumns hold one entry per column of the open statement, in column order.
class TMariaDbClient final : public TNativeClient {
public:
    ~TMariaDbClient() override { Disconnect(); }

    void Connect(const TNativeSettings& settings) override;
    bool IsConnected() const override { return FMysql != nullptr; }
    std::int64_t Count(const std::string& statement) override;
    void Open(const std::string& statement, std::vector<TNativeColumn>& columns) override;
    bool Next(TTrValues& record) override;
    void CloseQuery() override;
    void Disconnect() override;
    void ListTables(const TNativeSettings& settings, StringArray& tables) override;
    void ListDatabases(const TNativeSettings& settings, StringArray& names) override;
    std::vector<TSplitQueries::TRow> QueryRows(const std::string& statement) override;
    void Execute(const std::string& statement) override { Query(statement); }

private:
    void Query(const std::string& statement);
    static MYSQL* OpenConnection(const TNativeSettings& settings, const char* database);

    MYSQL* FMysql = nullptr;
    // A stop request shuts the connection's socket down: a read blocked on the server
    // fails at once.
    std::optional<TCancelSocket> FCancel;
    // The read and write time-out in seconds, 0 when none was given.
    int FTimeOut = 0;
    // A streamed result from mysql_use_result: rows are read from the socket as Next asks for
    // them.
    MYSQL_RES* FResult = nullptr;
    std::vector<TValueConverter> FConverters;
    // True where the converter is KeepText; only these columns get the UTF-8 check in Next.
    std::vector<bool> FTextColumns;
};

// A null handle gives fixed text instead of asking the client library for its error.
std::string MysqlMessage(MYSQL* mysql) {
    return mysql != nullptr ? mysql_error(mysql) : "out of memory";
}

// The line of a failed call with the client's SQLSTATE and error number beside it.
ENativeError MysqlFailure(const std::string& line, MYSQL* mysql) {
    // Reads the SQLSTATE and error number from the handle, so the handle must not be null and must
    // not be closed yet.
    return ENativeError(line, mysql_sqlstate(mysql), static_cast<long>(mysql_errno(mysql)));
}

// Builds and connects a new handle. The caller owns it and must close it with mysql_close. On
// failure the handle is closed here and ENativeError is thrown.
MYSQL* TMariaDbClient::OpenConnection(const TNativeSettings& settings, const char* database) {
    MYSQL* mysql = mysql_init(nullptr);
    if (mysql == nullptr) throw ENativeError("MariaDB client: out of memory");
    // The connect time-out is always set. NativeSettingsOf gives it 15 seconds when no TimeOut was
    // given.
    const unsigned timeout = static_cast<unsigned>(settings.ConnectTimeOut);
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // A server that goes silent mid-read: each read and write waits TimeOut at most,
    // when it is given (a long query that sends its first row late is no silent server).
    if (settings.TimeOut > 0) {
        const unsigned limit = static_cast<unsigned>(settings.TimeOut);
        mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &limit);
        mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &limit);
    }
    // Asks for utf8mb4 so text columns arrive as UTF-8, which Next checks them against.
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Compression is switched on only when the option's text is exactly "True".
    if (settings.Option("MySQL.Compress") == "True") mysql_options(mysql, MYSQL_OPT_COMPRESS, nullptr);
    if (settings.Option("MySQL.Protocol") == "mpSSL") {
        // Encryption alone would accept whoever answers: the certificate and host name
        // are checked, against the given CA or the system's store.
        const std::string ca = settings.Option("MySQL.SSLCACert");
        const std::string cert = settings.Option("MySQL.SSLCert");
        const std::string key = settings.Option("MySQL.SSLKey");
        mysql_ssl_set(mysql, key.empty() ? nullptr : key.c_str(), cert.empty() ? nullptr : cert.c_str(),
                      ca.empty() ? nullptr : ca.c_str(), nullptr, nullptr);
        // With no CA file given, the server certificate is checked against the certificates in
        // this directory.
        if (ca.empty()) mysql_options(mysql, MYSQL_OPT_SSL_CAPATH, "/etc/ssl/certs");
        const my_bool on = 1;
        mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_options(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    }
    // An empty server name goes in as nullptr, which lets the client library pick its local
    // default; the error message then shows "(local)". A port of 0 likewise means the library's
    // default port.
    const std::string& server = settings.Server;
    if (mysql_real_connect(mysql, server.empty() ? nullptr : server.c_str(), settings.UserName.c_str(),
                           settings.Password.c_str(), database, static_cast<unsigned>(settings.Port), nullptr,
                           0) == nullptr) {
        // The failure is built before mysql_close because its message, SQLSTATE and number are
        // read from the handle being closed.
        const ENativeError failure = MysqlFailure(
            "MySQL server " + (server.empty() ? std::string("(local)") : server) + ": " + MysqlMessage(mysql), mysql);
        mysql_close(mysql);
        throw failure;
    }
    return mysql;
}

// Any earlier connection is dropped first, so calling Connect again does not leak a handle.
void TMariaDbClient::Connect(const TNativeSettings& settings) {
    Disconnect();
    FMysql = OpenConnection(settings, settings.DataBase.empty() ? nullptr : settings.DataBase.c_str());
    FTimeOut = settings.TimeOut > 0 ? settings.TimeOut : 0;
    // The stop hook is built on the new connection's socket, after the connect has succeeded.
    const int socket = static_cast<int>(mysql_get_socket(FMysql));
    FCancel.emplace(socket);
    try {
        // These are the statements that join a shared snapshot. If one fails, the connection is
        // closed so it is not left half joined.
        for (const std::string& statement : settings.SnapshotStatements) Query(statement);
    } catch (...) {
        Disconnect();
        throw;
    }
}

// The statement's length is passed explicitly, so a statement is not cut at an embedded NUL.
void TMariaDbClient::Query(const std::string& statement) {
    if (mysql_real_query(FMysql, statement.data(), statement.size()) != 0)
        throw MysqlFailure("Cannot run \"" + statement + "\": " + MysqlMessage(FMysql), FMysql);
}

// The whole result is stored because only one row is expected. It is freed before any throw. For
// example, a first field of "42" gives 42, while NULL, no row or text that does not start with a
// number throws.
std::int64_t TMariaDbClient::Count(const std::string& statement) {
    Query(statement);
    MYSQL_RES* result = mysql_store_result(FMysql);
    if (result == nullptr) throw ENativeError("The count statement \"" + statement + "\" gave no rows");
    MYSQL_ROW row = mysql_fetch_row(result);
    std::int64_t count = 0;
    const bool ok = row != nullptr && row[0] != nullptr &&
                    std::from_chars(row[0], row[0] + std::strlen(row[0]), count).ec == std::errc();
    mysql_free_result(result);
    if (!ok) throw ENativeError("The count statement \"" + statement + "\" gave no number");
    return count;
}

// Any earlier streamed result is freed first; a new query on the connection cannot run while an
// unread mysql_use_result result is pending.
void TMariaDbClient::Open(const std::string& statement, std::vector<TNativeColumn>& columns) {
    CloseQuery();
    Query(statement);
    FResult = mysql_use_result(FMysql);
    // No result with a field count of 0 means the statement returns no rows, so no columns are
    // reported and Next returns false at once. A nonzero count means reading the result failed.
    if (FResult == nullptr) {
        if (mysql_field_count(FMysql) != 0)
            throw MysqlFailure("Cannot read \"" + statement + "\": " + MysqlMessage(FMysql), FMysql);
        columns.clear();
        FConverters.clear();
        return;
    }
    const unsigned count = mysql_num_fields(FResult);
    const MYSQL_FIELD* fields = mysql_fetch_fields(FResult);
    columns.assign(count, TNativeColumn{});
    FConverters.assign(count, KeepText);
    FTextColumns.assign(count, false);
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& field = fields[i];
        TNativeColumn& column = columns[i];
        column.Name.assign(field.name, field.name_length);
        column.DataType = TypeName(field);
        column.Length = static_cast<std::int32_t>(field.length);
        column.Scale = static_cast<std::int32_t>(field.decimals);
        FConverters[i] = ConverterOf(field);
        FTextColumns[i] = FConverters[i] == KeepText;
    }
}

// The record must already hold at least as many values as the open statement has columns. Values
// are written in place by index.
bool TMariaDbClient::Next(TTrValues& record) {
    if (FResult == nullptr) return false;
    MYSQL_ROW row = mysql_fetch_row(FResult);
    // A null row is either the normal end or a read failure, and mysql_errno tells them apart: 0
    // means the end.
    if (row == nullptr) {
        const unsigned error = mysql_errno(FMysql);
        std::string message = error != 0 ? MysqlMessage(FMysql) : std::string();
        // The client reports its read time-out as a lost connection.
        if (error == CR_SERVER_LOST && FTimeOut > 0)
            message += " (the server sent nothing for " + std::to_string(FTimeOut) +
                       " seconds (TimeOut), or it closed the connection)";
        if (error == 0) {
            CloseQuery();
            return false;
        }
        // The failure is built before CloseQuery, while the handle still holds this error's state.
        const ENativeError failure(message, mysql_sqlstate(FMysql), static_cast<long>(error));
        CloseQuery();
        throw failure;
    }
    // The lengths are used instead of NUL termination, so binary values keep any embedded zero
    // bytes.
    const unsigned long* lengths = mysql_fetch_lengths(FResult);
    const std::size_t count = FConverters.size();
    for (std::size_t i = 0; i < count; ++i) {
        TTrValue& value = record[i];
        value.ValueIsNull = row[i] == nullptr;
        if (value.ValueIsNull) {
            value.StrValue.clear();
            continue;
        }
        const std::string_view text(row[i], lengths[i]);
        if (FTextColumns[i] && !IsValidUtf8(text))
            throw ENativeValueError(static_cast<int>(i), "the value holds bytes that are no UTF-8");
        FConverters[i](text, value.StrValue);
    }
    return true;
}

void TMariaDbClient::CloseQuery() {
    if (FResult != nullptr) {
        // Freeing a result read with mysql_use_result reads the rows still coming.
        mysql_free_result(FResult);
        FResult = nullptr;
    }
}

// The result is freed and the stop hook dropped before the handle closes its socket. The pointer
// is reset, so a second call, including the one from the destructor, does nothing.
void TMariaDbClient::Disconnect() {
    CloseQuery();
    FCancel.reset();
    if (FMysql != nullptr) mysql_close(FMysql);
    FMysql = nullptr;
}

void TMariaDbClient::ListTables(const TNativeSettings& settings, StringArray& tables) {
    // A missing reserved-word list throws here, before the statement is taken.
    ReservedWordList();
    // The schema goes in as a parameter, never into the statement's text.
    MYSQL_STMT* statement = mysql_stmt_init(FMysql);
    if (statement == nullptr) throw ENativeError("Cannot list the tables: " + MysqlMessage(FMysql));
    const std::string sql = "select TABLE_NAME from information_schema.TABLES where TABLE_SCHEMA = ? order by 1";
    // A copy is made because the bound parameter needs a writable buffer. It and schemaLength must
    // stay alive until the statement has executed.
    std::string schema = settings.DataBase;
    // Reads the statement's error text before closing the statement, then throws, so every failure
    // path also frees the statement.
    auto fail = [&](const std::string& what) {
        const std::string message = what + mysql_stmt_error(statement);
        mysql_stmt_close(statement);
        throw ENativeError("Cannot list the tables: " + message);
    };
    if (mysql_stmt_prepare(statement, sql.data(), sql.size()) != 0) fail("");
    MYSQL_BIND parameter{};
    unsigned long schemaLength = schema.size();
    parameter.buffer_type = MYSQL_TYPE_STRING;
    parameter.buffer = schema.data();
    parameter.buffer_length = schemaLength;
    parameter.length = &schemaLength;
    if (mysql_stmt_bind_param(statement, &parameter) != 0 || mysql_stmt_execute(statement) != 0) fail("");
    // Each fetch writes into this fixed 256-byte buffer. A truncated fetch is still accepted, and
    // the name is cut to whatever fits the buffer.
    std::string name(256, '\0');
    unsigned long length = 0;
    my_bool isNull = 0;
    MYSQL_BIND column{};
    column.buffer_type = MYSQL_TYPE_STRING;
    column.buffer = name.data();
    column.buffer_length = name.size();
    column.length = &length;
    column.is_null = &isNull;
    if (mysql_stmt_bind_result(statement, &column) != 0) fail("");
    int rc = 0;
    // MYSQL_NO_DATA is the normal end of the loop; any other stop code is reported as a failure.
    while ((rc = mysql_stmt_fetch(statement)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
        const std::string table = name.substr(0, std::min<std::size_t>(length, name.size()));
        tables.push_back(ListedName(table, '`'));
    }
    if (rc != MYSQL_NO_DATA) fail("");
    mysql_stmt_close(statement);
}

// Uses a connection of its own with no database selected. That connection is closed before any
// throw, and the error message is taken before the close.
void TMariaDbClient::ListDatabases(const TNativeSettings& settings, StringArray& names) {
    MYSQL* mysql = OpenConnection(settings, nullptr);
    bool ok = mysql_query(mysql, "show databases") == 0;
    MYSQL_RES* result = ok ? mysql_store_result(mysql) : nullptr;
    ok = result != nullptr;
    const std::string message = ok ? std::string() : MysqlMessage(mysql);
    if (ok)
        while (MYSQL_ROW row = mysql_fetch_row(result))
            if (row[0] != nullptr) names.emplace_back(row[0]);
    if (result != nullptr) mysql_free_result(result);
    mysql_close(mysql);
    if (!ok) throw ENativeError("Cannot list the databases: " + message);
}

std::vector<TSplitQueries::TRow> TMariaDbClient::QueryRows(const std::string& statement) {
    Query(statement);
    // A statement that returns no rows also gives a null result here and is reported as a failure.
    MYSQL_RES* result = mysql_store_result(FMysql);
    if (result == nullptr) throw MysqlFailure("Cannot read \"" + statement + "\": " + MysqlMessage(FMysql), FMysql);
    std::vector<TSplitQueries::TRow> rows;
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        TSplitQueries::TRow& out = rows.emplace_back();
        // Values are copied with their lengths, and NULL becomes nullopt, so an empty string and
        // NULL stay distinct.
        for (unsigned c = 0; c < columns; ++c)
            out.push_back(row[c] == nullptr ? std::nullopt
                                            : std::optional<std::string>(std::in_place, row[c], lengths[c]));
    }
    mysql_free_result(result);
    return rows;
}

}  // namespace

std::unique_ptr<TSource> MakeMySqlSource() {
    // mysql_init sets the library up on its first call, which is not safe while another
    // thread does the same: the parts of a parallel read each connect on a thread.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
    // The lambda captures nothing, so it converts to the plain function pointer that
    // TNativeClientFactory is.
    return MakeNativeSource([]() -> std::unique_ptr<TNativeClient> { return std::make_unique<TMariaDbClient>(); });
}

}  // namespace quillon
