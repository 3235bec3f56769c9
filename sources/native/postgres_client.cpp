// PostgreSQL through libpq. Tables and statements that COPY accepts are read with
// COPY (...) TO STDOUT, the fastest way a server hands out rows; their columns are
// described first with a prepared statement. When every column's type has a binary
// conversion here the COPY is binary (the server formats nothing, and no text is parsed
// again), else csv. Other statements run in single-row mode. The session fixes every
// setting that shapes the text of a value.
#include <libpq-fe.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include "reader/source.h"
#include "sources/native/copy_row_values.h"
#include "sources/native/native_client.h"
#include "sources/native/native_sources.h"
#include "sources/native/native_value_text.h"
#include "sources/native/pg_binary_copy.h"
#include "sources/native/pg_types.h"
#include "sources/native/stall_watch.h"
#include "util/ascii_text.h"
#include "util/cancel_socket.h"
#include "util/name_tools.h"
#include "util/startup_values.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// The system's CA bundle: libpq of this release has no "sslrootcert=system".
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// Keepalive probes start after this much silence when TimeOut is not given.
constexpr int kKeepaliveIdleSeconds = 60;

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

// The SQLSTATE the server gave a failed result; empty for one libpq made itself.
std::string ResultState(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr ? state : "";
}

// Whether the session's TimeZone names UTC (under one of the zone database's names for it).
bool IsUtcZone(const char* zone) {
    if (zone == nullptr) return false;
    static constexpr const char* kNames[] = {"UTC",      "Etc/UTC",   "UCT",          "Etc/UCT",       "GMT",
                                             "Etc/GMT",  "GMT0",      "Etc/GMT0",     "GMT+0",         "Etc/GMT+0",
                                             "GMT-0",    "Etc/GMT-0", "Universal",    "Etc/Universal", "Zulu",
                                             "Etc/Zulu", "Greenwich", "Etc/Greenwich"};
    const std::string given = LowerAscii(zone);
    for (const char* name : kNames)
        if (given == LowerAscii(name)) return true;
    return false;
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

    void Connect(const TNativeSettings& settings) override;
    bool IsConnected() const override { return FConnection != nullptr; }
    std::int64_t Count(const std::string& statement) override;
    bool StartCount(const std::string& statement) override;
    std::int64_t TakeCount() override;
    void Open(const std::string& statement, std::vector<TNativeColumn>& columns) override;
    bool Next(TTrValues& record) override;
    void CloseQuery() override;
    void Disconnect() override;
    void ListTables(const TNativeSettings& settings, StringArray& tables) override;
    void ListDatabases(const TNativeSettings& settings, StringArray& names) override;
    std::vector<TSplitQueries::TRow> QueryRows(const std::string& statement) override;
    void Execute(const std::string& statement) override;
    void TakeUnconvertedValues(std::vector<TUnconvertedValue>& values) override {
        values.swap(FUnconverted);
        FUnconverted.clear();
    }

private:
    // The settings' snapshot statements on a connection just opened.
    static void JoinSnapshot(PGconn* connection, const TNativeSettings& settings);
    // The columns of the row just read whose text is not of their type's form, noted
    // once per column (a data source read for the ODBC driver's texts only).
    void NoteUnconverted(const TTrValues& record);
    static PGconn* OpenConnection(const TNativeSettings& settings, const std::string& database);
    TPgResult Exec(const std::string& statement, ExecStatusType expected);
    void DescribeTypes(const PGresult* description, std::vector<TNativeColumn>& columns);
    bool NextCopyRow(TTrValues& record);
    bool NextBinaryRow(TTrValues& record);
    // The next COPY data message into FCopyBuffer; false at the end of the data, whose
    // result is then read (and its error thrown).
    bool NextCopyMessage(std::string_view& message);
    bool NextSingleRow(TTrValues& record);
    // Reads the results of the statement to their end; throws the first error.
    void DrainResults();
    // Why a call on the read's connection failed: the stall watch's reason when it cut
    // the connection, else the server's or libpq's message.
    std::string Failure(const PGresult* result) const;
    // The stall watch and the cancel hook of a connection just opened.
    void Guard(PGconn* connection, std::unique_ptr<TStallWatch>& watch, std::optional<TCancelSocket>& cancel) const;

    PGconn* FConnection = nullptr;
    // The count's own connection, opened by the first count and kept for the read.
    PGconn* FCountConnection = nullptr;
    // Each connection's limit on a silent server and its end at a stop request.
    std::unique_ptr<TStallWatch> FWatch;
    std::unique_ptr<TStallWatch> FCountWatch;
    std::optional<TCancelSocket> FCancel;
    std::optional<TCancelSocket> FCountCancel;
    std::string FCountStatement;
    TNativeSettings FSettings;
    bool FUseCopy = true;
    // The statement in progress: COPY or single-row, none when idle.
    enum class TMode : std::uint8_t { Idle, Copy, SingleRow } FMode = TMode::Idle;
    std::vector<TValueConverter> FConverters;
    TCopyRowDecoder FDecoder;
    // Binary COPY: one conversion per column, all set when FBinaryCopy.
    std::vector<TBinaryConverter> FBinaryConverters;
    TPgBinaryCopyDecoder FBinaryDecoder;
    bool FBinaryCopy = false;
    char* FCopyBuffer = nullptr;
    TPgResult FRow;
    std::map<unsigned, std::string> FTypeNames;
    // A data source read for psqlODBC's texts: its dates as the driver writes them, and
    // the first value of a column the driver would deliver as it is, for a warning.
    bool FOdbcTexts = false;
    std::vector<const char*> FPromised;
    std::vector<bool> FNoted;
    std::vector<std::size_t> FFailed;
    std::vector<TUnconvertedValue> FUnconverted;
};

