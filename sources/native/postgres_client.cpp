// PostgreSQL through libpq. Tables and statements that COPY accepts are read with
// COPY (...) TO STDOUT (FORMAT csv), the fastest way a server hands out rows; their
// columns are described first with a prepared statement. Other statements run in
// single-row mode. The session fixes every setting that shapes the text of a value.
#include <libpq-fe.h>

#include <charconv>
#include <list>
#include <map>
#include <memory>

#include "reader/source.h"
#include "sources/native/copy_row_values.h"
#include "sources/native/native_client.h"
#include "sources/native/native_sources.h"
#include "sources/native/native_value_text.h"
#include "sources/native/pg_types.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"
#include "util/startup_values.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// The system's CA bundle: libpq of this release has no "sslrootcert=system".
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

constexpr const char* kSessionSettings =
    "SET DateStyle TO 'ISO, YMD'; SET IntervalStyle TO 'postgres'; SET bytea_output TO 'hex'; "
    "SET extra_float_digits TO 3";

struct TPgResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using TPgResult = std::unique_ptr<PGresult, TPgResultFree>;

std::string PgMessage(const PGconn* connection) {
    std::string message = connection != nullptr ? PQerrorMessage(connection) : "out of memory";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

std::string ResultMessage(const PGresult* result, const PGconn* connection) {
    if (result == nullptr) return PgMessage(connection);
    std::string message = PQresultErrorMessage(result);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message.empty() ? PgMessage(connection) : message;
}

// A statement's text without the semicolons and blanks that end it, to go inside COPY (...).
std::string_view StatementBody(std::string_view statement) {
    while (!statement.empty() && (statement.back() == ';' || static_cast<unsigned char>(statement.back()) <= ' '))
        statement.remove_suffix(1);
    return statement;
}

class TPostgresClient final : public TNativeClient {
public:
    ~TPostgresClient() override { Disconnect(); }

    void Connect(const TReaderConnection& connection, const TNativeSettings& settings) override;
    bool IsConnected() const override { return FConnection != nullptr; }
    std::int64_t Count(const std::string& statement) override;
    bool StartCount(const std::string& statement) override;
    std::int64_t TakeCount() override;
    void Open(const std::string& statement, std::vector<TNativeColumn>& columns) override;
    bool Next(TTrValues& record) override;
    void CloseQuery() override;
    void Disconnect() override;
    void ListTables(const TReaderConnection& connection, StringArray& tables) override;
    void ListDatabases(const TReaderConnection& connection, StringArray& names) override;

private:
    static PGconn* OpenConnection(const TReaderConnection& connection, const TNativeSettings& settings,
                                  const std::string& database);
    TPgResult Exec(const std::string& statement, ExecStatusType expected);
    void DescribeTypes(const PGresult* description, std::vector<TNativeColumn>& columns);
    bool NextCopyRow(TTrValues& record);
    bool NextSingleRow(TTrValues& record);
    // Reads the results of the statement to their end; throws the first error.
    void DrainResults();

    PGconn* FConnection = nullptr;
    // The count's own connection, opened by the first count and kept for the read.
    PGconn* FCountConnection = nullptr;
    std::string FCountStatement;
    TReaderConnection FReaderConnection;
    TNativeSettings FSettings;
    bool FUseCopy = true;
    // The statement in progress: COPY or single-row, none when idle.
    enum class TMode : std::uint8_t { Idle, Copy, SingleRow } FMode = TMode::Idle;
    std::vector<TValueConverter> FConverters;
    TCopyRowDecoder FDecoder;
    char* FCopyBuffer = nullptr;
    TPgResult FRow;
    std::map<unsigned, std::string> FTypeNames;
};

PGconn* TPostgresClient::OpenConnection(const TReaderConnection& connection, const TNativeSettings& settings,
                                        const std::string& database) {
    std::vector<const char*> keys;
    std::vector<const char*> values;
    const std::string port = settings.Port > 0 ? std::to_string(settings.Port) : std::string();
    const std::string timeout = std::to_string(ConnectTimeoutSeconds(connection));
    const bool tls = settings.Option("PostgreSQL.SSLMode") == "smRequire";
    const std::string caFile =
        !settings.Option("PostgreSQL.SSLCACert").empty() ? settings.Option("PostgreSQL.SSLCACert") : kSystemCaBundle;
    const std::string certFile = settings.Option("PostgreSQL.SSLCert");
    const std::string keyFile = settings.Option("PostgreSQL.SSLKey");
    // The texts live here until the connection is made (a list never moves them).
    std::list<std::string> texts;
    auto add = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        keys.push_back(key);
        values.push_back(texts.emplace_back(value).c_str());
    };
    add("host", settings.Server);
    add("port", port);
    add("dbname", database);
    add("user", settings.UserName);
    add("password", settings.Password);
    add("connect_timeout", timeout);
    add("client_encoding", std::string("UTF8"));
    add("application_name", std::string("quillon"));
    if (tls) {
        // Encryption alone would accept whoever answers: the server's certificate and
        // host name are checked.
        add("sslmode", std::string("verify-full"));
        add("sslrootcert", caFile);
        add("sslcert", certFile);
        add("sslkey", keyFile);
    } else {
        add("sslmode", std::string("disable"));
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* opened = PQconnectdbParams(keys.data(), values.data(), 0);
    if (opened == nullptr || PQstatus(opened) != CONNECTION_OK) {
        const std::string message = PgMessage(opened);
        PQfinish(opened);
        throw ENativeError("PostgreSQL server " + (settings.Server.empty() ? std::string("(local)") : settings.Server) +
                           ", database " + database + ": " + message);
    }
    return opened;
}

void TPostgresClient::Connect(const TReaderConnection& connection, const TNativeSettings& settings) {
    Disconnect();
    FSettings = settings;
    FReaderConnection = connection;
    FConnection = OpenConnection(connection, settings, settings.DataBase);
    try {
        Exec(kSessionSettings, PGRES_COMMAND_OK);
    } catch (...) {
        Disconnect();
        throw;
    }
    FUseCopy = !connection.DisableBulkFetch;
}

TPgResult TPostgresClient::Exec(const std::string& statement, ExecStatusType expected) {
    TPgResult result(PQexec(FConnection, statement.c_str()));
    if (result == nullptr || PQresultStatus(result.get()) != expected)
        throw ENativeError("Cannot run \"" + statement + "\": " + ResultMessage(result.get(), FConnection));
    return result;
}

std::int64_t TPostgresClient::Count(const std::string& statement) {
    TPgResult result = Exec(statement, PGRES_TUPLES_OK);
    if (PQntuples(result.get()) < 1 || PQnfields(result.get()) < 1 || PQgetisnull(result.get(), 0, 0))
        throw ENativeError("The count statement \"" + statement + "\" gave no number");
    const char* text = PQgetvalue(result.get(), 0, 0);
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        throw ENativeError("The count statement \"" + statement + "\" gave \"" + text + "\", no number");
    }
}

