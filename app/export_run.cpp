// The export run: reader, output file, callbacks and the closing report.
#include "app/export_run.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/built_sources.h"
#include "app/cancel_signal.h"
#include "app/crash_report.h"
#include "app/exit_status.h"
#include "app/output_file.h"
#include "app/output_guard.h"
#include "app/parallel_export.h"
#include "model/source_kind_ids.h"
#include "odbc/odbc_connection_string.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_kinds.h"
#include "sources/odbc/native_route.h"
#include "util/cancel_socket.h"

namespace quillon {

namespace {

constexpr std::string_view kMasked = "********";

// A secret shorter than this occurs by chance inside words ("a", "ok"): masking every
// occurrence would both garble the text and show which letters the secret is.
constexpr std::size_t kShortSecret = 4;

bool IsValueCharacter(char c) {
    return (c >= '0' && c <= '9') || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z') ||
           std::string_view("-._~%+/").find(c) != std::string_view::npos;
}

// True when text[pos, pos + size) is a whole value of a setting, a parameter or a JSON
// member: after "=" or ":" (or a quote or brace after them and blanks), before a
// delimiter.
bool StandsAsValue(std::string_view text, std::size_t pos, std::size_t size) {
    std::size_t before = pos;
    if (before > 0 && (text[before - 1] == '"' || text[before - 1] == '\'' || text[before - 1] == '{')) {
        --before;
        while (before > 0 && text[before - 1] == ' ') --before;
    }
    if (before == 0 || (text[before - 1] != '=' && text[before - 1] != ':')) return false;
    const std::size_t after = pos + size;
    return after == text.size() || !IsValueCharacter(text[after]);
}

// What the read is at, for the line of a crash: "table \"t\" of the ODBC source \"shop\"".
std::string ReadingText(const TReaderConnection& c, const TSecretMask& mask) {
    const TSourceKind& kind = SourceKind(c.ConnectionType);
    const std::string& shown = kind.ShownAs == TSourceSetting::Server      ? c.Server
                               : kind.ShownAs == TSourceSetting::Directory ? c.Directory
                               : kind.ShownAs == TSourceSetting::DataBase  ? c.DataBase
                                                                           : c.SourceFile;
    std::string text;
    const bool tables = kind.Shape == TSourceShape::Tables || kind.Shape == TSourceShape::FileTables;
    if (tables && c.IsTable && !c.Table.empty())
        text = "table \"" + c.Table + "\" of ";
    else if (tables && !c.IsTable)
        text = "the SELECT statement of ";
    text += "the " + std::string(kind.Name) + " source";
    if (!shown.empty()) text += " \"" + shown + "\"";
    return mask.Apply(text);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "a signal";
    }
}

// The last line of an export that did not finish: cancelled or failed, and where its
// complete records are (`where`).
int ReportUnfinished(TConsole& console, const std::string& where) {
    if (CancelRequested()) {
        console.WriteError("Cancelled",
                           "the export was stopped by " + std::string(SignalName(CancelSignal())) + "; " + where);
        return kExitCancelled;
    }
    console.WriteError("Export failed", where + "; the errors above say what went wrong");
    return kExitFailure;
}

}  // namespace

