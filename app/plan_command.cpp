// Writing a plan, running its parts with receipts, and checking the receipts.
#include "app/plan_command.h"

#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/built_sources.h"
#include "app/exit_status.h"
#include "app/export_options.h"
#include "app/export_run.h"
#include "app/parallel_export.h"
#include "app/password_input.h"
#include "app/plan_files.h"
#include "app/value_files.h"
#include "odbc/odbc_library.h"
#include "reader/data_reader.h"
#include "reader/source_kinds.h"
#include "util/ascii_text.h"

namespace quillon {

namespace {

// Keys that belong to the plan command and never to the export itself.
constexpr std::string_view kPlanKeys[] = {"PLAN", "PART", "VERIFY"};

std::string_view KeyOf(std::string_view item) {
    // The text before the first "="; an item without "=" is its own key.
    return item.substr(0, item.find('='));
}

bool IsPlanKey(std::string_view key) {
    for (const std::string_view planKey : kPlanKeys)
        if (EqualsIgnoringCase(key, planKey)) return true;
    return false;
}

bool IsSecretKey(std::string_view key) {
    // A key counts as secret when the program's argument table flags it Secret; the name
    // comparison ignores case.
    for (const TArgumentKey& argument : ArgumentKeys())
        if (argument.Secret && EqualsIgnoringCase(argument.Name, key)) return true;
    return false;
}

// The export's own items: the plan's keys left out, and with withSecrets false every
// secret too (what a plan may store).
std::vector<std::string> ExportItems(const TCommandItems& items, bool withSecrets) {
    std::vector<std::string> kept;
    for (const TCommandItem& item : items.Items()) {
        const std::string_view key = KeyOf(item.Text);
        if (IsPlanKey(key) || (!withSecrets && IsSecretKey(key))) continue;
        kept.push_back(item.Text);
    }
    return kept;
}

// The settings of an export from its items, as the program reads them: the value files,
// then the password (PASSWORDFILE, QUILLON_PASSWORD, the prompt). Empty error: ready.
std::string ReadSettings(const std::vector<std::string>& items, std::optional<std::string> environmentPassword,
                         bool showLog, TExportSettings& settings) {
    // Value files are read only after the items parsed cleanly, and the password is resolved only
    // after the value files were read; the first error stops the chain.
    TParsedArguments parsed = ParseExportArguments(TCommandItems(items), std::move(environmentPassword));
    if (parsed.UsageError.empty()) parsed.UsageError = ReadValueFiles(parsed.Settings);
    if (parsed.UsageError.empty()) parsed.UsageError = ResolvePassword(parsed.Settings);
    // The error passes through the connection's secret mask, so a secret value is not echoed back
    // in a message.
    if (!parsed.UsageError.empty()) return TSecretMask(parsed.Settings.ExportConnection).Apply(parsed.UsageError);
    settings = std::move(parsed.Settings);
    // showLog can only turn logging on; it never clears a ShowLog the items set.
    if (showLog) settings.ShowLog = true;
    return {};
}

std::string LoadOdbcFor(const TExportSettings& settings) {
    std::string error;
    // The ODBC library is loaded only for kinds that need it; for other kinds error stays empty.
    if (SourceKind(settings.ExportConnection.ConnectionType).NeedsOdbc) EnsureOdbcLoaded(error);
    return error;
}

int WriteNewPlan(const std::string& planPath, const TCommandItems& items, std::optional<std::string> password,
                 bool showLog, TConsole& console) {
    TExportSettings settings;
    // Reading the settings with their secrets lets the plan connect to the source and cut the
    // table; the secrets themselves are never stored.
    if (std::string error = ReadSettings(ExportItems(items, true), std::move(password), showLog, settings);
        !error.empty()) {
        console.WriteErrorLine(error);
        return kExitUsage;
    }
    const TSecretMask mask(settings.ExportConnection);
    if (settings.TargetFileName.find(kPartPlaceholder) == std::string::npos) {
        console.WriteErrorLine("Error: PLAN needs a FILE with {part} in its name: each part writes a file of its own");
        return kExitUsage;
    }
    if (!settings.Parts.Requested()) {
        console.WriteErrorLine("Error: PLAN needs PARTS=N (2 or more) or PARTITIONS to say how the table is cut");
        return kExitUsage;
    }
    // What the plan stores must not hold a secret: read back without the secret items
    // and without QUILLON_PASSWORD, the connection must have none left (a PWD= in DSN).
    const std::vector<std::string> stored = ExportItems(items, false);
    {
        TParsedArguments bare = ParseExportArguments(TCommandItems(stored), std::nullopt);
        // A non-empty mask means a secret survived without the secret items, for example a PWD=
        // inside DSN; a plan holding it is refused.
        if (!TSecretMask(bare.Settings.ExportConnection).Empty()) {
            console.WriteErrorLine(
                "Error: the connection string holds a password, which a plan never stores: give it with "
                "PASSWORD, PASSWORDFILE or QUILLON_PASSWORD instead");
            return kExitUsage;
        }
    }
    if (std::string error = LoadOdbcFor(settings); !error.empty()) {
        console.WriteErrorLine(error);
        return kExitFailure;
    }
    RegisterBuiltSources();
    TDataReader reader;
    reader.setConnection(settings.ExportConnection);
    TPlan plan;
    const auto log = [&](const std::string& status, const std::string& message) {
        // Errors and warnings go to the console masked; warnings are kept in the plan too, and the
        // first Information message is stored as the plan's Split.
        if (status == "Error" || status == "Warning") console.WriteError(status, mask.Apply(message));
        if (status == "Warning") plan.Warnings.push_back(mask.Apply(message));
        if (status == "Information" && plan.Split.empty()) plan.Split = mask.Apply(message);
    };
    // The parts run in processes of their own: no snapshot is exported for them.
    settings.Parts.Snapshot = false;
    TExportParts parts;
    std::string usage;
    // Planning reads from the source to work out one predicate per part; a usage error comes back
    // in usage, and any other failure has already been logged.
    const int planned = PlanExportParts(settings, reader, log, parts, usage);
    parts.Release();
    if (planned == kExitUsage) {
        console.WriteErrorLine(mask.Apply(usage));
        return kExitUsage;
    }
    if (planned != kExitSuccess) {
        console.WriteError("Plan failed", "nothing was written; the errors above say what went wrong");
        return kExitFailure;
    }
    const TReaderConnection& connection = settings.ExportConnection;
    // Plan fields that name the source go through the mask, and Items keeps only the secret-free
    // items checked above.
    plan.QuillonVersion = QUILLON_VERSION;
    plan.Kind = std::string(SourceKind(connection.ConnectionType).Name);
    plan.DataSource = mask.Apply(connection.Server);
    plan.Table = connection.Table;
    plan.Select = connection.SelectStatement;
    plan.FilePattern = settings.TargetFileName;
    plan.Items = stored;
    for (std::size_t i = 0; i < parts.Predicates.size(); ++i)
        plan.Parts.push_back({parts.Predicates[i], PartFileName(settings.TargetFileName, i)});
    try {
        // WritePlan also sets plan.Checksum, which the success message does not use but which
        // later receipts must carry.
        WritePlan(planPath, plan);
    } catch (const std::exception& e) {
        console.WriteErrorLine(std::string("Error: ") + e.what());
        return kExitFailure;
    }
    console.WriteSuccessLine("Plan written: " + std::to_string(plan.Parts.size()) + " part(s) to \"" + planPath +
                             "\"; run each with PLAN=" + planPath + ";PART=k (k from 1 to " +
                             std::to_string(plan.Parts.size()) + ")");
    return kExitSuccess;
}

// Why the part's file and receipt do not show a finished part of this plan; empty when
// they do.
std::string ReceiptMismatch(const TPlan& plan, std::size_t part, TReceipt* found = nullptr) {
    // Checks run in order, and the first one that fails is returned: the receipt exists, it reads
    // and its checksum holds, the file exists, then plan checksum, part number, size and SHA-256
    // all match.
    const std::string& file = plan.Parts[part].File;
    const std::string receiptPath = ReceiptPath(file);
    std::error_code error;
    // Callers compare against this exact text to tell a part never run from one whose receipt is
    // stale, so it must not change.
    if (!std::filesystem::exists(receiptPath, error)) return "no receipt";
    TReceipt receipt;
    std::string sha;
    std::uint64_t bytes = 0;
    try {
        receipt = ReadReceipt(receiptPath);
        // found is filled as soon as the receipt has been read, even when a later check fails.
        if (found != nullptr) *found = receipt;
        if (!std::filesystem::exists(file, error)) return "the receipt is there but the file \"" + file + "\" is not";
        sha = FileSha256(file, bytes);
    } catch (const EPlanFile& e) {
        return e.what();
    }
    if (receipt.PlanChecksum != plan.Checksum) return "the receipt belongs to another plan";
    // Receipts number parts from 1 while part counts from 0, so part index 2 expects a receipt
    // saying 3.
    if (receipt.Part != part + 1) return "the receipt is part " + std::to_string(receipt.Part) + "'s";
    if (receipt.Bytes != bytes)
        return "the file holds " + std::to_string(bytes) + " bytes, the receipt says " + std::to_string(receipt.Bytes);
    if (receipt.Sha256 != sha) return "the file's SHA-256 differs from the receipt's";
    return {};
}

int RunPart(const TPlan& plan, std::size_t part, std::optional<std::string> password, bool showLog, TConsole& console) {
    const std::string name = "part " + std::to_string(part + 1) + " of " + std::to_string(plan.Parts.size());
    const std::string& file = plan.Parts[part].File;
    const std::string receiptPath = ReceiptPath(file);
    // A part with a matching receipt is skipped, so rerunning PART=all only redoes what is missing
    // or stale; a missing receipt is not reported, while a stale one is reported and redone.
    if (const std::string why = ReceiptMismatch(plan, part); why.empty()) {
        console.WriteNote("I", name + ": \"" + file + "\" is complete by its receipt; skipped");
        return kExitSuccess;
    } else if (why != "no receipt") {
        console.WriteNote("I", name + ": redone (" + why + ")");
    }
    TExportSettings settings;
    // The export is rebuilt from the plan's stored items, never from the command line, and the
    // password is supplied again from PASSWORD, PASSWORDFILE, QUILLON_PASSWORD or the prompt.
    if (std::string error = ReadSettings(plan.Items, std::move(password), showLog, settings); !error.empty()) {
        console.WriteErrorLine(error);
        return kExitUsage;
    }
    if (std::string error = LoadOdbcFor(settings); !error.empty()) {
        console.WriteErrorLine(error);
        return kExitFailure;
    }
    // Any PARTS or PARTITIONS in the items are cleared so the part is not cut again; it reads only
    // the rows of its own predicate into its own file.
    settings.Parts = TPartSettings{};
    settings.ExportConnection.Part = TReadPart{};
    settings.ExportConnection.Part.Predicate = plan.Parts[part].Predicate;
    settings.TargetFileName = file;
    // A receipt left from an earlier run must not vouch for what this run writes.
    std::error_code ignored;
    // Removing the receipt first means that a failed or cancelled run leaves no receipt behind, so
    // the part counts as not done and is run again next time.
    std::filesystem::remove(receiptPath, ignored);
    TReceipt receipt;
    receipt.Part = part + 1;
    receipt.File = file;
    receipt.PlanChecksum = plan.Checksum;
    receipt.Started = UtcNow();
    std::uint64_t records = 0;
    // Starts as failure, so an exception thrown by RunExport still ends in a failure status, with
    // its message masked.
    int status = kExitFailure;
    try {
        status = RunExport(settings, console, &records);
    } catch (const std::exception& e) {
        console.WriteErrorLine(TSecretMask(settings.ExportConnection).Apply(e.what()));
        status = kExitFailure;
    }
    if (status != kExitSuccess) return status;
    receipt.Ended = UtcNow();
    receipt.Rows = records;
    try {
        // The hash and byte count are taken from the finished file after the export returns, and
        // the receipt is written only after that, so a receipt exists only for a complete file.
        receipt.Sha256 = FileSha256(file, receipt.Bytes);
        WriteReceipt(receiptPath, receipt);
    } catch (const std::exception& e) {
        console.WriteErrorLine(std::string("Error: ") + name + ": " + e.what());
        return kExitFailure;
    }
    return kExitSuccess;
}

int VerifyPlan(const TPlan& plan, TConsole& console) {
    int status = kExitSuccess;
    // Every part is checked and reported, even after one fails; any missing or differing part
    // turns the whole result into a failure.
    for (std::size_t part = 0; part < plan.Parts.size(); ++part) {
        TReceipt receipt;
        const std::string why = ReceiptMismatch(plan, part, &receipt);
        const std::string name = "part " + std::to_string(part + 1) + " (\"" + plan.Parts[part].File + "\"): ";
        if (why.empty()) {
            // The row count shown comes from the receipt; the bytes were checked against the file
            // itself.
            console.WriteLine(name + "OK, " + std::to_string(receipt.Rows) + " rows, " + std::to_string(receipt.Bytes) +
                              " bytes");
        } else {
            console.WriteLine(name + (why == "no receipt" ? "missing (no receipt)" : "differs: " + why));
            status = kExitFailure;
        }
    }
    return status;
}

}  // namespace

bool AsksForPlan(const TCommandItems& items) {
    // Any of PLAN, PART or VERIFY being present is enough, whatever its value.
    for (const std::string_view key : kPlanKeys)
        if (items.Find(key)) return true;
    return false;
}

int RunPlanCommand(const TCommandItems& items, std::optional<std::string> environmentPassword, bool showLog,
                   TConsole& console) {
    const std::string planPath = items.Value("PLAN");
    const auto part = items.Find("PART");
    const auto verify = items.Find("VERIFY");
    if (planPath.empty()) {
        // PLAN is missing or empty here, and the message names PART when one was given, otherwise
        // VERIFY.
        console.WriteErrorLine(std::string("Error: ") + (part ? "PART" : "VERIFY") +
                               " needs PLAN=plan.json: the plan the parts belong to");
        return kExitUsage;
    }
    // VERIFY=0 is accepted and means the same as not giving VERIFY at all.
    if (verify && *verify != "1" && *verify != "0") {
        console.WriteErrorLine("Error: VERIFY=" + std::string(*verify) + " is not valid: expected 1");
        return kExitUsage;
    }
    const bool verifying = verify && *verify == "1";
    // With neither PART nor VERIFY=1, a new plan is written from the export items on the command
    // line.
    if (!part && !verifying) return WriteNewPlan(planPath, items, std::move(environmentPassword), showLog, console);
    if (part && verifying) {
        console.WriteErrorLine("Error: PART and VERIFY=1 cannot be given together");
        return kExitUsage;
    }
    // A run of the plan takes everything from the plan: other export items would not
    // be what the plan's checksum vouches for.
    for (const TCommandItem& item : items.Items()) {
        // Only PLAN, PART and VERIFY may appear here; anything else would change what the part
        // runs.
        if (!IsPlanKey(KeyOf(item.Text))) {
            console.WriteErrorLine("Error: " + std::string(KeyOf(item.Text)) +
                                   " cannot be given with PART or VERIFY: the plan holds the export's settings");
            return kExitUsage;
        }
    }
    TPlan plan;
    try {
        // A plan that cannot be read, has the wrong format, fails its checksum or lacks a member
        // counts as a usage error.
        plan = ReadPlan(planPath);
    } catch (const EPlanFile& e) {
        console.WriteErrorLine(std::string("Error: ") + e.what());
        return kExitUsage;
    }
    if (verifying) return VerifyPlan(plan, console);
    if (EqualsIgnoringCase(*part, "all")) {
        int status = kExitSuccess;
        for (std::size_t k = 0; k < plan.Parts.size(); ++k) {
            // The password is copied for each part, not moved, because every part needs it again.
            const int partStatus = RunPart(plan, k, environmentPassword, showLog, console);
            // The first failing status is the one kept; later parts still run, unless a part was
            // cancelled.
            if (partStatus != kExitSuccess && status == kExitSuccess) status = partStatus;
            if (partStatus == kExitCancelled) break;
        }
        return status;
    }
    std::size_t k = 0;
    const std::string text(*part);
    // At most six digits, so std::stoul cannot overflow and no sign or blank gets through; for
    // example PART=3 of a four-part plan runs index 2, while PART=0, an empty value, or PART=5 is
    // refused.
    bool number = !text.empty() && text.size() <= 6;
    for (const char c : text) number = number && c >= '0' && c <= '9';
    if (number) k = std::stoul(text);
    if (!number || k < 1 || k > plan.Parts.size()) {
        console.WriteErrorLine("Error: PART=" + text + " is not a part of \"" + planPath + "\": expected 1 to " +
                               std::to_string(plan.Parts.size()) + " or all");
        return kExitUsage;
    }
    return RunPart(plan, k - 1, std::move(environmentPassword), showLog, console);
}

}  // namespace quillon
