// LIST and TEST: the catalog services asked for the argument's connection, the answer
// on standard output one entry per line, everything else on standard error.
#include "app/catalog_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <utility>

#include "app/built_sources.h"
#include "app/exit_status.h"
#include "app/export_run.h"
#include "catalog/catalog_services.h"
#include "model/source_kind_ids.h"
#include "odbc/odbc_catalog.h"
#include "odbc/odbc_library.h"
#include "reader/data_reader.h"
#include "reader/source_kinds.h"
#include "util/utf8_tools.h"
#include "util/write_all.h"

namespace quillon {

namespace {

// U+FFFD, the Unicode replacement character, stands in for each byte or character that cannot be
// written as it is.
constexpr char32_t kReplacement = 0xFFFD;

bool IsExistingFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts; a directory or a missing
    // path does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// The file a catalog question looks in must be there: otherwise the answer would be
// an empty list that looks like a real one.
std::string SourceFileProblem(const TExportSettings& s) {
    const TReaderConnection& c = s.ExportConnection;
    // Only kinds whose required setting is SourceFile are checked; any other kind, or an empty
    // SourceFile, passes.
    if (c.SourceFile.empty() || SourceKind(c.ConnectionType).Required != TSourceSetting::SourceFile) return {};
    // A wildcard is judged by UsageProblem, which rejects it except for the field count.
    if (HasWildcard(c.SourceFile)) return {};  // a usage problem, or the first match is counted
    if (!IsExistingFile(c.SourceFile)) return "Error: Source file " + c.SourceFile + " does not exist";
    return {};
}

// A wildcard SourceFile (only the field count takes its first match), or no DataBase for
// the kinds whose list looks in it.
std::string UsageProblem(const TExportSettings& s) {
    const TReaderConnection& c = s.ExportConnection;
    if (s.List != kListFieldCount && HasWildcard(c.SourceFile) &&
        SourceKind(c.ConnectionType).Required == TSourceSetting::SourceFile)
        return "Error: SourceFile must name one file for LIST and TEST: " + c.SourceFile;
    // Only a table list needs DataBase, and only for the three kinds named below; every other case
    // passes.
    if (s.List != kListTables || !c.DataBase.empty()) return {};
    const TDataSourceType kind = c.ConnectionType;
    if (kind == dsInterbase || kind == dsSqLite || kind == dsSqlServerCE) return "Error: DataBase is missing";
    return {};
}

const char* ServersTarget(TDataSourceType kind) {
    // Any kind other than dsOracle asks for SQL Server servers.
    return kind == dsOracle ? kServersOracle : kServersSqlServer;
}

bool NeedsDriverManager(const TExportSettings& s) {
    // Drivers and data sources always need the ODBC driver manager, servers need it except for
    // Oracle, and anything else goes by the kind's NeedsOdbc flag.
    if (s.List == kListDrivers || s.List == kListDataSources) return true;
    if (s.List == kListServers) return s.ExportConnection.ConnectionType != dsOracle;
    return SourceKind(s.ExportConnection.ConnectionType).NeedsOdbc;
}

}  // namespace

std::string CatalogOutput(const StringArray& entries, std::size_t& replaced) {
    std::string out;
    replaced = 0;
    for (const std::string& entry : entries) {
        bool changed = false;
        for (std::size_t pos = 0; pos < entry.size();) {
            const std::size_t length = Utf8SequenceLength(std::string_view(entry).substr(pos));
            const auto byte = static_cast<unsigned char>(entry[pos]);
            // Length 0 means no valid sequence starts at pos; only one byte is replaced and
            // skipped, so the next byte is read afresh.
            if (length == 0) {
                AppendUtf8(out, kReplacement);
                changed = true;
                ++pos;
            } else if (length == 1 && (byte < 0x20 || byte == 0x7F)) {
                AppendUtf8(out, kReplacement);
                changed = true;
                ++pos;
            } else {
                out.append(entry, pos, length);
                pos += length;
            }
        }
        // replaced counts entries, not characters: an entry with three bad bytes adds one.
        if (changed) ++replaced;
        // Every entry, the last too, ends with a line break; an empty list writes nothing.
        out += '\n';
    }
    return out;
}

int RunCatalogCommand(const TExportSettings& settings, TConsole& console) {
    RegisterBuiltSources();
    const TReaderConnection& c = settings.ExportConnection;
    const TSecretMask mask(c);
    // A missing key is a usage error; a file that is not there is a failure.
    const std::pair<std::string, int> problems[] = {{UsageProblem(settings), kExitUsage},
                                                    {SourceFileProblem(settings), kExitFailure}};
    // The usage problem comes first in the array, so when both are present only it is reported,
    // with kExitUsage.
    for (const auto& [problem, status] : problems) {
        if (problem.empty()) continue;
        console.WriteErrorLine(mask.Apply(problem));
        return status;
    }
    // The driver manager is loaded before any catalog call that goes through ODBC.
    if (NeedsDriverManager(settings)) {
        if (std::string error; !EnsureOdbcLoaded(error)) {
            console.WriteErrorLine(mask.Apply(error));
            return kExitFailure;
        }
    }

    bool errorsLogged = false;
    // The callback notes whether any error was logged; the field count uses this to tell a real
    // zero from a failed count.
    const TWriteToLog log = [&](const std::string& status, const std::string& message) {
        if (status == "Error") errorsLogged = true;
        if (status == "Error" || status == "Warning")
            console.WriteError(status, mask.Apply(message));
        else if (settings.ShowLog)
            console.WriteNote(status, mask.Apply(message));
    };
    TimpDM& dm = ImpDM();
    // The log is set on the shared catalog object and cleared after the request, since the
    // callback refers to this function's locals.
    dm.setOnWriteToLog(log);

    StringArray entries;
    std::string failure;
    try {
        if (settings.TestConnection) {
            dm.TestRConnection(c);
            entries.emplace_back("Connection OK");
        } else if (settings.List == kListTables) {
            dm.GetTablesListR(c, entries, c.ShowSystemTables, true);
        } else if (settings.List == kListDatabases) {
            std::string error;
            if (!dm.GetListOfDataBasesR(c, entries, error)) failure = error;
        } else if (settings.List == kListDataSources || (settings.List == kListServers && c.ConnectionType == dsODBC)) {
            // The catalog's server list keeps its failures to itself; the command line
            // says when the data sources could not be listed.
            ListOdbcDataSources(entries);
        } else if (settings.List == kListServers) {
            dm.GetServersList(ServersTarget(c.ConnectionType), entries);
        } else if (settings.List == kListDrivers) {
            if (!ListOdbcDrivers(entries)) failure = "Listing the ODBC drivers failed";
        } else if (settings.List == kListFieldCount) {
            TDataReader reader;
            reader.setOnWriteToLog(log);
            reader.setConnection(c);
            const int count = reader.EstimateNumberOfDelimiters();
            // A count of zero with no error logged is a real answer and is printed as 0.
            if (count == 0 && errorsLogged)
                failure = "The fields of the source could not be counted";
            else
                entries.push_back(std::to_string(count));
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    dm.setOnWriteToLog({});
    // On failure nothing goes to standard output; the reason, masked, goes to standard error.
    if (!failure.empty()) {
        console.WriteErrorLine("Error: " + mask.Apply(failure));
        return kExitFailure;
    }

    std::size_t replaced = 0;
    const std::string out = CatalogOutput(entries, replaced);
    // WriteAll returns an error number, 0 on success, turned into text by strerror.
    if (const int error = WriteAll(STDOUT_FILENO, out.data(), out.size()); error != 0) {
        console.WriteErrorLine(std::string("Error: Cannot write to standard output: ") + std::strerror(error));
        return kExitFailure;
    }
    // The warning follows the output, so standard output stays unchanged apart from the replaced
    // characters.
    if (replaced > 0)
        console.WriteError("Warning", std::to_string(replaced) +
                                          " entr(ies) held a line break, another control character or bytes that are "
                                          "not UTF-8; each such character was written as U+FFFD");
    // An empty list is a success too.
    return kExitSuccess;
}

}  // namespace quillon