TSecretMask::TSecretMask(const TReaderConnection& connection) {
    for (const std::string* secret : {&connection.Password, &connection.Client_Secret, &connection.Security_Token})
        if (!secret->empty()) FSecrets.push_back(*secret);
    // A password added to a connection string as PWD={...} has every "}" doubled there.
    if (connection.Password.find('}') != std::string::npos) {
        std::string braced;
        for (const char c : connection.Password) braced += c == '}' ? std::string("}}") : std::string(1, c);
        FSecrets.push_back(std::move(braced));
    }
    for (TConnectionAttribute& attribute : ConnectionAttributes(connection.Server)) {
        if (attribute.Value.empty() ||
            !(EqualsIgnoringCase(attribute.Key, "PWD") || EqualsIgnoringCase(attribute.Key, "PASSWORD")))
            continue;
        if (attribute.Written != attribute.Value) FSecrets.push_back(std::move(attribute.Written));
        FSecrets.push_back(std::move(attribute.Value));
    }
    // Longest first, so a secret that contains another is masked whole.
    std::sort(FSecrets.begin(), FSecrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string TSecretMask::Apply(std::string text) const {
    for (const std::string& secret : FSecrets) {
        const bool anywhere = secret.size() >= kShortSecret;
        for (std::size_t pos = text.find(secret); pos != std::string::npos;) {
            if (anywhere || StandsAsValue(text, pos, secret.size())) {
                text.replace(pos, secret.size(), kMasked);
                pos = text.find(secret, pos + kMasked.size());
            } else {
                pos = text.find(secret, pos + 1);
            }
        }
    }
    return text;
}

TEventHandlers::TEventHandlers(TConsole& console, TRecordWriter& writer, bool writeFieldNames, TSecretMask mask,
                               bool showLog)
    : FConsole(console),
      FWriter(writer),
      FWriteFieldNames(writeFieldNames),
      FMask(std::move(mask)),
      FShowLog(showLog) {}

void TEventHandlers::OnSetData(const TTrValues& Value) {
    // The columns' types, for formats that write numbers and booleans as such: at the
    // first record of each table or file.
    if (FWriter.NeedsColumnKinds() && FReader != nullptr &&
        (FRecordsWritten == 0 || FReader->Connection().FirstRecordFile != 0))
        FWriter.DescribeColumns(FReader->FieldDescs);
    // The header, and again at the first record of a later table whose columns differ:
    // rows never stand under another table's names. Tables with the same columns share
    // the first header (said at the end).
    if (FWriteFieldNames &&
        (FRecordsWritten == 0 || (FReader != nullptr && FReader->Connection().FirstRecordFile != 0)))
        WriteHeaderFor(Value);
    FWriter.WriteValues(Value);
    ++FRecordsWritten;
    // The record in hand is written whole; the read stops before the next one. A closed
    // pipe stops it too: nobody reads what would follow.
    if ((CancelRequested() || FWriter.OutputClosed()) && FReader != nullptr) FReader->AbortExecution = true;
}

void TEventHandlers::OnMapProgress(TStatusInfo& Value, bool& StopLoad) {
    // A reader of the growing file is never more than one report behind.
    FWriter.Flush();
    FLastTime = Value.Time;
    FLastRate = Value.RecSec;
    FProgressLine.assign("Time Taken: ");
    FProgressLine += Value.Time;
    FProgressLine += " Exported: ";
    FProgressLine += Value.Records;
    // With the table's count known: how far, and how long still at the current rate.
    if (Value.MaxIsRecordCount && Value.Max > 0) {
        const std::int64_t done = std::min(Value.TableRecords, Value.Max);
        FProgressLine += (FCountEstimated ? " of ~" : " of ") + std::to_string(Value.Max);
        // 100% only once the read says it is through: rows added meanwhile read on, and
        // an estimate may be short.
        const std::int64_t percent =
            std::min<std::int64_t>(done * 100 / Value.Max, done < Value.Max || FCountEstimated ? 99 : 100);
        FProgressLine += " (" + std::to_string(percent) + "%)";
    }
    FProgressLine += " Records Per/Sec: ";
    FProgressLine += Value.RecSec;
    if (Value.MaxIsRecordCount && Value.Max > Value.TableRecords && Value.TableRecords > 0) {
        const double rate = std::strtod(Value.RecSec.c_str(), nullptr);
        if (rate > 0) {
            const auto left = static_cast<std::int64_t>(static_cast<double>(Value.Max - Value.TableRecords) / rate);
            char text[32];
            std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(left / 3600),
                          static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
            FProgressLine += " Time Left: ";
            FProgressLine += text;
        }
    }
    FConsole.ShowProgress(FProgressLine);
    if (CancelRequested() || FWriter.OutputClosed()) StopLoad = true;
}

void TEventHandlers::WriteHeaderFor(const TTrValues& Value) {
    bool same = FHeaderWritten && FHeaderNames.size() == Value.size();
    for (std::size_t i = 0; same && i < Value.size(); ++i) same = FHeaderNames[i] == Value[i].FieldName;
    if (same) {
        ++FTablesSharingHeader;
        return;
    }
    FWriter.WriteFieldNames(Value);
    FHeaderWritten = true;
    FHeaderNames.clear();
    for (const TTrValue& field : Value) FHeaderNames.push_back(field.FieldName);
}

namespace {

constexpr std::string_view kCountWarning = "Unable to determine number of records in the Data Source: ";

// What a failure comes down to: the driver's SQLSTATE and message after "Failed: " when
// there is one, so the read's and the count's failure of the same cause compare equal
// although their statements differ.
std::string_view FailureReason(std::string_view message) {
    const std::size_t at = message.rfind("Failed: ");
    if (at != std::string_view::npos) return message.substr(at + 8);
    // A native client's failure of a statement: 'Cannot run "statement": reason'.
    constexpr std::string_view kCannotRun = "Cannot run \"";
    if (message.starts_with(kCannotRun)) {
        const std::size_t end = message.find("\": ", kCannotRun.size());
        if (end != std::string_view::npos) return message.substr(end + 3);
    }
    return message;
}

// Whether name stands in text as a word of its own (not inside a longer name).
bool ContainsName(std::string_view text, std::string_view name) {
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const bool startsWord = at == 0 || !isNameChar(text[at - 1]);
        const std::size_t end = at + name.size();
        if (startsWord && (end == text.size() || !isNameChar(text[end]))) return true;
    }
    return false;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

std::string TEventHandlers::FailureContext(std::string_view message) const {
    if (FReader == nullptr) return {};
    const TReaderConnection& c = FReader->Connection();
    const TSourceKind& kind = SourceKind(c.ConnectionType);
    std::vector<std::string> parts;
    const auto add = [&parts, message](std::string_view what, std::string_view name) {
        // A name the message already gives, or a whole connection string, adds nothing.
        if (name.empty() || ContainsName(message, name)) return;
        if (what == "data source" && name.find('=') != std::string_view::npos) return;
        parts.push_back(std::string(what) + " " + Quoted(name));
    };
    if (kind.IsFileKind() || kind.Shape == TSourceShape::Directory) {
        add("file", c.SourceFile);
    } else if (const std::string dataSource = ReadForDataSource(c); !dataSource.empty()) {
        // A data source read through its native client is named as the user named it.
        add("data source", dataSource);
    } else if (kind.ShownAs == TSourceSetting::DataBase) {
        add("database", c.DataBase.empty() ? c.SourceFile : c.DataBase);
    } else if (kind.NeedsOdbc) {
        add("data source", c.Server);
    } else {
        add("server", c.Server);
        add("database", c.DataBase);
    }
    if (kind.Shape == TSourceShape::Tables || kind.Shape == TSourceShape::FileTables) {
        if (c.IsTable)
            add(std::string(kind.TableWord == "Sheet" ? "sheet" : "table"), c.Table);
        else
            parts.emplace_back("the statement of SELECT");
    }
    if (parts.empty()) return {};
    std::string text = " (";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
    return text + ")";
}

bool TEventHandlers::AlreadyReported(std::string_view reason) const {
    for (const std::string& shown : FReasonsShown)
        if (shown == reason) return true;
    return false;
}

void TEventHandlers::OnWriteToLog(const std::string& Status, const std::string& LogMessage) {
    // A read that a stop request cut off fails with the cut connection's error: the
    // closing line says the export was cancelled, the error is only a note.
    if (Status == "Error" && CancelSocketsShut()) {
        if (FShowLog) FConsole.WriteNote(Status, FMask.Apply(LogMessage));
        return;
    }
    if (Status == "Error") {
        FErrorsLogged = true;
        // One line per failure: a source that reports the same failure again (the
        // connection of each table, the read after the count) is not repeated.
        const std::string_view reason = FailureReason(LogMessage);
        if (AlreadyReported(reason)) {
            if (FShowLog) FConsole.WriteNote(Status, FMask.Apply(LogMessage));
            return;
        }
        FReasonsShown.emplace_back(reason);
        FConsole.WriteError(Status, FMask.Apply(LogMessage + FailureContext(LogMessage)));
        return;
    }
    if (Status != "Warning") {
        if (FShowLog) FConsole.WriteNote(Status, FMask.Apply(LogMessage));
        return;
    }
    // The count runs beside the read: its failure is said at the end of the read, and
    // only when the read did not fail for the same reason.
    if (LogMessage.rfind(kCountWarning, 0) == 0) {
        FCountWarnings.push_back(LogMessage);
        return;
    }
    FConsole.WriteError(Status, FMask.Apply(LogMessage));
}

void TEventHandlers::FinishRead() {
    if (FTablesSharingHeader > 0)
        FConsole.WriteError("Warning", std::to_string(FTablesSharingHeader + 1) +
                                           " tables share one header line: their columns have the same names, so "
                                           "nothing in the file says where one ends; give each its own FILE to "
                                           "keep them apart");
    FTablesSharingHeader = 0;
    for (const std::string& warning : FCountWarnings) {
        if (AlreadyReported(FailureReason(std::string_view(warning).substr(kCountWarning.size())))) continue;
        FConsole.WriteError("Warning", FMask.Apply(warning));
    }
    FCountWarnings.clear();
}

namespace {

// FILE with {part}: every part into a file of its own, each with its own writer and
// header, all read side by side. Each file replaces its name only when the whole export
// succeeded; otherwise each keeps its complete records as .partial.
int RunExportToPartFiles(const TExportSettings& settings, TConsole& console, TDataReader& reader, TExportParts& parts,
                         const TSecretMask& mask) {
    const std::size_t count = parts.Predicates.size();
    struct TPartOutput {
        std::unique_ptr<TOutputFile> File;
        std::unique_ptr<TRecordWriter> Writer;
        std::unique_ptr<TEventHandlers> Handlers;
    };
    std::vector<TPartOutput> outputs(count);
    std::vector<TEventHandlers*> handlers;
    for (std::size_t i = 0; i < count; ++i) {
        TExportSettings one = settings;
        one.TargetFileName = PartFileName(settings.TargetFileName, i);
        if (const std::string clash = OutputNamesASource(one, reader); !clash.empty()) {
            console.WriteErrorLine(mask.Apply(clash));
            return kExitUsage;
        }
        TPartOutput& out = outputs[i];
        try {
            out.File = std::make_unique<TOutputFile>(one.TargetFileName);
        } catch (const EOutputBusy& e) {
            console.WriteErrorLine(mask.Apply(e.what()));
            return kExitUsage;
        }
        out.Writer = MakeRecordWriter(out.File->Fd(), one.TargetFileName, settings.Encoding, settings.Output,
                                      settings.NullsUnquoted);
        out.Handlers =
            std::make_unique<TEventHandlers>(console, *out.Writer, settings.WriteFieldNames, mask, settings.ShowLog);
        out.Handlers->setReader(&reader);
        out.Handlers->setCountEstimated(settings.EstimateCount);
        handlers.push_back(out.Handlers.get());
    }
    reader.setKeepFieldNames(settings.Output.PlainHeader);
    TEventHandlers& log = *handlers.front();
    InstallCancelHandlers();
    std::string failure;
    try {
        ReadInParts(settings, reader, parts, handlers);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    log.FinishRead();
    console.MoveCursor(1, console.CursorRow());
    console.FinishProgress();
    const auto succeeded = [&] { return !log.ErrorsLogged() && failure.empty() && !CancelRequested(); };
    for (TPartOutput& out : outputs) {
        try {
            if (out.Handlers->RecordsWritten() == 0 && out.Writer->NeedsColumnKinds() && !reader.FieldDescs.empty())
                out.Writer->DescribeColumns(reader.FieldDescs);
            if (succeeded()) out.Writer->Complete();
        } catch (const std::exception& e) {
            if (failure.empty()) failure = e.what();
        }
        try {
            out.Writer->Close();
        } catch (const std::exception& e) {
            if (failure.empty()) failure = e.what();
        }
    }
    // Every file in its place, or none: a set of parts is one export.
    if (succeeded()) {
        for (TPartOutput& out : outputs) {
            try {
                out.File->Commit();
            } catch (const std::exception& e) {
                failure = e.what();
                break;
            }
        }
    }
    if (!failure.empty()) console.WriteError("Error", mask.Apply(failure));
    std::uint64_t records = 0;
    for (TPartOutput& out : outputs) {
        for (const std::string& note : out.Writer->Notes()) console.WriteError("Warning", note);
        if (const auto replaced = out.Writer->ValuesWithReplacements(); replaced > 0)
            console.WriteError("Warning", "\"" + out.Writer->FileName() + "\": " + std::to_string(replaced) +
                                              " value(s) held characters that US-ASCII cannot represent; each such "
                                              "character was written as \"?\". Add ENCODING=UTF8 to keep them.");
        if (const auto invalid = out.Writer->ValuesWithInvalidUtf8(); invalid > 0)
            console.WriteError("Warning", "\"" + out.Writer->FileName() + "\": " + std::to_string(invalid) +
                                              " values had bytes that are not UTF-8; each such byte sequence was "
                                              "written as U+FFFD (the replacement character).");
        records += out.Writer->RecordsInFile();
    }
    if (!succeeded() || !failure.empty()) {
        std::string where;
        for (TPartOutput& out : outputs) {
            if (!out.File->Replaces() && out.File->IsStandardOutput()) continue;
            where += (where.empty() ? "" : ", ") + std::to_string(out.Writer->RecordsInFile()) +
                     " complete record(s) are in " + out.File->KeepPartial();
        }
        where += " (the files of FILE are left as they were)";
        return ReportUnfinished(console, where);
    }
    if (!console.Quiet()) {
        console.WriteLine();
        console.WriteLine();
    }
    std::uint64_t bytes = 0;
    for (TPartOutput& out : outputs) {
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(out.Writer->FileName(), sizeError);
        if (!sizeError) bytes += size;
    }
    console.WriteSuccessLine(mask.Apply("Completed: " + std::to_string(records) + " records, " + std::to_string(bytes) +
                                        " bytes in " + log.LastTime() + " (" + log.LastRate() + " records/s) to " +
                                        std::to_string(count) + " files \"" + settings.TargetFileName + "\""));
    return kExitSuccess;
}

}  // namespace

int RunExport(const TExportSettings& settings, TConsole& console, std::uint64_t* records) {
    RegisterBuiltSources();
    const TSecretMask mask(settings.ExportConnection);
    // The one place that decides how the table is read: a data source whose driver has a
    // native client may be read through it. Everything after reads the chosen connection.
    const TReadRoute route =
        ChooseReadRoute(settings.ExportConnection, settings.Output.Format == TOutputFormat::Parquet);
    const TReaderConnection& connection = route.Connection;

    TDataReader reader;
    // The output is checked against the sources as the user named them (a DSN's file).
    reader.setConnection(settings.ExportConnection);
    // The files a wildcard finds are fixed before the output exists, so the read never
    // takes its own output (it would read what it writes until the disk is full); an
    // existing output among them is left out.
    reader.FixSourceFiles(WritesToStandardOutput(settings) ? std::string() : settings.TargetFileName);
    // Opening the output empties it, so it must not be a file the export reads.
    if (const std::string clash = OutputNamesASource(settings, reader); !clash.empty()) {
        console.WriteErrorLine(mask.Apply(clash));
        return kExitUsage;
    }
    // From here on the chosen path: the plan of a read in parts and every part read it too.
    if (route.Native) reader.setConnection(connection);
    // A table read in parts is planned before the output is opened: a request the
    // source cannot meet is a usage error that leaves FILE alone.
    TExportParts parts;
    if (settings.Parts.Requested()) {
        const auto planningLog = [&console, &mask, &settings](const std::string& status, const std::string& message) {
            if (status == "Error" || status == "Warning")
                console.WriteError(status, mask.Apply(message));
            else if (settings.ShowLog)
                console.WriteNote(status, mask.Apply(message));
        };
        std::string usage;
        const int planned = PlanExportParts(settings, reader, planningLog, parts, usage);
        if (planned == kExitUsage) {
            console.WriteErrorLine(mask.Apply(usage));
            return kExitUsage;
        }
        if (planned != kExitSuccess) {
            console.WriteError("Export failed", "nothing was read; the errors above say what went wrong");
            return kExitFailure;
        }
        // One part: the ordinary read, and nothing of the planning stays open.
        const bool partFiles = settings.TargetFileName.find(kPartPlaceholder) != std::string::npos;
        if (parts.ReadAsOne()) {
            parts.Release();
            if (partFiles) {
                TExportSettings one = settings;
                one.TargetFileName = PartFileName(settings.TargetFileName, 0);
                one.Parts = TPartSettings();
                return RunExport(one, console, records);
            }
        } else if (partFiles) {
            return RunExportToPartFiles(settings, console, reader, parts, mask);
        }
    }
    // Opened before anything is read: a bad output path ends the run at once. The
    // records go to a temporary file that replaces FILE only when the export succeeds.
    std::unique_ptr<TOutputFile> output;
    try {
        output = std::make_unique<TOutputFile>(settings.TargetFileName);
    } catch (const EOutputBusy& e) {
        console.WriteErrorLine(mask.Apply(e.what()));
        return kExitUsage;
    }
    const std::unique_ptr<TRecordWriter> writerOwner = MakeRecordWriter(
        output->Fd(), settings.TargetFileName, settings.Encoding, settings.Output, settings.NullsUnquoted);
    TRecordWriter& writer = *writerOwner;
    // Plain names for HEADER=plain and the keys of JSON Lines.
    reader.setKeepFieldNames(settings.Output.PlainHeader);
    TEventHandlers handlers(console, writer, settings.WriteFieldNames, mask, settings.ShowLog);
    handlers.setReader(&reader);
    handlers.setCountEstimated(settings.EstimateCount);
    reader.setOnSetData([&handlers](const TTrValues& v) { handlers.OnSetData(v); });
    reader.setWriteRejected(false);
    reader.CountNumberOfRecords = settings.CountRecords;
    reader.EstimateRecordCount = settings.EstimateCount;
    reader.setOnProgress([&handlers](TStatusInfo& v, bool& stop) { handlers.OnMapProgress(v, stop); });
    reader.setOnWriteToLog(
        [&handlers](const std::string& status, const std::string& message) { handlers.OnWriteToLog(status, message); });
    if (!route.Line.empty()) handlers.OnWriteToLog("Information", route.Line);

    // The fields of a text file come from the argument; the reader keeps a reference.
    // A delimited file without FIELDNAMES gets F1, F2, ... as many as its first lines
    // hold values. Every other kind names its fields itself.
    TFieldMaps sourceFields = settings.SourceFields;
    bool readable = true;
    if (connection.ConnectionType == dsText && sourceFields.empty() && connection.Delimited) {
        int count = reader.EstimateNumberOfDelimiters();
        // A file that cannot be opened: the log line says why, and nothing is read. A
        // file without lines has no values to name: its read delivers nothing.
        readable = count > 0 || !handlers.ErrorsLogged();
        if (count <= 0) count = kDefaultFieldCount;
        for (int i = 1; i <= count; ++i) sourceFields.emplace_back().FieldName = "F" + std::to_string(i);
    }
    // FIELDNAMES also names a sheet's first fields (a workbook's, or a downloaded
    // spreadsheet read as text).
    const bool namedByArgument = connection.ConnectionType == dsText || connection.ConnectionType == dsExcel ||
                                 connection.ConnectionType == dsGoogleSpreadsheet;
    if (namedByArgument && !sourceFields.empty()) reader.setSourceFields(sourceFields);

    InstallCancelHandlers();
    // A driver or client library that crashes ends the run with one line that says so.
    SetCrashOutput(WritesToStandardOutput(settings) ? std::string("standard output") : "\"" + writer.FileName() + "\"");
    SetCrashReplacement(output->TempPath(), output->TargetPath(), output->CreatedTarget());
    SetCrashRecordsInFile(0);
    writer.setOnWritten(SetCrashRecordsInFile);
    SetCrashReading(ReadingText(reader.Connection(), mask));
    reader.setOnSourceChanged([&reader, &mask] { SetCrashReading(ReadingText(reader.Connection(), mask)); });
    InstallCrashReport();
    // What ended the export early when it did not come back as a logged error: a failed
    // write of the output, a value that cannot be converted, ...
    std::string failure;
    try {
        if (readable && settings.Parts.Requested() && !parts.ReadAsOne())
            ReadInParts(settings, reader, parts, {&handlers});
        else if (readable)
            reader.ReadData();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    RemoveCrashReport();

    handlers.FinishRead();
    // The progress line leaves the screen before the closing lines.
    console.MoveCursor(1, console.CursorRow());
    console.FinishProgress();
    try {
        // A table without rows still describes its columns (a Parquet schema).
        if (handlers.RecordsWritten() == 0 && writer.NeedsColumnKinds() && !reader.FieldDescs.empty())
            writer.DescribeColumns(reader.FieldDescs);
        if (!handlers.ErrorsLogged() && failure.empty() && !CancelRequested()) writer.Complete();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    try {
        // Every complete line handed over so far goes to the file.
        writer.Close();
    } catch (const std::exception& e) {
        if (failure.empty()) failure = e.what();
    }
    const bool succeeded = !handlers.ErrorsLogged() && failure.empty() && !CancelRequested();
    if (succeeded) {
        // On disk, then in FILE's place: "Completed" only for data that is there to stay.
        try {
            output->Commit();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) console.WriteError("Error", mask.Apply(failure));

    if (writer.OutputClosed()) {
        // The reader of the pipe ended it ("| head"): what it took is complete, and
        // that is what it asked for, so the run ends quietly with the read's status.
        return handlers.ErrorsLogged() || !failure.empty() ? kExitFailure : kExitSuccess;
    }
    for (const std::string& note : writer.Notes()) console.WriteError("Warning", note);
    if (const auto replaced = writer.ValuesWithReplacements(); replaced > 0) {
        console.WriteError("Warning", std::to_string(replaced) +
                                          " value(s) held characters that US-ASCII cannot represent; each such "
                                          "character was written as \"?\". Add ENCODING=UTF8 to keep them.");
    }
    if (const auto invalid = writer.ValuesWithInvalidUtf8(); invalid > 0) {
        console.WriteError("Warning", std::to_string(invalid) +
                                          " values had bytes that are not UTF-8; each such byte sequence was "
                                          "written as U+FFFD (the replacement character), so the file is valid "
                                          "UTF-8.");
    }
    if (!succeeded || !failure.empty()) {
        // FILE keeps what it held; the complete records of this run are kept beside it.
        std::string where =
            std::to_string(writer.RecordsInFile()) + " complete record(s) are in " + output->KeepPartial();
        if (output->Replaces()) where += " (\"" + writer.FileName() + "\" is left as it was)";
        return ReportUnfinished(console, where);
    }
    if (!console.Quiet()) {
        console.WriteLine();
        console.WriteLine();
    }
    // What stays on the screen: records, bytes, time, rate and where they are.
    std::string summary = "Completed: " + std::to_string(writer.RecordsInFile()) + " records";
    std::error_code sizeError;
    if (!WritesToStandardOutput(settings)) {
        const auto bytes = std::filesystem::file_size(writer.FileName(), sizeError);
        if (!sizeError) summary += ", " + std::to_string(bytes) + " bytes";
    }
    summary += " in " + handlers.LastTime() + " (" + handlers.LastRate() + " records/s) to " +
               (WritesToStandardOutput(settings) ? std::string("standard output") : "\"" + writer.FileName() + "\"");
    console.WriteSuccessLine(mask.Apply(summary));
    if (records != nullptr) *records = writer.RecordsInFile();
    return kExitSuccess;
}

}  // namespace quillon
