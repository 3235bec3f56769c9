// The argument's keys and how their values become export settings.
#include "app/export_options.h"

#include <array>

namespace quillon {

namespace {

std::string ApplyTable(TExportSettings& s, std::string_view v) {
    s.ExportConnection.Table = v;
    s.ExportConnection.Tables = v;
    return {};
}

std::string ApplyDsn(TExportSettings& s, std::string_view v) {
    s.ExportConnection.Server = v;
    return {};
}

std::string ApplyUser(TExportSettings& s, std::string_view v) {
    s.ExportConnection.UserName = v;
    return {};
}

std::string ApplyPassword(TExportSettings& s, std::string_view v) {
    s.ExportConnection.Password = v;
    s.PasswordGiven = true;
    return {};
}

std::string ApplyFile(TExportSettings& s, std::string_view v) {
    s.TargetFileName = v;
    return {};
}

std::string ApplyFields(TExportSettings& s, std::string_view v) {
    // Only whether a value was given counts, not what it says.
    s.WriteFieldNames = !v.empty();
    return {};
}

std::string ApplyEncoding(TExportSettings& s, std::string_view v) {
    if (v.empty() || EqualsIgnoringCase(v, "ASCII") || EqualsIgnoringCase(v, "US-ASCII")) {
        s.Encoding = TOutputEncoding::Ascii;
    } else if (EqualsIgnoringCase(v, "UTF8") || EqualsIgnoringCase(v, "UTF-8")) {
        s.Encoding = TOutputEncoding::Utf8;
    } else {
        return "Error: Unknown ENCODING \"" + std::string(v) + "\": use UTF8 or ASCII";
    }
    return {};
}

constexpr std::array<TArgumentKey, 7> kKeys{{
    {"TABLE", "table to export", ApplyTable},
    {"DSN", "ODBC data source name, or a connection string given as one quoted item", ApplyDsn},
    {"USER", "user name for the data source", ApplyUser},
    {"PASSWORD", "password for the data source (default: $QUILLON_PASSWORD)", ApplyPassword},
    {"FILE", "output file; created, or emptied when it exists", ApplyFile},
    {"FIELDS", "any non-empty value writes a first line of field names", ApplyFields},
    {"ENCODING", "UTF8 writes UTF-8; ASCII (the default) writes \"?\" for other characters", ApplyEncoding},
}};

}  // namespace

std::span<const TArgumentKey> ArgumentKeys() {
    return kKeys;
}

TParsedArguments ParseExportArguments(const TCommandItems& items, std::optional<std::string> environmentPassword) {
    TParsedArguments result;
    TExportSettings& s = result.Settings;
    s.ExportConnection.IsTable = true;
    s.ExportConnection.ConnectionType = dsODBC;

    std::string valueError;
    for (const TArgumentKey& key : kKeys) {
        const auto value = items.Find(key.Name);
        if (!value) continue;
        std::string error = key.Apply(s, *value);
        if (valueError.empty()) valueError = std::move(error);
    }
    s.ExportConnection.ReadAllData = true;
    if (!s.PasswordGiven && environmentPassword) s.ExportConnection.Password = std::move(*environmentPassword);

    if (s.TargetFileName.empty()) {
        result.UsageError = "Error: Target file name is missing";
    } else if (s.ExportConnection.Server.empty()) {
        result.UsageError = "Error: Odbc DSN Name is missing";
    } else if (s.ExportConnection.Tables.empty()) {
        result.UsageError = "Error: Source Table Name is missing";
    } else {
        result.UsageError = std::move(valueError);
    }
    return result;
}

}  // namespace quillon
