// Whether the output file is one of the export's own sources.
#include "app/output_guard.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "odbc/odbc_connection_string.h"
#include "reader/data_reader.h"
#include "reader/source_kinds.h"
#include "util/ascii_text.h"

namespace quillon {

namespace {

struct TFileId {
    dev_t Device = 0;
    ino_t Inode = 0;
};

std::optional<TFileId> IdOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return TFileId{st.st_dev, st.st_ino};
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool IsDatabaseKey(std::string_view key) {
    return EqualsIgnoringCase(key, "Database") || EqualsIgnoringCase(key, "DBQ");
}

// The Database (or DBQ) value of a data source in one odbc.ini file, if it defines it.
std::optional<std::string> DatabaseInIni(const std::string& file, std::string_view dsn) {
    std::ifstream in(file);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            const std::size_t close = text.find(']');
            inSection = close != std::string_view::npos && EqualsIgnoringCase(Trim(text.substr(1, close - 1)), dsn);
            continue;
        }
        if (!inSection) continue;
        const std::size_t eq = text.find('=');
        if (eq != std::string_view::npos && IsDatabaseKey(Trim(text.substr(0, eq))))
            return std::string(Trim(text.substr(eq + 1)));
    }
    return std::nullopt;
}

// The database file a DSN names, looked up as unixODBC does: the user's odbc.ini
// ($ODBCINI, else ~/.odbc.ini) first, then the system's ($ODBCSYSINI/odbc.ini, else
// /etc/odbc.ini).
std::optional<std::string> DatabaseOfDsn(std::string_view dsn) {
    std::vector<std::string> files;
    if (const char* user = std::getenv("ODBCINI"); user != nullptr && *user != '\0')
        files.emplace_back(user);
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        files.push_back(std::string(home) + "/.odbc.ini");
    const char* system = std::getenv("ODBCSYSINI");
    files.push_back(std::string(system != nullptr && *system != '\0' ? system : "/etc") + "/odbc.ini");
    for (const std::string& file : files)
        if (auto database = DatabaseInIni(file, dsn)) return database;
    return std::nullopt;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

std::string OutputNamesASource(const TExportSettings& settings, const TDataReader& reader) {
    if (WritesToStandardOutput(settings)) return {};
    const auto target = IdOf(settings.TargetFileName);
    if (!target) return {};  // a file that does not exist yet is no source
    auto same = [&](const std::string& path) {
        const auto id = IdOf(path);
        return id && id->Device == target->Device && id->Inode == target->Inode;
    };
    auto refuse = [&](const std::string& what) {
        return "Error: FILE " + Quoted(settings.TargetFileName) + " is " + what +
               "; writing it would destroy that data before it is read. Choose another FILE.";
    };

    const TReaderConnection& c = reader.Connection();
    // A file the read's wildcard finds that is the output is left out of the read; when it
    // is all the read would take, there is nothing else to export.
    const StringArray files = reader.SourceFilesToRead();
    if (files.empty() && !reader.SkippedSourceFiles().empty())
        return refuse("the source file " + Quoted(reader.SkippedSourceFiles().front()) + " of this export");
    for (const std::string& file : files)
        if (same(file)) return refuse("the source file " + Quoted(file) + " of this export");

    if (!SourceKind(c.ConnectionType).NeedsOdbc) return {};
    // A data source name, or a connection string (which may name a DSN of its own).
    std::vector<std::string> dsns;
    if (c.Server.find('=') == std::string::npos) {
        dsns.push_back(c.Server);
    } else {
        for (const TConnectionAttribute& attribute : ConnectionAttributes(c.Server)) {
            if (EqualsIgnoringCase(attribute.Key, "DSN")) dsns.push_back(attribute.Value);
            if (IsDatabaseKey(attribute.Key) && same(attribute.Value))
                return refuse("the database file " + Quoted(attribute.Value) + " named in the connection string");
        }
    }
    for (const std::string& dsn : dsns) {
        const auto database = DatabaseOfDsn(dsn);
        if (database && same(*database))
            return refuse("the database file " + Quoted(*database) + " of data source " + Quoted(dsn));
    }
    return {};
}

}  // namespace quillon
