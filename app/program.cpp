// The program body of quillon.
#include "app/program.h"

#include <unistd.h>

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
#include "app/help_text.h"
#include "app/invocation.h"
#include "app/output_file.h"
#include "app/password_input.h"
#include "app/per_table_export.h"
#include "app/plan_command.h"
#include "app/value_files.h"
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
    for (const std::string& line : UsageLines(withKeys)) console.WriteLine(line);
}

int RunProgram(int argc, char** argv) {
    // Before any file is opened: a closed standard stream must not become the output.
    OpenMissingStandardDescriptors();
    // A closed pipe shows up as a write error (EPIPE), never as a signal that ends the
    // program half way through a line.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file size limit (ulimit -f): the write fails with EFBIG and the output is
    // cut back to its last complete line, instead of the program being killed mid-line.
    std::signal(SIGXFSZ, SIG_IGN);
    const TInvocation invocation = ReadInvocation(argc, argv);
    // The items hold copies now: what ps shows of the arguments loses its secrets.
    ScrubSecretArguments(argc, argv);
    using TAction = TInvocation::TAction;

    // A plan of parts, one of its parts or the check of its receipts: the items are
    // read there (a part's come from the plan).
    if (invocation.Action == TAction::Run && AsksForPlan(invocation.Items)) {
        TConsole console;
        console.InitConsole();
        console.setQuiet(invocation.Quiet);
        DisableCoreDumps();
        int status = kExitFailure;
        try {
            status = RunPlanCommand(invocation.Items, PasswordFromEnvironment(), invocation.Verbose, console);
        } catch (const std::exception& e) {
            console.FinishProgress();
            console.WriteErrorLine(e.what());
        }
        console.RestoreColors();
        return status;
    }

    // The argument is read first: with FILE=- the records (with LIST and TEST the
    // answer) own standard output, and everything the program says goes to standard
    // error.
    std::optional<TParsedArguments> parsed;
    bool catalogAsked = false;
    if (invocation.Action == TAction::Run) {
        parsed = ParseExportArguments(invocation.Items, PasswordFromEnvironment());
        if (invocation.Verbose) parsed->Settings.ShowLog = true;
        catalogAsked = invocation.Items.Find("LIST").has_value() || invocation.Items.Find("TEST").has_value();
        // From here on a core dump would hold the password in the clear.
        if (!TSecretMask(parsed->Settings.ExportConnection).Empty() || parsed->Settings.PasswordPrompt ||
            !parsed->Settings.PasswordFile.empty())
            DisableCoreDumps();
    }
    TConsole console;
    if (parsed && (WritesToStandardOutput(parsed->Settings) || catalogAsked)) {
        console.InitConsole(STDERR_FILENO, STDERR_FILENO);
    } else {
        console.InitConsole();
    }
    console.setQuiet(invocation.Quiet);

    // Without the ODBC driver manager no ODBC kind can be exported: say so before
    // anything else. The usage text and the file kinds need no driver manager.
    if (parsed && parsed->UsageError.empty() &&
        SourceKind(parsed->Settings.ExportConnection.ConnectionType).NeedsOdbc) {
        std::string error;
        if (!EnsureOdbcLoaded(error)) {
            console.WriteErrorLine(error);
            return kExitFailure;
        }
    }

    if (!invocation.Quiet) {
        console.SetTextColor(255);
        console.WriteLine(kBanner);
        console.SetTextColor(56);
        console.WriteLine();
        console.WriteLine();
    }

    int status = kExitFailure;
    TSecretMask mask{TReaderConnection{}};
    try {
        switch (invocation.Action) {
            case TAction::Usage:
            case TAction::Help:
                PrintUsage(console, true);
                status = kExitSuccess;
                break;
            case TAction::KindHelp:
                for (const std::string& line : KindHelpLines(invocation.Kind)) console.WriteLine(line);
                status = kExitSuccess;
                break;
            case TAction::Version:
                for (const std::string& line : VersionLines()) console.WriteLine(line);
                status = kExitSuccess;
                break;
            case TAction::Error:
                console.WriteErrorLine(invocation.Error);
                console.WriteLine();
                PrintUsage(console, false);
                status = kExitUsage;
                break;
            case TAction::Run:
                if (parsed->UsageError.empty()) parsed->UsageError = ReadValueFiles(parsed->Settings);
                if (parsed->UsageError.empty()) parsed->UsageError = ResolvePassword(parsed->Settings);
                mask = TSecretMask(parsed->Settings.ExportConnection);
                if (!parsed->UsageError.empty()) {
                    console.WriteErrorLine(mask.Apply(parsed->UsageError));
                    console.WriteLine();
                    PrintUsage(console, false);
                    status = kExitUsage;
                    break;
                }
                for (const std::string& warning : parsed->Warnings) console.WriteError("Warning", mask.Apply(warning));
                if (IsCatalogRequest(parsed->Settings)) {
                    status = RunCatalogCommand(parsed->Settings, console);
                } else if (WritesOneFilePerTable(parsed->Settings)) {
                    status = RunExportPerTable(parsed->Settings, console);
                } else {
                    status = RunExport(parsed->Settings, console);
                }
                break;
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
