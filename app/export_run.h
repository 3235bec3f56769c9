// One export: the reader with the program's callbacks, the output file, the progress
// line and the closing report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "app/export_options.h"
#include "app/export_writer.h"
#include "model/connection.h"
#include "model/record.h"
#include "model/status_info.h"

namespace quillon {

class TDataReader;

// Hides secrets in text shown to the user: the password and the values of PWD= and
// PASSWORD= attributes in a connection string.
class TSecretMask {
public:
    explicit TSecretMask(const TReaderConnection& connection);
    std::string Apply(std::string text) const;
    // No password, client secret or token is known.
    bool Empty() const { return FSecrets.empty(); }

private:
    std::vector<std::string> FSecrets;
};

// The reader's callbacks: records go to the output file, progress to the console,
// "Error" and "Warning" log lines to the error stream (with showLog every log line).
class TEventHandlers {
public:
    TEventHandlers(TConsole& console, TRecordWriter& writer, bool writeFieldNames, TSecretMask mask,
                   bool showLog = false);

    // Where stop requests go (the reader's abort flag).
    void setReader(TDataReader* reader) { FReader = reader; }
    // The total is the database's estimate: shown as "~N".
    void setCountEstimated(bool estimated) { FCountEstimated = estimated; }

    void OnSetData(const TTrValues& Value);
    void OnMapProgress(TStatusInfo& Value, bool& StopLoad);
    void OnWriteToLog(const std::string& Status, const std::string& LogMessage);
    // The read has ended: the count's warnings held back until now are shown, those of a
    // failure already reported are not.
    void FinishRead();

    bool ErrorsLogged() const { return FErrorsLogged; }
    // The time taken and the rate of the last progress report ("00:00:03", "160000").
    const std::string& LastTime() const { return FLastTime; }
    const std::string& LastRate() const { return FLastRate; }
    std::uint64_t RecordsWritten() const { return FRecordsWritten; }

private:
    TConsole& FConsole;
    TRecordWriter& FWriter;
    bool FWriteFieldNames;
    TSecretMask FMask;
    bool FShowLog;
    TDataReader* FReader = nullptr;
    bool FErrorsLogged = false;
    std::uint64_t FRecordsWritten = 0;
    std::string FProgressLine;
    std::string FLastTime = "00:00:00";
    std::string FLastRate = "0";
    // The reasons of the failures shown, so the same failure is shown once.
    std::vector<std::string> FReasonsShown;
    std::vector<std::string> FCountWarnings;

    // " (data source "shop", table "orders")": what the failing read was reading, as far
    // as the message does not say it already.
    std::string FailureContext(std::string_view message) const;
    bool AlreadyReported(std::string_view reason) const;
    void WriteHeaderFor(const TTrValues& Value);

    bool FCountEstimated = false;
    bool FHeaderWritten = false;
    std::vector<std::string> FHeaderNames;
    std::uint64_t FTablesSharingHeader = 0;
};

// Runs the export and returns the exit status. Raises what the reader or the file raise
// (the caller's guard reports it); every line written before is then in the file. With
// records given, it receives the number of records in the file of a successful export.
int RunExport(const TExportSettings& settings, TConsole& console, std::uint64_t* records = nullptr);

}  // namespace quillon