bool TPostgresClient::StartCount(const std::string& statement) {
    if (FCountConnection == nullptr)
        FCountConnection = OpenConnection(FReaderConnection, FSettings, FSettings.DataBase);
    FCountStatement = statement;
    if (PQsendQuery(FCountConnection, statement.c_str()) == 0)
        throw ENativeError("Cannot run \"" + statement + "\": " + PgMessage(FCountConnection));
    return true;
}

std::int64_t TPostgresClient::TakeCount() {
    std::string error;
    std::int64_t count = -1;
    while (PGresult* result = PQgetResult(FCountConnection)) {
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            if (error.empty()) error = ResultMessage(result, FCountConnection);
        } else if (PQntuples(result) > 0 && PQnfields(result) > 0 && !PQgetisnull(result, 0, 0)) {
            const char* text = PQgetvalue(result, 0, 0);
            const std::string_view digits(text);
            if (std::from_chars(digits.data(), digits.data() + digits.size(), count).ec != std::errc()) count = -1;
        }
        PQclear(result);
    }
    if (!error.empty()) throw ENativeError("Cannot run \"" + FCountStatement + "\": " + error);
    if (count < 0) throw ENativeError("The count statement \"" + FCountStatement + "\" gave no number");
    return count;
}

void TPostgresClient::DescribeTypes(const PGresult* description, std::vector<TNativeColumn>& columns) {
    const int count = PQnfields(description);
    columns.assign(static_cast<std::size_t>(count), TNativeColumn{});
    FConverters.assign(static_cast<std::size_t>(count), KeepText);
    std::string unknown;
    for (int i = 0; i < count; ++i) {
        TNativeColumn& column = columns[static_cast<std::size_t>(i)];
        column.Name = PQfname(description, i);
        const unsigned oid = PQftype(description, i);
        const int modifier = PQfmod(description, i);
        FConverters[static_cast<std::size_t>(i)] = PgValueConverter(oid);
        if (const char* name = PgTypeName(oid)) {
            column.DataType = name;
        } else if (auto known = FTypeNames.find(oid); known != FTypeNames.end()) {
            column.DataType = known->second;
        } else {
            unknown += (unknown.empty() ? "" : ",") + std::to_string(oid);
        }
        if ((oid == 1042 || oid == 1043) && modifier >= 4) column.Length = modifier - 4;
        if (oid == 1700 && modifier >= 4) {
            column.Precision = ((modifier - 4) >> 16) & 0xffff;
            column.Scale = (modifier - 4) & 0xffff;
            column.Length = column.Precision;
        }
    }
    if (unknown.empty()) return;
    // Types of extensions and domains: their names from the catalog, once per read.
    TPgResult names =
        Exec("select oid::int8, upper(typname) from pg_type where oid in (" + unknown + ")", PGRES_TUPLES_OK);
    for (int r = 0; r < PQntuples(names.get()); ++r)
        FTypeNames[static_cast<unsigned>(std::stoul(PQgetvalue(names.get(), r, 0)))] = PQgetvalue(names.get(), r, 1);
    for (int i = 0; i < count; ++i)
        if (auto known = FTypeNames.find(PQftype(description, i)); known != FTypeNames.end())
            columns[static_cast<std::size_t>(i)].DataType = known->second;
}

