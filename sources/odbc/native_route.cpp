// Which drivers have a native client, and what each of their attributes means for it.
// The attributes come from the driver's documentation (psqlODBC's config-opt.html,
// sqliteodbc's README, MariaDB Connector/ODBC's list of DSN keys) and were checked
// against the drivers themselves: an attribute left out means the driver's default,
// and for these three drivers the defaults give the texts the native clients give.
#include "sources/odbc/native_route.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "model/source_kind_ids.h"
#include "odbc/odbc_connection_string.h"
#include "odbc/odbc_ini.h"
#include "util/ascii_text.h"

namespace quillon {

namespace {

enum class TDriver : std::uint8_t { Postgres, Sqlite, MariaDb };

// What an attribute is to the native client.
enum class TMeaning : std::uint8_t {
    Server,
    Port,
    DataBase,
    User,
    Password,
    // psqlODBC's SSLmode: disable reads without TLS, verify-full with it; the other
    // modes check less than the native client does, so they stay with the driver.
    PgSslMode,
    // MariaDB: the character set of the texts; utf8mb4 (the default) and utf8 only.
    MariaDbCharset,
    // MariaDB's option bits: only those that change no value.
    MariaDbOptions,
    // MariaDB: the CA of the server's certificate (TLS, verified) and the check itself.
    MariaDbSslCa,
    MariaDbSslVerify,
    // How rows are streamed (cursor, block size, stepping): the native clients always stream.
    Streaming,
    // Changes nothing that is read: names, logging, time-outs, statement preparation.
    Harmless,
    // Changes value texts, names, types or the session: the driver reads.
    KeepsOdbc,
};

struct TAttribute {
    TDriver Driver;
    std::string_view Key;
    TMeaning Meaning;
};

using enum TMeaning;
constexpr TDriver Pg = TDriver::Postgres;
constexpr TDriver Lite = TDriver::Sqlite;
constexpr TDriver Maria = TDriver::MariaDb;

// The one table. psqlODBC's two-letter abbreviations stand beside their keywords.
constexpr auto kAttributes = std::to_array<TAttribute>({
    // psqlODBC
    {Pg, "Servername", Server},
    {Pg, "Server", Server},
    {Pg, "Port", Port},
    {Pg, "Database", DataBase},
    {Pg, "Username", User},
    {Pg, "UID", User},
    {Pg, "User", User},
    {Pg, "Password", Password},
    {Pg, "PWD", Password},
    {Pg, "SSLmode", PgSslMode},
    {Pg, "CA", PgSslMode},
    {Pg, "UseDeclareFetch", Streaming},
    {Pg, "B6", Streaming},
    {Pg, "Fetch", Streaming},
    {Pg, "A7", Streaming},
    {Pg, "Socket", Streaming},
    {Pg, "A8", Streaming},
    {Pg, "Description", Harmless},
    {Pg, "Debug", Harmless},
    {Pg, "B2", Harmless},
    {Pg, "CommLog", Harmless},
    {Pg, "B3", Harmless},
    {Pg, "ReadOnly", Harmless},
    {Pg, "A0", Harmless},
    {Pg, "Protocol", Harmless},
    {Pg, "A1", Harmless},
    {Pg, "Optimizer", Harmless},
    {Pg, "B4", Harmless},
    {Pg, "Ksqo", Harmless},
    {Pg, "B5", Harmless},
    {Pg, "UniqueIndex", Harmless},
    {Pg, "FakeOidIndex", Harmless},
    {Pg, "A2", Harmless},
    {Pg, "ShowOidColumn", Harmless},
    {Pg, "A3", Harmless},
    {Pg, "RowVersioning", Harmless},
    {Pg, "A4", Harmless},
    {Pg, "Parse", Harmless},
    {Pg, "C0", Harmless},
    {Pg, "UpdatableCursors", Harmless},
    {Pg, "C4", Harmless},
    {Pg, "UseServerSidePrepare", Harmless},
    {Pg, "C8", Harmless},
    {Pg, "LowerCaseIdentifier", Harmless},
    {Pg, "C9", Harmless},
    {Pg, "KeepaliveTime", Harmless},
    {Pg, "D1", Harmless},
    {Pg, "KeepaliveInterval", Harmless},
    {Pg, "D2", Harmless},
    {Pg, "OptionalErrors", Harmless},
    {Pg, "D7", Harmless},
    {Pg, "BatchSize", Harmless},
    {Pg, "D8", Harmless},
    {Pg, "IgnoreTimeout", Harmless},
    {Pg, "D9", Harmless},
    {Pg, "TextAsLongVarchar", KeepsOdbc},
    {Pg, "B7", KeepsOdbc},
    {Pg, "UnknownsAsLongVarchar", KeepsOdbc},
    {Pg, "B8", KeepsOdbc},
    {Pg, "BoolsAsChar", KeepsOdbc},
    {Pg, "B9", KeepsOdbc},
    {Pg, "MaxVarcharSize", KeepsOdbc},
    {Pg, "B0", KeepsOdbc},
    {Pg, "MaxLongVarcharSize", KeepsOdbc},
    {Pg, "B1", KeepsOdbc},
    {Pg, "UnknownSizes", KeepsOdbc},
    {Pg, "A9", KeepsOdbc},
    {Pg, "ConnSettings", KeepsOdbc},
    {Pg, "A6", KeepsOdbc},
    {Pg, "ShowSystemTables", KeepsOdbc},
    {Pg, "A5", KeepsOdbc},
    {Pg, "ExtraSysTablePrefixes", KeepsOdbc},
    {Pg, "C2", KeepsOdbc},
    {Pg, "LFConversion", KeepsOdbc},
    {Pg, "C5", KeepsOdbc},
    {Pg, "TrueIsMinus1", KeepsOdbc},
    {Pg, "C6", KeepsOdbc},
    {Pg, "BI", KeepsOdbc},
    {Pg, "ByteaAsLongVarBinary", KeepsOdbc},
    {Pg, "C7", KeepsOdbc},
    {Pg, "NumericAs", KeepsOdbc},
    {Pg, "D6", KeepsOdbc},
    {Pg, "AB", KeepsOdbc},
    {Pg, "CX", KeepsOdbc},
    {Pg, "Pqopt", KeepsOdbc},
    {Pg, "D5", KeepsOdbc},
    // sqliteodbc (SQLite 3)
    {Lite, "Database", DataBase},
    {Lite, "StepAPI", Streaming},
    {Lite, "Timeout", Harmless},
    {Lite, "NoTXN", Harmless},
    {Lite, "NoCreat", Harmless},
    {Lite, "SyncPragma", Harmless},
    {Lite, "FKSupport", Harmless},
    {Lite, "TraceFile", Harmless},
    {Lite, "Description", Harmless},
    {Lite, "NoWCHAR", KeepsOdbc},
    {Lite, "LongNames", KeepsOdbc},
    {Lite, "ShortNames", KeepsOdbc},
    {Lite, "BigInt", KeepsOdbc},
    {Lite, "JDConv", KeepsOdbc},
    {Lite, "OEMCP", KeepsOdbc},
    {Lite, "JournalMode", KeepsOdbc},
    {Lite, "PWD", KeepsOdbc},
    {Lite, "LoadExt", KeepsOdbc},
    // MariaDB Connector/ODBC
    {Maria, "Server", Server},
    {Maria, "Servername", Server},
    {Maria, "Port", Port},
    {Maria, "Database", DataBase},
    {Maria, "DB", DataBase},
    {Maria, "User", User},
    {Maria, "UID", User},
    {Maria, "Password", Password},
    {Maria, "PWD", Password},
    {Maria, "Charset", MariaDbCharset},
    {Maria, "Option", MariaDbOptions},
    {Maria, "Options", MariaDbOptions},
    {Maria, "SslCa", MariaDbSslCa},
    {Maria, "SslVerify", MariaDbSslVerify},
    {Maria, "NO_CACHE", Streaming},
    {Maria, "Description", Harmless},
    {Maria, "Trace", Harmless},
    {Maria, "TraceFile", Harmless},
    {Maria, "Conn_Timeout", Harmless},
    {Maria, "ConnectionTimeout", Harmless},
    {Maria, "No_Prompt", Harmless},
    {Maria, "ForceForwardOnly", Harmless},
    {Maria, "InitStmt", KeepsOdbc},
    {Maria, "Socket", KeepsOdbc},
    {Maria, "SslKey", KeepsOdbc},
    {Maria, "SslCert", KeepsOdbc},
    {Maria, "SslCaPath", KeepsOdbc},
    {Maria, "SslCipher", KeepsOdbc},
    {Maria, "SslCrl", KeepsOdbc},
    {Maria, "SslCrlPath", KeepsOdbc},
    {Maria, "TlsPeerFp", KeepsOdbc},
    {Maria, "TlsPeerFpList", KeepsOdbc},
    {Maria, "TlsVersion", KeepsOdbc},
    {Maria, "ForceTls", KeepsOdbc},
    {Maria, "ServerKey", KeepsOdbc},
    {Maria, "ReadMycnf", KeepsOdbc},
    {Maria, "InteractiveClient", KeepsOdbc},
});

// MariaDB option bits that change no value: FOUND_ROWS (2, affected-row counts), NO_PROMPT
// (16), NO_CACHE (1048576, rows streamed) and FORWARD_CURSOR (2097152).
constexpr unsigned long long kHarmlessMariaDbOptions = 2 | 16 | 1048576 | 2097152;

std::optional<TMeaning> MeaningOf(TDriver driver, std::string_view key) {
    for (const TAttribute& a : kAttributes)
        if (a.Driver == driver && EqualsIgnoringCase(a.Key, key)) return a.Meaning;
    return std::nullopt;
}

struct TDriverFacts {
    TDriver Driver;
    TDataSourceType Kind;
    const char* Client;
};

// The driver a library file is, by its name: psqlODBC's Unicode build, sqliteodbc for
// SQLite 3, MariaDB Connector/ODBC. psqlODBC's ANSI build reads texts in the client's
// code page, so it is not among them.
std::optional<TDriverFacts> DriverOfLibrary(std::string_view library) {
    const std::size_t slash = library.rfind('/');
    const std::string name = LowerAscii(slash == std::string_view::npos ? library : library.substr(slash + 1));
    if (name == "psqlodbcw.so") return TDriverFacts{TDriver::Postgres, dsPostgreSQL, "PostgreSQL"};
    if (name == "libsqlite3odbc.so") return TDriverFacts{TDriver::Sqlite, dsSqLite, "SQLite"};
    if (name == "libmaodbc.so") return TDriverFacts{TDriver::MariaDb, dsMySql, "MariaDB"};
    return std::nullopt;
}

std::optional<std::string> Find(const std::vector<TConnectionAttribute>& attributes, std::string_view key) {
    for (const TConnectionAttribute& a : attributes)
        if (EqualsIgnoringCase(a.Key, key)) return a.Value;
    return std::nullopt;
}

// The connection string's attributes over the data source's: the string wins, as the
// drivers read it.
void Merge(std::vector<TConnectionAttribute>& base, std::vector<TConnectionAttribute> over) {
    for (TConnectionAttribute& a : over) {
        auto same = std::find_if(base.begin(), base.end(),
                                 [&a](const TConnectionAttribute& b) { return EqualsIgnoringCase(a.Key, b.Key); });
        if (same != base.end())
            *same = std::move(a);
        else
            base.push_back(std::move(a));
    }
}

bool IsTrue(std::string_view value) {
    return value == "1" || EqualsIgnoringCase(value, "yes") || EqualsIgnoringCase(value, "on") ||
           EqualsIgnoringCase(value, "true");
}

struct TChoice {
    TReaderConnection Native;
    // Why the driver reads, naming the attribute; empty when the native client can.
    std::string Reason;
    std::string MariaDbCa;
    bool MariaDbVerify = false;
};

std::string AttributeText(const TConnectionAttribute& a) {
    return a.Key + "=" + a.Value;
}

// Applies one attribute to the native connection, or says why it keeps the driver.
void Apply(const TDriverFacts& driver, const TConnectionAttribute& a, TChoice& choice, bool credentialsGiven) {
    if (EqualsIgnoringCase(a.Key, "DSN") || EqualsIgnoringCase(a.Key, "Driver")) return;
    // An attribute without a value is the driver's default.
    if (a.Value.empty()) return;
    const std::optional<TMeaning> meaning = MeaningOf(driver.Driver, a.Key);
    if (!meaning) {
        choice.Reason = "its attribute " + a.Key + " is not one quillon knows the meaning of";
        return;
    }
    TReaderConnection& n = choice.Native;
    switch (*meaning) {
        case Server:
            n.Server = a.Value;
            break;
        case Port: {
            int port = 0;
            const auto [end, ec] = std::from_chars(a.Value.data(), a.Value.data() + a.Value.size(), port);
            if (ec != std::errc() || end != a.Value.data() + a.Value.size() || port <= 0)
                choice.Reason = "its attribute " + AttributeText(a) + " is no port number";
            n.Port = port;
            break;
        }
        case DataBase:
            n.DataBase = a.Value;
            break;
        case User:
            if (!credentialsGiven || n.UserName.empty()) n.UserName = a.Value;
            break;
        case Password:
            if (!credentialsGiven || n.Password.empty()) n.Password = a.Value;
            break;
        case PgSslMode:
            if (EqualsIgnoringCase(a.Value, "disable"))
                n.TLS = 0;
            else if (EqualsIgnoringCase(a.Value, "verify-full"))
                n.TLS = 1;
            else
                choice.Reason = "its attribute " + AttributeText(a) + " checks the server less than the native client";
            break;
        case MariaDbCharset:
            if (!EqualsIgnoringCase(a.Value, "utf8mb4") && !EqualsIgnoringCase(a.Value, "utf8") &&
                !EqualsIgnoringCase(a.Value, "utf8mb3"))
                choice.Reason = "its attribute " + AttributeText(a) + " changes the texts of values";
            break;
        case MariaDbOptions: {
            unsigned long long bits = 0;
            const auto [end, ec] = std::from_chars(a.Value.data(), a.Value.data() + a.Value.size(), bits);
            if (ec != std::errc() || end != a.Value.data() + a.Value.size() || (bits & ~kHarmlessMariaDbOptions) != 0)
                choice.Reason = "its attribute " + AttributeText(a) + " sets options that change how values read";
            break;
        }
        case MariaDbSslCa:
            choice.MariaDbCa = a.Value;
            break;
        case MariaDbSslVerify:
            choice.MariaDbVerify = IsTrue(a.Value);
            break;
        case Streaming:
        case Harmless:
            break;
        case KeepsOdbc:
            choice.Reason = "its attribute " + AttributeText(a) + " changes how values read";
            break;
    }
}

std::string Shown(const TReaderConnection& c) {
    if (!IsOdbcConnectionString(c.Server)) return "data source \"" + c.Server + "\"";
    return "the connection string";
}

}  // namespace

TReadRoute ChooseReadRoute(const TReaderConnection& c, bool typedOutput) {
    TReadRoute route{c, false, {}};
    if (c.ConnectionType != dsODBC || c.Server.empty()) return route;
    const std::string* mode = FindKindSetting(c, kFastPathKey);
    const bool exact = mode != nullptr && EqualsIgnoringCase(*mode, "exact");

    // The attributes: the data source's from odbc.ini, then the connection string's.
    std::vector<TConnectionAttribute> attributes;
    const bool isString = IsOdbcConnectionString(c.Server);
    std::optional<std::string> dsn = isString ? FindConnectionAttribute(c.Server, "DSN") : std::optional(c.Server);
    if (dsn) {
        std::string error;
        std::optional<std::vector<TConnectionAttribute>> ini = DataSourceIniAttributes(*dsn, error);
        if (!ini) {
            route.Line = "Reading " + Shown(c) + " through ODBC: " + error;
            return route;
        }
        attributes = std::move(*ini);
    }
    if (isString) Merge(attributes, ConnectionAttributes(c.Server));

    const std::optional<std::string> driverName = Find(attributes, "Driver");
    if (!driverName) return route;
    const std::string library =
        driverName->find('/') != std::string::npos ? *driverName : OdbcDriverValue(*driverName, "Driver");
    const std::optional<TDriverFacts> driver = DriverOfLibrary(library);
    if (!driver) return route;

    const std::string through = " through the native " + std::string(driver->Client) + " client";
    if (mode != nullptr && *mode == "0") {
        route.Line = "Reading " + Shown(c) + " through ODBC: FASTPATH=0";
        return route;
    }

    // A mask lists the tables as the driver names them, and a typed file takes its
    // columns from the driver's descriptions: both stay the driver's.
    if (c.UseTablesMask) {
        route.Line = "Reading " + Shown(c) + " through ODBC: a table mask lists the tables as the driver names them";
        return route;
    }
    if (typedOutput) {
        route.Line =
            "Reading " + Shown(c) + " through ODBC: the Parquet columns are typed from the driver's descriptions";
        return route;
    }

    TChoice choice;
    TReaderConnection& n = choice.Native;
    n = c;
    n.ConnectionType = driver->Kind;
    n.Server.clear();
    n.DataBase.clear();
    n.Port = 0;
    n.TLS = 0;
    n.SSLCACert.clear();
    n.SSLCert.clear();
    n.SSLKey.clear();
    // A DSN takes USER and PASSWORD given beside it; a connection string keeps its own.
    const bool credentialsGiven = !isString;
    if (isString) {
        n.UserName.clear();
        n.Password.clear();
    }
    for (const TConnectionAttribute& a : attributes) {
        Apply(*driver, a, choice, credentialsGiven);
        if (!choice.Reason.empty()) break;
    }
    if (isString && choice.Reason.empty()) {
        // Beside the string, USER and PASSWORD fill only what it leaves out.
        if (n.UserName.empty()) n.UserName = c.UserName;
        if (n.Password.empty()) n.Password = c.Password;
    }
    if (choice.Reason.empty() && driver->Driver == TDriver::MariaDb &&
        (!choice.MariaDbCa.empty() || choice.MariaDbVerify)) {
        // TLS with the server's certificate checked against the CA, as the native client does.
        if (choice.MariaDbCa.empty() || !choice.MariaDbVerify)
            choice.Reason = "its TLS attributes do not verify the server's certificate against a CA";
        n.TLS = 1;
        n.SSLCACert = choice.MariaDbCa;
    }
    if (choice.Reason.empty() && n.DataBase.empty()) choice.Reason = "it names no database";
    if (choice.Reason.empty() && driver->Driver != TDriver::Sqlite && n.Server.empty())
        choice.Reason = "it names no server";
    // Only the PostgreSQL client gives every text psqlODBC gives. The SQLite client keeps
    // a REAL column's text 'NaN' where sqliteodbc writes NAN, the MariaDB client writes a
    // BIT(1) 0 the driver gives as empty, and neither says the ODBC path's warning for a
    // value that is no date or time: both drivers read until their clients do.
    if (choice.Reason.empty() && driver->Driver != TDriver::Postgres)
        choice.Reason =
            "the native " + std::string(driver->Client) + " client does not give every text the driver gives";
    if (!choice.Reason.empty()) {
        route.Line = "Reading " + Shown(c) + " through ODBC: " + choice.Reason;
        return route;
    }
    SetKindSetting(n, kReadForDataSourceKey, c.Server);
    if (!exact) SetKindSetting(n, kOdbcTextsKey, "1");
    route.Connection = std::move(n);
    route.Native = true;
    route.Line = "Reading " + Shown(c) + through + (exact ? " (FASTPATH=exact: the database's own texts)" : "");
    return route;
}

std::string ReadForDataSource(const TReaderConnection& c) {
    if (c.ConnectionType == dsODBC) return c.Server;
    const std::string* dsn = FindKindSetting(c, kReadForDataSourceKey);
    return dsn != nullptr ? *dsn : std::string();
}

}  // namespace quillon
