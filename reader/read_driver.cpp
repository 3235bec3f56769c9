// ReadData: resets the read, makes the kind's source and connects it, walks every table
// or file in scope by the kind's shape, and ends with a summary in the log.
#include <stdexcept>

#include "reader/data_reader.h"
#include "reader/read_limits_internal.h"
#include "reader/reader_clock.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/source_file_info.h"
#include "reader/source_kinds.h"
#include "reader/unbuilt_source.h"
#include "util/ascii_text.h"
#include "util/date_time_text.h"
#include "util/name_tools.h"
#include "util/startup_values.h"
#include "util/text_split.h"

namespace quillon {

const TSourceKind& TDataReader::Kind() const {
    return SourceKind(FConnection.ConnectionType);
}

// Resets the counters, status and field values, connects a fresh source, then reads by the kind's
// shape. A failed connection, or a file search that finds nothing, returns at once, so EndOfRead
// does not run and no summary is logged for that read.
void TDataReader::ReadData() {
    FParameters.resize(11);
    // Parameter slot 6 and the started time below come from this one clock reading, so they agree.
    const std::int64_t wallNow = FClock.WallSeconds();
    FParameters[6] = FormatCompactTime(wallNow);
    FParameters[0] = LocalComputerName();
    FParameters[1] = LocalUserName();

    AbortExecution = false;
    FRejectedRecords = 0;
    FRecords = 0;
    FUpdateFrequency = 600;
    SetFirstRecord();
    StartTimer();

    // Every field starts null and empty, so no value from an earlier read shows in the first
    // record.
    for (TTrValue& field : FReadData) {
        field.ValueIsNull = true;
        field.StrValue.clear();
    }

    FStatusInfo.Started = FormatStartedTime(wallNow);
    FStatusInfo.Records = "0";
    FStatusInfo.Errors = "0";
    FStatusInfo.RecSec = "10";
    // A size or position left from an earlier read would flag the wrong record as last.
    FStatusInfo.Max = 0;
    FStatusInfo.Position = 0;
    FImportFilePos = 0;
    FMaxIsRecordCount = true;
    FProgressEveryRecord = Kind().ProgressEveryRecord;
    FCurRecNo = 0;

    TSourceContext context(*this);
    if (!ConnectStep(context)) return;

    switch (Kind().Shape) {
        case TSourceShape::Directory:
            if (!ReadFileSystem(context)) return;
            break;
        case TSourceShape::Files:
        case TSourceShape::FileTables:
            if (!ReadFileKind(context)) return;
            break;
        // A stream is read in a single call, without the record-number reset of ReadOne, and it
        // reports no data only when its kind asks for it.
        case TSourceShape::Stream:
            FSource->Read(context);
            if (Kind().ReportsNoData) ReportNoData();
            break;
        case TSourceShape::Tables:
            ReadTables(context);
            break;
    }
    EndOfRead();
}

// Makes a new source for every read, so a connection kept open by the last one is
// closed and opened again.
bool TDataReader::ConnectStep(TSourceContext& context) {
    // The old source is closed before it is dropped, and a kind with no registered factory gets
    // the unbuilt source. On a connect failure the reason is logged, the arrays are reset, and
    // false stops ReadData.
    if (FSource) FSource->Close();
    FSource.reset();
    const TSourceFactory factory = RegisteredSource(FConnection.ConnectionType);
    FSource = factory ? factory() : MakeUnbuiltSource(Kind());
    try {
        FSource->Connect(context);
    } catch (const std::exception& e) {
        Log(TLogLevel::Error, std::string("Could not connect: ") + e.what());
        ResetArrays();
        return false;
    }
    return true;
}

// One table, file or pass through the source, then the host hears of no data.
void TDataReader::ReadOne(TSourceContext& context) {
    // Record numbering restarts for each table or file read this way. ReadFileSystem does not use
    // this method, so its files count on as one pass.
    FCurRecNo = 0;
    context.SetRecordUnit(TRecordUnit::Records);
    FSource->Read(context);
    ReportNoData();
}

// Walks the found files in order until the last one or an abort. SourceFile, and its info, are set
// before FSourceChanged runs, so the host sees the new file. A file kind with tables reads every
// table listed for each file.
bool TDataReader::ReadFileKind(TSourceContext& context) {
    std::string directory, mask;
    SourceFileSearch(FConnection, directory, mask);
    PrepareFileSearch(directory, mask);

    std::int64_t last = -1;
    if (!SearchSourceFiles(last)) return false;

    for (std::int64_t i = 0; i <= last && !AbortExecution; ++i) {
        FLastFile = i == last;
        FCurRecNo = 0;
        FConnection.SourceFile = FoundFile(i);
        if (Kind().NamesOneFile) UpdateSourceFileInfo(FConnection);
        SetFirstRecordInFile();
        if (FSourceChanged) FSourceChanged();
        Log(TLogLevel::Information, "Source File: " + FConnection.SourceFile);
        if (Kind().Shape == TSourceShape::FileTables)
            ReadTables(context);  // one pass per table or sheet of the file
        else
            ReadOne(context);
    }
    return true;
}

// Each file of the folder is one record, so Max is the file count and the position is marked per
// file. With 3 files (last = 2), index 1 is marked middle and index 2 last; with one file, index 0
// is last.
bool TDataReader::ReadFileSystem(TSourceContext& context) {
    const std::string mask = FConnection.UseFilesMask ? FConnection.FilesMask : std::string("*.*");
    FStatusInfo.Source = FConnection.Directory + "-" + mask;
    PrepareFileSearch(FConnection.Directory, mask);

    std::int64_t last = -1;
    if (!SearchSourceFiles(last)) return false;
    FStatusInfo.Max = last + 1;

    for (std::int64_t i = 0; i <= last && !AbortExecution; ++i) {
        FLastFile = i == last;
        if (i == last)
            SetLastRecord();
        else if (i == 1)
            SetMiddleRecord();
        FConnection.SourceFile = FoundFile(i);
        if (Kind().NamesOneFile) UpdateSourceFileInfo(FConnection);
        if (FSourceChanged) FSourceChanged();
        // Every file is one record of the same pass: the record number runs on.
        FSource->Read(context);
        ReportNoData();
    }
    return true;
}

void TDataReader::ListSourceTables(TSourceContext& context, StringArray& tables) {
    FSource->ListTables(context, tables);
}

// Makes one pass when the connection names no table. Otherwise the tables come from the source's
// list filtered by the mask, or from the semicolon-separated list given. An empty mask raises out
// of ReadData, while a failed listing or an empty result is logged and nothing is read.
void TDataReader::ReadTables(TSourceContext& context) {
    const std::string word = std::string(" ") + Kind().TableWord.data() + "(s)";
    const std::string lowerPlural = " " + LowerAscii(Kind().TableWord) + "s";
    StringArray tables;

    if (!FConnection.IsTable) {
        ReadOne(context);
        return;
    }

    if (FConnection.UseTablesMask) {
        const std::string& mask = FConnection.TablesMask;
        if (mask.empty())
            throw std::runtime_error("The table mask is empty: give the tables to read or a mask such as *");
        StringArray listed;
        try {
            ListSourceTables(context, listed);
        } catch (const std::exception& e) {
            Log(TLogLevel::Error, e.what());
            return;
        }
        for (const std::string& name : listed)
            if (MatchesMask(name, mask)) tables.push_back(name);
        if (tables.empty()) {
            Log(TLogLevel::Error, "Could not find any" + lowerPlural + " to read");
            Log(TLogLevel::Information, "Mask: " + mask);
            return;
        }
        Log(TLogLevel::Information, "Found: " + std::to_string(tables.size()) + word + " to read");
        Log(TLogLevel::Information, "Mask: " + mask);
    } else {
        // A name written with doubled (or tripled) quotes stands for the name in single quotes.
        std::string list = FConnection.Tables;
        // Triple quotes are replaced before double ones, since in the other order """ would become
        // "" and stay so. Each search resumes one past the replacement, so the quote put in is not
        // joined with the next. For example, ""Sales"" becomes "Sales".
        for (const char* run : {"\"\"\"", "\"\""}) {
            const std::string from(run);
            for (std::size_t at = list.find(from); at != std::string::npos; at = list.find(from, at + 1))
                list.replace(at, from.size(), "\"");
        }
        tables = SplitString(list, ";");
        if (tables.empty()) {
            Log(TLogLevel::Error, "Could not find any" + lowerPlural + " to read: no table name was given");
            return;
        }
    }

    // The index of the last table to read. The log names last + 1 tables, so a last of 2 gives
    // "Reading first 3" followed by the table word.
    const std::int64_t last = LastIndexToRead(FConnection, tables.size());
    if (FConnection.ReadAllTables)
        Log(TLogLevel::Information, "Reading all specified" + word);
    else
        Log(TLogLevel::Information, "Reading first " + std::to_string(last + 1) + word);

    // AbortExecution is tested only after a table's pass has returned, so the loop never stops
    // partway through a call to ReadOne.
    for (std::int64_t i = 0; i <= last; ++i) {
        FLastFile = i == last;
        FConnection.Table = tables[static_cast<std::size_t>(i)];
        if (FSourceChanged) FSourceChanged();
        ReadOne(context);
        if (AbortExecution) break;
    }
}

// The final progress report is given the total record count, then the summary is logged.
// Rejections are logged only outside lookups, and the insert, update, delete and filter counts
// only when the reader name is not written and no lookup runs. Connections close unless kept open,
// the rejected file always closes, and FCurRecNo is left at the total.
void TDataReader::EndOfRead() {
    FCurRecNo = 0;
    Finish();
    FCurRecNo = FRecords;
    ReportProgress();
    FCurRecNo = 0;

    const TStatusInfo& s = FStatusInfo;
    const auto info = TLogLevel::Information;
    Log(info, "Read: " + std::to_string(FRecords) + " Records/Lines/Messages (in total)");
    Log(info, "Records/Lines/Messages per second: " + s.RecSec);
    if (!IsLookup) Log(info, "Rejected: " + std::to_string(FRejectedRecords) + " Record(s)");
    if (!WriteReaderName && !IsLookup) {
        Log(info, "Inserted: " + s.Inserted + " Record(s)");
        Log(info, "Updated: " + s.Updated + " Record(s)");
        Log(info, "Deleted: " + s.Deleted + " Record(s)");
        Log(info, "Filtered: " + s.Filtered + " Record(s)");
    }
    Log(info, "Time Taken: " + s.Time);

    if (!KeepConnectionOpen) CloseConnections();
    CloseRejectedFile();
    FCurRecNo = FRecords;
}

}  // namespace quillon
