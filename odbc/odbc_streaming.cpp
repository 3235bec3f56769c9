// Streaming settings for data sources that leave them unset.
#include "odbc/odbc_streaming.h"

#include <optional>

#include "odbc/odbc_catalog.h"
#include "odbc/odbc_ini.h"
#include "util/ascii_text.h"

namespace quillon {

namespace {

// One setting: its name and value as added, the other names the driver takes for it,
// and whether it is added only beside the setting before it.
struct TStreamingSetting {
    const char* Key;
    const char* Value;
    std::vector<std::string_view> Aliases;
    bool Companion = false;
};

const std::vector<TStreamingSetting>& SettingsOf(TStreamingDriver driver) {
    // StepAPI=1: sqlite3_step row by row instead of sqlite3_get_table collecting all rows.
    static const std::vector<TStreamingSetting> sqlite{{"StepAPI", "1", {}}};
    // psqlODBC's short names: B6 and A7; CX packs UseDeclareFetch among its flag bits.
    // 1000 rows a block: fewer round trips than the driver's 100, still small enough to
    // stay in the CPU cache (bench/README.md).
    static const std::vector<TStreamingSetting> psqlodbc{{"UseDeclareFetch", "1", {"B6", "CX"}},
                                                         {"Fetch", "1000", {"A7"}, true}};
    static const std::vector<TStreamingSetting> none;
    switch (driver) {
        case TStreamingDriver::Sqlite:
            return sqlite;
        case TStreamingDriver::PsqlOdbc:
            return psqlodbc;
        case TStreamingDriver::Unknown:
            break;
    }
    return none;
}

std::string_view FileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Where a data source's settings are: its odbc.ini entry, its driver's odbcinst.ini
// section and its shared library.
struct TDataSourcePlaces {
    std::string Entry;
    std::string DriverSection;
    std::string Library;
};

// A driver as odbc.ini or a DRIVER attribute names it: an odbcinst.ini section or the
// library's path.
void TakeDriver(std::string_view driver, TDataSourcePlaces& places) {
    if (driver.find('/') != std::string_view::npos) {
        places.Library = std::string(driver);
        return;
    }
    places.DriverSection = std::string(driver);
    places.Library = OdbcDriverLibrary(driver);
}

std::optional<TDataSourcePlaces> PlacesOf(const std::string& dataSource) {
    TDataSourcePlaces places;
    if (!IsOdbcConnectionString(dataSource)) {
        places.Entry = std::string(TrimBlanks(dataSource));
    } else {
        if (HasConnectionAttribute(dataSource, "FILEDSN") || HasConnectionAttribute(dataSource, "SAVEFILE"))
            return std::nullopt;
        if (std::optional<std::string> dsn = FindConnectionAttribute(dataSource, "DSN")) places.Entry = *dsn;
        if (std::optional<std::string> driver = FindConnectionAttribute(dataSource, "DRIVER")) {
            TakeDriver(TrimBlanks(*driver), places);
            return places;
        }
    }
    if (places.Entry.empty()) return std::nullopt;
    const std::string driver = OdbcDataSourceValue(places.Entry, "Driver");
    if (driver.empty()) return std::nullopt;
    TakeDriver(driver, places);
    return places;
}

}  // namespace

TStreamingDriver StreamingDriverOf(std::string_view driverLibrary) {
    const std::string name = LowerAscii(FileName(driverLibrary));
    if (name.starts_with("psqlodbc")) return TStreamingDriver::PsqlOdbc;
    // libsqlite3odbc.so and the SQLite 2 driver of the same package, libsqliteodbc.so.
    if (name.find("sqlite") != std::string::npos && name.find("odbc") != std::string::npos)
        return TStreamingDriver::Sqlite;
    return TStreamingDriver::Unknown;
}

std::vector<TConnectionAttribute> MissingStreamingAttributes(TStreamingDriver driver,
                                                             const std::function<bool(std::string_view)>& isSet) {
    std::vector<TConnectionAttribute> added;
    bool lastAdded = false;
    for (const TStreamingSetting& setting : SettingsOf(driver)) {
        if (setting.Companion && !lastAdded) continue;
        bool set = isSet(setting.Key);
        for (const std::string_view alias : setting.Aliases) set = set || isSet(alias);
        lastAdded = !set;
        if (set) continue;
        added.push_back(TConnectionAttribute{setting.Key, setting.Value, setting.Value});
    }
    return added;
}

TStreamingDefaults WithStreamingDefaults(const std::string& dataSource) {
    TStreamingDefaults result{dataSource, {}};
    const std::optional<TDataSourcePlaces> places = PlacesOf(dataSource);
    if (!places) return result;
    const TStreamingDriver driver = StreamingDriverOf(places->Library);
    if (driver == TStreamingDriver::Unknown) return result;
    const bool isString = IsOdbcConnectionString(dataSource);
    const auto isSet = [&](std::string_view key) {
        return (isString && HasConnectionAttribute(dataSource, key)) ||
               !OdbcDataSourceValue(places->Entry, key).empty() || !OdbcDriverValue(places->DriverSection, key).empty();
    };
    const std::vector<TConnectionAttribute> added = MissingStreamingAttributes(driver, isSet);
    if (added.empty()) return result;
    for (const TConnectionAttribute& attribute : added) {
        if (!result.Added.empty()) result.Added += ';';
        result.Added += attribute.Key + "=" + attribute.Written;
    }
    std::string text = isString ? dataSource : "DSN=" + ConnectionAttributeValue(places->Entry);
    if (!text.empty() && text.back() != ';') text += ';';
    result.DataSource = text + result.Added;
    return result;
}

}  // namespace quillon
