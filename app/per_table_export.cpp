// One export per table, each into its own file.
#include "app/per_table_export.h"

#include <vector>

#include "app/built_sources.h"
#include "app/cancel_signal.h"
#include "app/exit_status.h"
#include "app/export_run.h"
#include "catalog/catalog_services.h"
#include "reader/source_kinds.h"
#include "util/name_tools.h"
#include "util/text_split.h"

namespace quillon {

namespace {

// Replaces every "{table}" in pattern with name, left to right; for example "/out/{table}.csv"
// with "orders" gives "/out/orders.csv". Each search resumes just past the inserted name, so a
// name that itself contains "{table}" is not expanded again.
std::string WithTable(const std::string& pattern, const std::string& name) {
    std::string out = pattern;
    for (std::size_t at = out.find(kTablePlaceholder); at != std::string::npos;
         at = out.find(kTablePlaceholder, at + name.size()))
        out.replace(at, kTablePlaceholder.size(), name);
    return out;
}

// Worse statuses win: a usage error over a failure over success.
int Worse(int a, int b) {
    // Ranks success 0, failure 1, usage 2 and any other status (a cancel, for one) 3; on a tie the
    // first argument is kept, so Worse(kExitFailure, kExitUsage) gives kExitUsage.
    const auto rank = [](int status) {
        return status == kExitSuccess ? 0 : status == kExitFailure ? 1 : status == kExitUsage ? 2 : 3;
    };
    return rank(b) > rank(a) ? b : a;
}

}  // namespace

std::string TableFileName(std::string_view table) {
    // "." becomes "_" and ".." becomes "__", so neither can name the folder itself or its parent.
    if (table == "." || table == "..") return std::string(table.size(), '_');
    std::string name(table);
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    return name;
}

int RunExportPerTable(const TExportSettings& settings, TConsole& console) {
    const TReaderConnection& c = settings.ExportConnection;
    const TSourceKind& kind = SourceKind(c.ConnectionType);
    // Only a table-shaped kind with TABLE given can be split per table; a SELECT has no table
    // names to put into the file name.
    if (kind.Shape != TSourceShape::Tables || !c.IsTable) {
        console.WriteErrorLine(
            "Error: FILE with {table} writes one file per table: it needs TABLE (a list or "
            "UseTablesMask) of a kind that reads tables, not " +
            std::string(c.IsTable ? "KIND " + std::string(kind.Name) : "SELECT"));
        return kExitUsage;
    }
    StringArray tables;
    if (c.UseTablesMask && !c.TablesMask.empty()) {
        RegisterBuiltSources();
        StringArray listed;
        bool failed = false;
        TimpDM& dm = ImpDM();
        // The log callback records whether listing the tables reported an error, and passes errors
        // and warnings on to the console.
        dm.setOnWriteToLog([&](const std::string& status, const std::string& message) {
            if (status == "Error") failed = true;
            if (status == "Error" || status == "Warning") console.WriteError(status, message);
        });
        dm.GetTablesListR(c, listed, c.ShowSystemTables, true);
        // Clears the callback right away, because it captures the local failed flag and console by
        // reference.
        dm.setOnWriteToLog({});
        if (failed) return kExitFailure;
        for (const std::string& name : listed)
            if (MatchesMask(name, c.TablesMask)) tables.push_back(name);
    } else {
        // Without a mask, TABLE is a ";"-separated list taken as given.
        tables = SplitString(c.Tables, ";");
    }
    if (tables.empty()) {
        console.WriteError("Error", "Could not find any tables to read for FILE \"" + settings.TargetFileName + "\"");
        return kExitFailure;
    }
    // Two tables into one file would lose the first: stop before anything is written.
    std::vector<std::string> files;
    for (const std::string& table : tables) {
        files.push_back(WithTable(settings.TargetFileName, TableFileName(table)));
        // Each new file name is compared with all the earlier ones; for example tables "a/b" and
        // "a_b" both become "a_b" and are refused here, before any export runs.
        for (std::size_t i = 0; i + 1 < files.size(); ++i)
            if (files[i] == files.back()) {
                console.WriteErrorLine("Error: Tables \"" + tables[i] + "\" and \"" + table +
                                       "\" would both be written to \"" + files.back() + "\"");
                return kExitUsage;
            }
    }
    int status = kExitSuccess;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        // Each table runs on its own copy of the settings, narrowed to that one table with the
        // mask turned off, so RunExport reads just that table into its own file.
        TExportSettings one = settings;
        one.ExportConnection.Table = tables[i];
        one.ExportConnection.Tables = tables[i];
        one.ExportConnection.UseTablesMask = false;
        one.TargetFileName = files[i];
        status = Worse(status, RunExport(one, console));
        // A cancel stops the loop, so later tables are not started.
        if (status == kExitCancelled || CancelRequested()) return kExitCancelled;
    }
    return status;
}

}  // namespace quillon
