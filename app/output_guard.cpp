// Whether the output file is one of the export's own sources.
#include "app/output_guard.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "odbc/odbc_connection_string.h"
#include "reader/data_reader.h"
#include "reader/source_kinds.h"
#include "util/ascii_text.h"
#include "util/path_tools.h"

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

bool StartsWithIgnoringCase(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && EqualsIgnoringCase(text.substr(0, head.size()), head);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

const std::string& SettingText(const TReaderConnection& c, TFileSetting setting) {
    switch (setting) {
        case TFileSetting::SourceFile:
            return c.SourceFile;
        case TFileSetting::DataBase:
            return c.DataBase;
        case TFileSetting::Server:
            return c.Server;
        case TFileSetting::Directory:
            return c.Directory;
        case TFileSetting::XSLTFile:
            return c.XSLTFile;
        case TFileSetting::ResponseFile:
            return c.ResponseFile;
        case TFileSetting::SSLCACert:
            return c.SSLCACert;
        case TFileSetting::SSLCert:
            return c.SSLCert;
        case TFileSetting::SSLKey:
            return c.SSLKey;
    }
    return c.SourceFile;
}

const char* SettingName(TFileSetting setting) {
    switch (setting) {
        case TFileSetting::SourceFile:
            return "SourceFile";
        case TFileSetting::DataBase:
            return "DataBase";
        case TFileSetting::Server:
            return "Server";
        case TFileSetting::Directory:
            return "Directory";
        case TFileSetting::XSLTFile:
            return "XSLTFILE";
        case TFileSetting::ResponseFile:
            return "ResponseFile";
        case TFileSetting::SSLCACert:
            return "SSLCACert";
        case TFileSetting::SSLCert:
            return "SSLCert";
        case TFileSetting::SSLKey:
            return "SSLKey";
    }
    return "";
}

// The local file of a Firebird database name, or empty when it names a server
// ("host:path", "host/port:path", "inet://host/path"); "localhost:" is this machine.
std::string FirebirdLocalFile(std::string_view name) {
    for (const std::string_view local : {"localhost:", "127.0.0.1:"})
        if (StartsWithIgnoringCase(name, local)) return std::string(name.substr(local.size()));
    const std::size_t colon = name.find(':');
    const std::size_t slash = name.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) return {};
    return std::string(name);
}

// The files of an embedded database a JDBC URL opens: H2 ("jdbc:h2:[file:]path;...",
// stored as path.mv.db, or path.h2.db by old versions) and SQLite ("jdbc:sqlite:path").
std::vector<std::string> JdbcFiles(std::string_view url) {
    auto path = [](std::string_view rest) {
        std::string file(rest.substr(0, rest.find_first_of(";?")));
        if (file.starts_with("~/"))
            if (const char* home = std::getenv("HOME"); home != nullptr) file = std::string(home) + file.substr(1);
        return file;
    };
    if (StartsWithIgnoringCase(url, "jdbc:sqlite:")) {
        std::string_view rest = url.substr(12);
        if (StartsWithIgnoringCase(rest, "file:")) rest.remove_prefix(5);
        return {path(rest)};
    }
    if (!StartsWithIgnoringCase(url, "jdbc:h2:")) return {};
    std::string_view rest = url.substr(8);
    if (StartsWithIgnoringCase(rest, "file:")) rest.remove_prefix(5);
    // A server (tcp:, ssl:), memory (mem:) or another store (zip:, split:...).
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && colon < rest.find('/')) return {};
    const std::string base = path(rest);
    if (base.empty()) return {};
    return {base + ".mv.db", base + ".h2.db", base};
}

// Whether the output is a journal file that a read of the folder takes: one of its own,
// or one in a folder named by a machine ID (32 hexadecimal digits) inside it.
bool IsJournalOfFolder(const std::string& output, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::absolute(output, ec);
    const std::string name = file.filename().string();
    if (ec || !(name.ends_with(".journal") || name.ends_with(".journal~"))) return false;
    const fs::path parent = file.parent_path();
    if (fs::equivalent(parent, folder, ec)) return true;
    const std::string machine = parent.filename().string();
    const bool machineFolder =
        machine.size() == 32 && machine.find_first_not_of("0123456789abcdef") == std::string::npos;
    return machineFolder && fs::equivalent(parent.parent_path(), folder, ec);
}

// What of the read `text` (the value of read.Setting) names that the output is, or empty.
template <typename TSame>
std::string NamedFileClash(const TFileRead& read, const std::string& text, const std::string& output,
                           const TSame& same) {
    const std::string setting = SettingName(read.Setting);
    switch (read.Naming) {
        case TFileNaming::Path:
            if (same(text) || same(ExpandPath(text)))
                return "the file " + Quoted(text) + " this export reads (" + setting + ")";
            break;
        case TFileNaming::FirebirdFile: {
            const std::string file = FirebirdLocalFile(text);
            if (!file.empty() && same(file)) return "the database file " + Quoted(file) + " (" + setting + ")";
            break;
        }
        case TFileNaming::JdbcUrl:
            for (const std::string& file : JdbcFiles(text))
                if (same(file)) return "the database file " + Quoted(file) + " of the JDBC URL";
            break;
        case TFileNaming::JournalFolder:
            if (IsJournalOfFolder(output, text))
                return "a journal file of the folder " + Quoted(text) + " (" + setting + ")";
            break;
        case TFileNaming::OdbcConnection: {
            // A data source name, or a connection string (which may name a DSN of its own).
            std::vector<std::string> dsns;
            if (text.find('=') == std::string::npos) {
                dsns.push_back(text);
            } else {
                for (const TConnectionAttribute& attribute : ConnectionAttributes(text)) {
                    if (EqualsIgnoringCase(attribute.Key, "DSN")) dsns.push_back(attribute.Value);
                    if (IsDatabaseKey(attribute.Key) && same(attribute.Value))
                        return "the database file " + Quoted(attribute.Value) + " named in the connection string";
                }
            }
            for (const std::string& dsn : dsns) {
                const auto database = DatabaseOfDsn(dsn);
                if (database && same(*database))
                    return "the database file " + Quoted(*database) + " of data source " + Quoted(dsn);
            }
            break;
        }
    }
    return {};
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
    if (files.empty() && !reader.SkippedSourceFiles().empty() && SourceKind(c.ConnectionType).IsFileKind())
        return refuse("the source file " + Quoted(reader.SkippedSourceFiles().front()) + " of this export");
    for (const std::string& file : files)
        if (same(file)) return refuse("the source file " + Quoted(file) + " of this export");

    for (const TFileRead& read : SourceKind(c.ConnectionType).FilesRead) {
        const std::string& text = SettingText(c, read.Setting);
        if (text.empty()) continue;
        if (std::string clash = NamedFileClash(read, text, settings.TargetFileName, same); !clash.empty())
            return refuse(clash);
    }
    return {};
}

}  // namespace quillon
