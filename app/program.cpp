// The program body of quillon.
#include "app/program.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app/catalog_command.h"
#include "app/command_line.h"
#include "app/core_dumps.h"
#include "app/exit_status.h"
#include "app/export_options.h"
#include "app/export_run.h"
#include "odbc/odbc_library.h"
#include "reader/source_kinds.h"

namespace quillon {

namespace {

constexpr const char* kBanner = "Quillon Export Utility - Version " QUILLON_VERSION;

std::optional<std::string> PasswordFromEnvironment() {
    const char* value = std::getenv("QUILLON_PASSWORD");
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

void PrintUsage(TConsole& console, bool withKeys) {
    console.WriteLine("quillon help");
    console.WriteLine();
    console.WriteLine("Usage Example:");
    console.WriteLine();
    console.WriteLine("quillon.exe DSN=odbcdsn;USER=username;PASSWORD=password;TABLE=table_name;FILE=c:\\test.csv");
    console.WriteLine();
    console.WriteLine("quillon \"DSN=odbcdsn;USER=username;TABLE=table_name;FILE=/tmp/test.csv;FIELDS=1\"");
    if (!withKeys) return;
    console.WriteLine();
    console.WriteLine("Keys (any case; separate items with \";\"; quote an item that holds \";\" or blanks):");
    std::size_t width = 0;
    for (const TArgumentKey& key : ArgumentKeys()) width = std::max(width, key.Name.size());
    for (const TArgumentKey& key : ArgumentKeys()) {
        std::string line = "  ";
        line += key.Name;
        line.append(width + 4 - line.size(), ' ');
        line += key.Description;
        if (!key.UsedByBuiltKinds) line += " (read by none of the kinds built into this version)";
        console.WriteLine(line);
    }
}

int RunProgram(int argc, char** argv) {
    // A closed pipe shows up as a write error (EPIPE), never as a signal that ends the
    // program half way through a line.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file size limit (ulimit -f): the write fails with EFBIG and the output is
    // cut back to its last complete line, instead of the program being killed mid-line.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string argument = argc > 1 && argv[1] != nullptr ? argv[1] : "";
    const bool wantsUsage = argument == "help" || argument.empty();

    // The argument is read first: with FILE=- the records (with LIST and TEST the
    // answer) own standard output, and everything the program says goes to standard
    // error.
    std::optional<TParsedArguments> parsed;
    bool catalogAsked = false;
    if (!wantsUsage) {
        const TCommandItems items(SplitCommandItems(argument));
        parsed = ParseExportArguments(items, PasswordFromEnvironment());
        catalogAsked = items.Find("LIST").has_value() || items.Find("TEST").has_value();
        // From here on a core dump would hold the password in the clear.
        if (!TSecretMask(parsed->Settings.ExportConnection).Empty()) DisableCoreDumps();
    }
    TConsole console;
    if (parsed && (WritesToStandardOutput(parsed->Settings) || catalogAsked)) {
        console.InitConsole(STDERR_FILENO, STDERR_FILENO);
    } else {
        console.InitConsole();
    }

    // Without the ODBC driver manager no ODBC kind can be exported: say so before
    // anything else. The usage text and the file kinds need no driver manager.
    if (parsed && SourceKind(parsed->Settings.ExportConnection.ConnectionType).NeedsOdbc) {
        std::string error;
        if (!EnsureOdbcLoaded(error)) {
            console.WriteErrorLine(error);
            return kExitFailure;
        }
    }

    console.SetTextColor(255);
    console.WriteLine(kBanner);
    console.SetTextColor(56);
    console.WriteLine();
    console.WriteLine();

    int status = kExitFailure;
    TSecretMask mask{TReaderConnection{}};
    try {
        if (!parsed) {
            PrintUsage(console, true);
            status = kExitSuccess;
        } else {
            mask = TSecretMask(parsed->Settings.ExportConnection);
            if (!parsed->UsageError.empty()) {
                console.WriteErrorLine(mask.Apply(parsed->UsageError));
                console.WriteLine();
                PrintUsage(console, false);
                status = kExitUsage;
            } else if (IsCatalogRequest(parsed->Settings)) {
                status = RunCatalogCommand(parsed->Settings, console);
            } else {
                status = RunExport(parsed->Settings, console);
            }
        }
    } catch (const std::exception& e) {
        console.FinishProgress();
        console.WriteErrorLine(mask.Apply(e.what()));
        status = kExitFailure;
    } catch (...) {
        console.FinishProgress();
        console.WriteErrorLine("Unknown failure");
        status = kExitFailure;
    }
    console.RestoreColors();
    return status;
}

}  // namespace quillon