void TPostgresClient::Open(const std::string& statement, std::vector<TNativeColumn>& columns) {
    CloseQuery();
    TPgResult prepared(PQprepare(FConnection, "", statement.c_str(), 0, nullptr));
    if (prepared == nullptr || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        throw ENativeError("Cannot run \"" + statement + "\": " + ResultMessage(prepared.get(), FConnection));
    TPgResult description(PQdescribePrepared(FConnection, ""));
    if (description == nullptr || PQresultStatus(description.get()) != PGRES_COMMAND_OK)
        throw ENativeError("Cannot describe \"" + statement + "\": " + ResultMessage(description.get(), FConnection));
    DescribeTypes(description.get(), columns);
    FDecoder.setFieldCount(columns.size());

    if (FUseCopy && !columns.empty()) {
        // The line break keeps a comment at the statement's end from hiding the closing parenthesis.
        const std::string copy = "COPY (" + std::string(StatementBody(statement)) + "\n) TO STDOUT (FORMAT csv)";
        TPgResult started(PQexec(FConnection, copy.c_str()));
        if (started != nullptr && PQresultStatus(started.get()) == PGRES_COPY_OUT) {
            FMode = TMode::Copy;
            return;
        }
        // COPY takes only queries; anything else runs as it is.
        if (PQtransactionStatus(FConnection) == PQTRANS_INERROR) Exec("ROLLBACK", PGRES_COMMAND_OK);
    }
    if (PQsendQuery(FConnection, statement.c_str()) == 0 || PQsetSingleRowMode(FConnection) == 0)
        throw ENativeError("Cannot run \"" + statement + "\": " + PgMessage(FConnection));
    FMode = TMode::SingleRow;
}

bool TPostgresClient::Next(TTrValues& record) {
    switch (FMode) {
        case TMode::Copy:
            return NextCopyRow(record);
        case TMode::SingleRow:
            return NextSingleRow(record);
        case TMode::Idle:
            break;
    }
    return false;
}

bool TPostgresClient::NextCopyRow(TTrValues& record) {
    if (FCopyBuffer != nullptr) {
        PQfreemem(FCopyBuffer);
        FCopyBuffer = nullptr;
    }
    const int size = PQgetCopyData(FConnection, &FCopyBuffer, 0);
    if (size == -1) {
        // The end of the data: the command's own result says whether all of it came.
        FMode = TMode::Idle;
        DrainResults();
        return false;
    }
    if (size < 0) {
        FMode = TMode::Idle;
        throw ENativeError(PgMessage(FConnection));
    }
    CopyRowToRecord(FDecoder, FConverters, std::string_view(FCopyBuffer, static_cast<std::size_t>(size)), record);
    return true;
}

bool TPostgresClient::NextSingleRow(TTrValues& record) {
    FRow.reset(PQgetResult(FConnection));
    if (FRow == nullptr) {
        FMode = TMode::Idle;
        return false;
    }
    const ExecStatusType status = PQresultStatus(FRow.get());
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        // The zero-row result that ends the rows.
        FRow.reset();
        FMode = TMode::Idle;
        DrainResults();
        return false;
    }
    if (status != PGRES_SINGLE_TUPLE) {
        const std::string message = ResultMessage(FRow.get(), FConnection);
        FRow.reset();
        FMode = TMode::Idle;
        DrainResults();
        throw ENativeError(message);
    }
    const std::size_t count = FConverters.size();
    for (std::size_t i = 0; i < count; ++i) {
        TTrValue& value = record[i];
        const int column = static_cast<int>(i);
        value.ValueIsNull = PQgetisnull(FRow.get(), 0, column) != 0;
        if (value.ValueIsNull) {
            value.StrValue.clear();
            continue;
        }
        const std::string_view text(PQgetvalue(FRow.get(), 0, column),
                                    static_cast<std::size_t>(PQgetlength(FRow.get(), 0, column)));
        if (!IsValidUtf8(text)) throw ENativeValueError(column, "the value holds bytes that are no UTF-8");
        FConverters[i](text, value.StrValue);
    }
    return true;
}