// What psqlODBC reads a column of this type as, for the warning on a value that is not
// of that form; null for the types it hands out as text.
const char* OdbcPromise(unsigned oid) {
    switch (oid) {
        case 1082:
            return "date";
        case 1114:
        case 1184:
            return "time stamp";
        case 1083:
            return "time of day";
        case 700:
        case 701:
        case 790:
            return "number";
        default:
            return nullptr;
    }
}

TValueConverter OdbcTextConverter(unsigned oid) {
    switch (oid) {
        case 1082:
            return PgOdbcDateValue;
        case 1114:
            return PgOdbcDateTimeValue;
        case 1184:
            return PgOdbcZonedDateTimeValue;
        case 790:
            // The driver reads money as a double: its currency text is no number.
            return FloatValue;
        default:
            return PgValueConverter(oid);
    }
}

PGconn* TPostgresClient::OpenConnection(const TNativeSettings& settings, const std::string& database) {
    std::vector<const char*> keys;
    std::vector<const char*> values;
    const std::string port = settings.Port > 0 ? std::to_string(settings.Port) : std::string();
    const std::string timeout = std::to_string(settings.ConnectTimeOut);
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
    // A server host or network that dies mid-read is noticed by TCP: keepalive probes
    // on an idle connection, and a limit on data the server never acknowledges.
    const int idle = settings.TimeOut > 0 ? settings.TimeOut : kKeepaliveIdleSeconds;
    add("keepalives", std::string("1"));
    add("keepalives_idle", std::to_string(idle));
    add("keepalives_interval", std::to_string(std::max(1, idle / 3)));
    add("keepalives_count", std::string("3"));
    if (settings.TimeOut > 0) add("tcp_user_timeout", std::to_string(settings.TimeOut * 1000));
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

void TPostgresClient::Connect(const TNativeSettings& settings) {
    Disconnect();
    FSettings = settings;
    FConnection = OpenConnection(settings, settings.DataBase);
    Guard(FConnection, FWatch, FCancel);
    try {
        Exec(kSessionSettings, PGRES_COMMAND_OK);
        JoinSnapshot(FConnection, settings);
    } catch (...) {
        Disconnect();
        throw;
    }
    FUseCopy = !settings.DisableBulkFetch;
    FOdbcTexts = settings.OdbcTexts;
}

void TPostgresClient::NoteUnconverted(const TTrValues& record) {
    for (const std::size_t i : FFailed) {
        if (FNoted[i] || FPromised[i] == nullptr) continue;
        FNoted[i] = true;
        FUnconverted.push_back(TUnconvertedValue{i, record[i].StrValue, FPromised[i]});
    }
    FFailed.clear();
}

void TPostgresClient::Guard(PGconn* connection, std::unique_ptr<TStallWatch>& watch,
                            std::optional<TCancelSocket>& cancel) const {
    const int socket = PQsocket(connection);
    // The stall limit is TimeOut, and only when it is given: a long query that sends its
    // first row late is no silent server.
    watch = std::make_unique<TStallWatch>(socket, FSettings.TimeOut);
    cancel.reset();
    cancel.emplace(socket);
}

std::string TPostgresClient::Failure(const PGresult* result) const {
    if (FWatch != nullptr && FWatch->Fired()) return FWatch->Reason();
    return ResultMessage(result, FConnection);
}

TPgResult TPostgresClient::Exec(const std::string& statement, ExecStatusType expected) {
    const TStallWatchCall call(FWatch.get());
    TPgResult result(PQexec(FConnection, statement.c_str()));
    if (result == nullptr || PQresultStatus(result.get()) != expected)
        throw ENativeError("Cannot run \"" + statement + "\": " + Failure(result.get()), ResultState(result.get()));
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
    if (FCountConnection == nullptr) {
        FCountConnection = OpenConnection(FSettings, FSettings.DataBase);
        Guard(FCountConnection, FCountWatch, FCountCancel);
        // A part counts its rows in the snapshot it reads.
        const TStallWatchCall call(FCountWatch.get());
        JoinSnapshot(FCountConnection, FSettings);
    }
    FCountStatement = statement;
    if (PQsendQuery(FCountConnection, statement.c_str()) == 0)
        throw ENativeError("Cannot run \"" + statement + "\": " + PgMessage(FCountConnection));
    return true;
}

std::int64_t TPostgresClient::TakeCount() {
    std::string error;
    std::int64_t count = -1;
    const TStallWatchCall call(FCountWatch.get());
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
    if (FCountWatch != nullptr && FCountWatch->Fired()) error = FCountWatch->Reason();
    if (!error.empty()) throw ENativeError("Cannot run \"" + FCountStatement + "\": " + error);
    if (count < 0) throw ENativeError("The count statement \"" + FCountStatement + "\" gave no number");
    return count;
}

void TPostgresClient::DescribeTypes(const PGresult* description, std::vector<TNativeColumn>& columns) {
    const int count = PQnfields(description);
    columns.assign(static_cast<std::size_t>(count), TNativeColumn{});
    FConverters.assign(static_cast<std::size_t>(count), KeepText);
    FBinaryConverters.assign(static_cast<std::size_t>(count), nullptr);
    const bool utcSession = IsUtcZone(PQparameterStatus(FConnection, "TimeZone"));
    FBinaryCopy = true;
    FPromised.assign(static_cast<std::size_t>(count), nullptr);
    FNoted.assign(static_cast<std::size_t>(count), false);
    FFailed.clear();
    FUnconverted.clear();
    std::string unknown;
    for (int i = 0; i < count; ++i) {
        TNativeColumn& column = columns[static_cast<std::size_t>(i)];
        column.Name = PQfname(description, i);
        const unsigned oid = PQftype(description, i);
        const int modifier = PQfmod(description, i);
        FConverters[static_cast<std::size_t>(i)] = FOdbcTexts ? OdbcTextConverter(oid) : PgValueConverter(oid);
        if (FOdbcTexts) FPromised[static_cast<std::size_t>(i)] = OdbcPromise(oid);
        FBinaryConverters[static_cast<std::size_t>(i)] = PgBinaryConverter(oid, utcSession);
        // The driver's texts and warnings for dates, times and numbers come from the text
        // conversions: such a column keeps the csv COPY.
        FBinaryCopy = FBinaryCopy && FBinaryConverters[static_cast<std::size_t>(i)] != nullptr &&
                      FPromised[static_cast<std::size_t>(i)] == nullptr;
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
    TStallWatchCall call(FWatch.get());
    TPgResult prepared(PQprepare(FConnection, "", statement.c_str(), 0, nullptr));
    if (prepared == nullptr || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        throw ENativeError("Cannot run \"" + statement + "\": " + Failure(prepared.get()), ResultState(prepared.get()));
    TPgResult description(PQdescribePrepared(FConnection, ""));
    if (description == nullptr || PQresultStatus(description.get()) != PGRES_COMMAND_OK)
        throw ENativeError("Cannot describe \"" + statement + "\": " + Failure(description.get()),
                           ResultState(description.get()));
    DescribeTypes(description.get(), columns);
    FDecoder.setFieldCount(columns.size());
    FBinaryDecoder.Start(columns.size());

    if (FUseCopy && !columns.empty()) {
        // The line break keeps a comment at the statement's end from hiding the closing parenthesis.
        const std::string copy = "COPY (" + std::string(StatementBody(statement)) + "\n) TO STDOUT (FORMAT " +
                                 (FBinaryCopy ? "binary)" : "csv)");
        TPgResult started;
        {
            const TStallWatchCall copyCall(FWatch.get());
            started.reset(PQexec(FConnection, copy.c_str()));
        }
        if (FWatch->Fired()) throw ENativeError("Cannot run \"" + statement + "\": " + FWatch->Reason());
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

bool TPostgresClient::NextCopyMessage(std::string_view& message) {
    if (FCopyBuffer != nullptr) {
        PQfreemem(FCopyBuffer);
        FCopyBuffer = nullptr;
    }
    int size = 0;
    {
        const TStallWatchCall call(FWatch.get());
        size = PQgetCopyData(FConnection, &FCopyBuffer, 0);
    }
    if (size == -1) {
        // The end of the data: the command's own result says whether all of it came.
        FMode = TMode::Idle;
        DrainResults();
        return false;
    }
    if (size < 0) {
        FMode = TMode::Idle;
        throw ENativeError(Failure(nullptr));
    }
    message = std::string_view(FCopyBuffer, static_cast<std::size_t>(size));
    return true;
}

bool TPostgresClient::NextCopyRow(TTrValues& record) {
    if (FBinaryCopy) return NextBinaryRow(record);
    std::string_view message;
    if (!NextCopyMessage(message)) return false;
    CopyRowToRecord(FDecoder, FConverters, message, record, FOdbcTexts ? &FFailed : nullptr);
    if (!FFailed.empty()) NoteUnconverted(record);
    return true;
}

bool TPostgresClient::NextBinaryRow(TTrValues& record) {
    for (;;) {
        switch (FBinaryDecoder.Next()) {
            case TPgBinaryCopyDecoder::TStep::Row:
                BinaryRowToRecord(FBinaryDecoder, FBinaryConverters, record);
                return true;
            case TPgBinaryCopyDecoder::TStep::Error:
                throw ENativeValueError(static_cast<int>(FBinaryDecoder.ErrorField()), FBinaryDecoder.Error());
            case TPgBinaryCopyDecoder::TStep::NeedData:
            case TPgBinaryCopyDecoder::TStep::End:
                break;
        }
        std::string_view message;
        if (!NextCopyMessage(message)) {
            // The server said the command ended well: then its data must have ended too.
            if (!FBinaryDecoder.Ended()) throw ENativeError("the COPY data ended before its end marker");
            return false;
        }
        FBinaryDecoder.Take(message);
    }
}

bool TPostgresClient::NextSingleRow(TTrValues& record) {
    {
        const TStallWatchCall call(FWatch.get());
        FRow.reset(PQgetResult(FConnection));
    }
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
        const std::string message = Failure(FRow.get());
        const std::string state = ResultState(FRow.get());
        FRow.reset();
        FMode = TMode::Idle;
        DrainResults();
        throw ENativeError(message, state);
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
        if (!FConverters[i](text, value.StrValue) && FOdbcTexts) FFailed.push_back(i);
    }
    if (!FFailed.empty()) NoteUnconverted(record);
    return true;
}

void TPostgresClient::DrainResults() {
    std::string error;
    std::string state;
    const TStallWatchCall call(FWatch.get());
    while (PGresult* result = PQgetResult(FConnection)) {
        const ExecStatusType status = PQresultStatus(result);
        if (error.empty() && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE) {
            error = Failure(result);
            state = ResultState(result);
        }
        PQclear(result);
        if (PQstatus(FConnection) == CONNECTION_BAD) break;
    }
    if (error.empty() && PQstatus(FConnection) == CONNECTION_BAD) error = Failure(nullptr);
    if (!error.empty()) throw ENativeError(error, state);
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
    // and read whatever it still sends. A connection a stop request or the stall watch
    // cut needs no cancel (the server sees it gone), and its cancel could hang on a
    // silent server.
    const bool cut = CancelSocketsShut() || FWatch->Fired() || PQstatus(FConnection) == CONNECTION_BAD;
    if (PGcancel* cancel = cut ? nullptr : PQgetCancel(FConnection)) {
        char message[256];
        PQcancel(cancel, message, sizeof message);
        PQfreeCancel(cancel);
    }
    if (FMode == TMode::Copy) {
        const TStallWatchCall call(FWatch.get());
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
    // The watches and hooks end first: neither may touch a socket that PQfinish closed
    // (and whose number the next connection may get).
    FCancel.reset();
    FCountCancel.reset();
    FWatch.reset();
    FCountWatch.reset();
    PQfinish(FConnection);
    FConnection = nullptr;
    PQfinish(FCountConnection);
    FCountConnection = nullptr;
}

void TPostgresClient::ListTables(const TNativeSettings&, StringArray& tables) {
    TPgResult result = Exec(
        "select schemaname, tablename from pg_catalog.pg_tables "
        "where schemaname not in ('information_schema', 'pg_catalog') order by schemaname, tablename",
        PGRES_TUPLES_OK);
    for (int r = 0; r < PQntuples(result.get()); ++r)
        tables.push_back(ListedName(PQgetvalue(result.get(), r, 0)) + "." + ListedName(PQgetvalue(result.get(), r, 1)));
}

void TPostgresClient::ListDatabases(const TNativeSettings& settings, StringArray& names) {
    PGconn* catalog = OpenConnection(settings, "postgres");
    TPgResult result(PQexec(catalog, "select datname from pg_catalog.pg_database where not datistemplate order by 1"));
    const bool ok = result != nullptr && PQresultStatus(result.get()) == PGRES_TUPLES_OK;
    const std::string message = ok ? std::string() : ResultMessage(result.get(), catalog);
    if (ok)
        for (int r = 0; r < PQntuples(result.get()); ++r) names.emplace_back(PQgetvalue(result.get(), r, 0));
    result.reset();
    PQfinish(catalog);
    if (!ok) throw ENativeError("Cannot list the databases: " + message);
}

void TPostgresClient::JoinSnapshot(PGconn* connection, const TNativeSettings& settings) {
    for (const std::string& statement : settings.SnapshotStatements) {
        TPgResult result(PQexec(connection, statement.c_str()));
        if (result == nullptr || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            throw ENativeError("Cannot run \"" + statement + "\": " + ResultMessage(result.get(), connection),
                               ResultState(result.get()));
    }
}

std::vector<TSplitQueries::TRow> TPostgresClient::QueryRows(const std::string& statement) {
    const TPgResult result = Exec(statement, PGRES_TUPLES_OK);
    std::vector<TSplitQueries::TRow> rows(static_cast<std::size_t>(PQntuples(result.get())));
    const int columns = PQnfields(result.get());
    for (int r = 0; r < PQntuples(result.get()); ++r)
        for (int c = 0; c < columns; ++c)
            rows[static_cast<std::size_t>(r)].push_back(
                PQgetisnull(result.get(), r, c) != 0 ? std::nullopt
                                                     : std::optional<std::string>(PQgetvalue(result.get(), r, c)));
    return rows;
}

void TPostgresClient::Execute(const std::string& statement) {
    Exec(statement, PGRES_COMMAND_OK);
}

}  // namespace

std::unique_ptr<TSource> MakePostgresSource() {
    return MakeNativeSource([]() -> std::unique_ptr<TNativeClient> { return std::make_unique<TPostgresClient>(); });
}

}  // namespace quillon
