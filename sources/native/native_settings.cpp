// The settings record of the native clients, filled from a reader connection.
#include "sources/native/native_settings.h"

#include "model/source_kind_ids.h"
#include "sources/native/native_part_plan.h"
#include "util/setting_words.h"

namespace quillon {

namespace {

// Used as the connect time-out when TimeOut is 0 or less. The read and write time-outs then stay
// off.
constexpr int kDefaultTimeoutSeconds = 15;

}  // namespace

// Returns the first entry with an equal key, or an empty string when the key is missing, so checks
// such as == "True" fail for an unset option.
std::string TNativeSettings::Option(std::string_view key) const {
    for (const auto& [k, v] : Options)
        if (k == key) return v;
    return {};
}

// Replaces an existing key's value in place, keeping its position, or appends a new entry. Keys
// therefore stay unique, and Option's first match is the only match.
void TNativeSettings::SetOption(const std::string& key, const std::string& value) {
    for (auto& [k, v] : Options)
        if (k == key) {
            v = value;
            return;
        }
    Options.emplace_back(key, value);
}

TNativeSettings NativeSettingsOf(const TReaderConnection& connection) {
    TNativeSettings settings;
    // This runs first because it sets Kind, which NativeJoinStatements needs. An empty snapshot
    // gives no statements, while a snapshot the kind does not know throws std::invalid_argument.
    ApplyUniDacSettings(connection, settings);
    // A part of a table read in parts joins the snapshot the parts share; Firebird's
    // parts each read in a snapshot of their own.
    settings.SnapshotStatements = NativeJoinStatements(settings.Kind, connection.Part.Snapshot);
    // Set whenever this connection reads one part's predicate.
    settings.SnapshotTransaction = !connection.Part.Predicate.empty();
    return settings;
}

void ApplyUniDacSettings(const TReaderConnection& c, TNativeSettings& s) {
    // This is the raw TimeOut, even when it is 0, whereas ConnectTimeOut below falls back to the
    // default.
    const std::string timeout = std::to_string(c.TimeOut);
    switch (c.ConnectionType) {
        case dsMySql: {
            // MySQL's own setting: "1" or "0" as the command line checked it.
            const std::string* compress = FindKindSetting(c, "Compress");
            s.Provider = "MYSQL";
            s.SetOption("MySQL.SSLCACert", c.SSLCACert);
            s.SetOption("MySQL.SSLCert", c.SSLCert);
            s.SetOption("MySQL.SSLKey", c.SSLKey);
            // Only the text "1" switches compression on; a missing setting or any other text
            // leaves it off.
            s.SetOption("MySQL.Compress", BoolToText(compress != nullptr && *compress == "1"));
            s.SetOption("MySQL.ConnectionTimeout", timeout);
            s.SetOption("MySQL.UseUnicode", BoolToText(c.UseUnicode));
            s.SetOption("MySQL.Protocol", c.TLS != 0 ? "mpSSL" : "mpDefault");
            break;
        }
        case dsPostgreSQL:
            s.Provider = "POSTGRESQL";
            s.SetOption("PostgreSQL.SSLCACert", c.SSLCACert);
            s.SetOption("PostgreSQL.SSLCert", c.SSLCert);
            s.SetOption("PostgreSQL.SSLKey", c.SSLKey);
            s.SetOption("PostgreSQL.ConnectionTimeout", timeout);
            s.SetOption("PostgreSQL.UseUnicode", BoolToText(c.UseUnicode));
            s.SetOption("PostgreSQL.SSLMode", c.TLS != 0 ? "smRequire" : "smDisable");
            break;
        case dsInterbase:
            s.Provider = "INTERBASE";
            s.SetOption("InterBase.UseUnicode", BoolToText(c.UseUnicode));
            break;
        case dsSqLite:
            s.Provider = "SQLITE";
            s.SetOption("SQLite.UseUnicode", BoolToText(c.UseUnicode));
            break;
        case dsSqlServerCE:
            s.Provider = "SQL SERVER";
            s.SetOption("SQL Server.OLEDBProvider", "prCompact");
            break;
        default:
            break;
    }
    s.Kind = c.ConnectionType;
    // For Interbase the server name is always emptied.
    s.Server = c.ConnectionType == dsInterbase ? std::string() : c.Server;
    s.UserName = c.UserName;
    s.Password = c.Password;
    s.DataBase = c.DataBase;
    s.SourceFile = c.SourceFile;
    s.Port = c.Port;
    s.TimeOut = c.TimeOut;
    // For example, a TimeOut of 0 gives a connect time-out of 15, and a TimeOut of 30 gives 30.
    s.ConnectTimeOut = c.TimeOut > 0 ? c.TimeOut : kDefaultTimeoutSeconds;
    s.DisableBulkFetch = c.DisableBulkFetch;
    const std::string* odbcTexts = FindKindSetting(c, "OdbcTexts");
    // As with Compress, only "1" counts as on.
    s.OdbcTexts = odbcTexts != nullptr && *odbcTexts == "1";
}

}  // namespace quillon