void TPostgresClient::DrainResults() {
    std::string error;
    while (PGresult* result = PQgetResult(FConnection)) {
        const ExecStatusType status = PQresultStatus(result);
        if (error.empty() && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE)
            error = ResultMessage(result, FConnection);
        PQclear(result);
        if (PQstatus(FConnection) == CONNECTION_BAD) break;
    }
    if (error.empty() && PQstatus(FConnection) == CONNECTION_BAD) error = PgMessage(FConnection);
    if (!error.empty()) throw ENativeError(error);
}

void TPostgresClient::CloseQuery() {
    if (FCopyBuffer != nullptr) {
        PQfreemem(FCopyBuffer);
        FCopyBuffer = nullptr;
    }
    FRow.reset();
    if (FConnection == nullptr || FMode == TMode::Idle) {
        FMode = TMode::Idle;
        return;
    }
    // A statement left before its end (record limit, cancel): ask the server to stop
    // and read whatever it still sends.
    if (PGcancel* cancel = PQgetCancel(FConnection)) {
        char message[256];
        PQcancel(cancel, message, sizeof message);
        PQfreeCancel(cancel);
    }
    if (FMode == TMode::Copy) {
        char* buffer = nullptr;
        while (PQgetCopyData(FConnection, &buffer, 0) > 0) PQfreemem(buffer);
    }
    FMode = TMode::Idle;
    try {
        DrainResults();
    } catch (const ENativeError&) {
        // The cancel's own error ends the statement; nothing was lost.
    }
}

void TPostgresClient::Disconnect() {
    CloseQuery();
    PQfinish(FConnection);
    FConnection = nullptr;
    PQfinish(FCountConnection);
    FCountConnection = nullptr;
}

void TPostgresClient::ListTables(const TReaderConnection&, StringArray& tables) {
    TPgResult result = Exec(
        "select schemaname, tablename from pg_catalog.pg_tables "
        "where schemaname not in ('information_schema', 'pg_catalog') order by schemaname, tablename",
        PGRES_TUPLES_OK);
    auto quoted = [](const std::string& name) {
        const bool quote =
            name.find(' ') != std::string::npos || name.find('"') != std::string::npos || IsSqlReservedWord(name);
        return quote ? QuoteName(name, '"', '"') : name;
    };
    for (int r = 0; r < PQntuples(result.get()); ++r)
        tables.push_back(quoted(PQgetvalue(result.get(), r, 0)) + "." + quoted(PQgetvalue(result.get(), r, 1)));
}

void TPostgresClient::ListDatabases(const TReaderConnection& connection, StringArray& names) {
    TNativeSettings settings;
    ApplyUniDacSettings(connection, settings);
    PGconn* catalog = OpenConnection(connection, settings, "postgres");
    TPgResult result(PQexec(catalog, "select datname from pg_catalog.pg_database where not datistemplate order by 1"));
    const bool ok = result != nullptr && PQresultStatus(result.get()) == PGRES_TUPLES_OK;
    const std::string message = ok ? std::string() : ResultMessage(result.get(), catalog);
    if (ok)
        for (int r = 0; r < PQntuples(result.get()); ++r) names.emplace_back(PQgetvalue(result.get(), r, 0));
    result.reset();
    PQfinish(catalog);
    if (!ok) throw ENativeError("Cannot list the databases: " + message);
}

}  // namespace

std::unique_ptr<TSource> MakePostgresSource() {
    return MakeNativeSource(std::make_unique<TPostgresClient>());
}

}  // namespace quillon
