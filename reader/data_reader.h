// The general data reader: takes one connection, walks every table or file in scope
// and hands each record to the host, with progress, a log and rejected records.
//
// The reader knows no source kind by name. Each kind's facts come from its row in the
// table of kinds (source_kinds.h) and its reading from a source object made by the
// factory the program registered for it (source.h); a source reaches the reader only
// through a TSourceContext.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/connection.h"
#include "model/field_desc.h"
#include "model/field_map.h"
#include "model/reader_callbacks.h"
#include "model/record.h"
#include "model/status_info.h"
#include "reader/field_declaration.h"
#include "reader/log_level.h"
#include "reader/trans_object.h"
#include "util/name_tools.h"
#include "util/string_array.h"

namespace quillon {

class THpxFileWriter;
class TFindFile;
class TSource;
class TSourceContext;
struct TSourceKind;
struct TReaderTestAccess;

// Time source of the reader; tests replace it to make the progress arithmetic exact.
struct TReaderClock {
    // Monotonic time in seconds, for elapsed times and rates.
    std::function<double()> Seconds;
    // Wall-clock local time as seconds since the epoch, for "Started" and SYSTEM_DATE.
    std::function<std::int64_t()> WallSeconds;
    static TReaderClock System();
};

class TDataReader : public TTrO {
public:
    TDataReader();
    ~TDataReader() override;

    // Runs one complete read of the connection.
    void ReadData();
    // The files a read of a file kind would take, found as the read finds them (nothing
    // is logged); empty for the other kinds. After FixSourceFiles, its list.
    StringArray SourceFilesToRead() const;
    // Searches, now, for the files a read of a file kind (or of the file-system kind)
    // takes, and keeps that list: the
    // reads of this connection take it without searching again, so a file made after this
    // call (the export's own output) is never read. A file found that is `output` (the
    // same file, through any link) is left out of the list, and each read says so in an
    // "I" line. Does nothing for the other kinds; setConnection forgets the list.
    void FixSourceFiles(const std::string& output);
    // The files FixSourceFiles left out because they are the output.
    const StringArray& SkippedSourceFiles() const { return FSkippedFiles; }
    // The number of fields the connection's source has, before any field is defined:
    // the kind's own count (values per line of a delimited text file, columns of a sheet,
    // fields of a QVX or QVD header; 4 for kinds without one). A SourceFile with
    // wildcards counts the first file it matches. 0, logged, when the source cannot be
    // opened.
    int EstimateNumberOfDelimiters();

    const TReaderConnection& Connection() const { return FConnection; }
    // Copies the record; expands the common-documents placeholder in the paths and
    // decodes delimiter names ("TAB" becomes a tab).
    void setConnection(const TReaderConnection& value);

    std::int64_t CurRecNo() const { return FCurRecNo; }
    std::int32_t UpdateFrequency() const { return FUpdateFrequency; }
    const TStatusInfo& StatusInfo() const { return FStatusInfo; }
    bool Cancel() const { return AbortExecution; }
    // The record being delivered (or the last one delivered).
    const TTrValues& ReadValues() const { return FReadData; }

    void setOnSetData(TSetDataEvent callback) { FSetDataEvent = std::move(callback); }
    void setOnNoData(TSetDataEvent callback) { FNoData = std::move(callback); }
    void setOnProgress(TProgresEvent callback) { FProgresEvent = std::move(callback); }
    void setOnSourceChanged(TOnChangeProperties callback) { FSourceChanged = std::move(callback); }
    void setOnReplaceVariables(TOnReplaceVariables callback) { FOnReplaceVariables = std::move(callback); }

    bool WriteRejected() const { return FWriteRejected; }
    void setWriteRejected(bool value) { FWriteRejected = value; }
    const std::string& RejectedFile() const { return FRejectedFile; }
    void setRejectedFile(const std::string& path);

    bool KeepFieldNames() const { return FKeepFieldNames; }
    void setKeepFieldNames(bool value) { FKeepFieldNames = value; }

    // The host's field list; the reader keeps a reference and writes the unique names back.
    TFieldMaps* SourceFields() const { return FSourceFields; }
    void setSourceFields(TFieldMaps& fields);

    // Replaces the clock (tests).
    void setClock(TReaderClock clock) { FClock = std::move(clock); }

    // Empties the record, the source fields and the column descriptions.
    void ResetArrays();

    // Position flags of the record being delivered.
    void SetFirstRecord();
    void SetFirstRecordInFile();
    void SetLastRecord();
    void SetMiddleRecord();
    // Marks the record being delivered as rejected; for the host's onSetData.
    void SetRejectRecord() { FRecordRejected = true; }
    // Counts one record and reports progress when one is due.
    void updateProgress();
    void StartTimer();
    void SetParameter(int index, const std::string& text);

    // Answers the identifiers "WRITETOLOG" and "GETSYSTEMVARIABLE" of a host's interpreter.
    void InterpreterGetValue(const std::string& Identifier, const std::vector<std::string>& Args, std::string& Value,
                             bool& Done);

    // Forwards one log line, by its status letter ("I", "E", "W"), to the host's log callback.
    void AddToLog(const std::string& Status, const std::string& Message);
    void Log(TLogLevel level, const std::string& message);
    // Closes what the read's source kept open (with KeepConnectionOpen, after the read).
    void CloseConnections();

    bool IsLookup = false;
    bool WriteReaderName = false;
    bool CountNumberOfRecords = false;
    // The count of a table is taken from the database's statistics (PostgreSQL,
    // MySQL/MariaDB, SQLite; see CanEstimateRecordCount), fast but approximate.
    bool EstimateRecordCount = false;
    TODBCFieldDescs FieldDescs;
    bool ReadFiles = true;
    bool KeepConnectionOpen = false;
    // Table lists include views (the catalog services may leave them out).
    bool ShowViews = true;

private:
    friend class TSourceContext;
    friend struct TReaderTestAccess;

    const TSourceKind& Kind() const;
    // The loops of each shape; false when the read ends at once (nothing found).
    bool ConnectStep(TSourceContext& context);
    void ReadTables(TSourceContext& context);
    bool ReadFileKind(TSourceContext& context);
    bool ReadFileSystem(TSourceContext& context);
    void ReadOne(TSourceContext& context);
    void ListSourceTables(TSourceContext& context, StringArray& tables);
    void EndOfRead();
    // File search: which files a file-based read covers, and the log of it. Prepare sets
    // the folder and mask; Search runs it, logs what it found and sets the last index the
    // read covers; false when nothing was found.
    void PrepareFileSearch(const std::string& directory, const std::string& mask);
    bool SearchSourceFiles(std::int64_t& lastIndex);
    std::string FoundFile(std::int64_t index) const;

    // Shared routines of the sources, reached through their context.
    void ReportNoData();
    void BuildCountStatement(std::string& statement);
    void BuildSelectStatement(std::string& statement);
    void LogSourceStatement();
    void DefineFields(std::span<const TFieldDeclaration> declarations, const TFieldNaming& naming);
    void LogRecordCount(std::int64_t count);
    void DeliverRecord();
    bool RecordLimitReached() const {
        return !FConnection.ReadAllData && FCurRecNo >= static_cast<std::int64_t>(FConnection.NoOfRecordsToRead);
    }
    void ReportProgress();
    void LogCannotOpenSource(const std::string& text);
    void LogReadFirst(std::int64_t count, const char* unit);

    void CreateRejectedFile();
    void WriteRejectedRecord();
    void CloseRejectedFile();

    bool FRecordRejected = false;
    // Counters are 64-bit so a table of more than 2^31 records counts on correctly.
    std::int64_t FCurRecNo = 0;
    std::int32_t FUpdateFrequency = 600;
    std::int64_t FRecords = 0;
    std::int64_t FRejectedRecords = 0;
    // How far the source has been read, in the unit of StatusInfo.Max (64-bit: byte
    // offsets of large files).
    std::int64_t FImportFilePos = 0;
    // StatusInfo.Max counts the records of the current table or file, so the record whose
    // number reaches it is the last one. Sources that measure progress in another unit
    // (bytes, a 0..10000 scale) clear it; ReadData sets it again at every read.
    bool FMaxIsRecordCount = true;
    // The kind's row says each record is slow to make: progress after every one.
    bool FProgressEveryRecord = false;
    TReaderConnection FConnection;
    TTrValues FReadData;
    TStatusInfo FStatusInfo;
    StringArray FParameters;
    bool FLastFile = false;
    // The source object of the current read, made by its kind's factory.
    std::unique_ptr<TSource> FSource;
    std::unique_ptr<TFindFile> FFindBuffer;
    // FixSourceFiles has filled FFindBuffer: no read searches again.
    bool FFilesFixed = false;
    StringArray FSkippedFiles;

    std::string FRejectedFile;
    bool FRejectedCreated = false;
    std::unique_ptr<THpxFileWriter> FTextRejectedFile;
    bool FWriteRejected = false;
    double FTimeStart = 0;
    TFieldMaps FOwnSourceFields;
    TFieldMaps* FSourceFields = &FOwnSourceFields;
    TProgresEvent FProgresEvent;
    TSetDataEvent FSetDataEvent;
    TSetDataEvent FNoData;
    TOnChangeProperties FSourceChanged;
    TOnReplaceVariables FOnReplaceVariables;
    bool FKeepFieldNames = false;
    TReaderClock FClock = TReaderClock::System();
};

// Whether EstimateRecordCount can be asked of the kind (ODBC: decided once connected).
bool CanEstimateRecordCount(TDataSourceType kind);

// The statement that takes a table's number of records from the statistics of the
// database (dsPostgreSQL, dsMySql, dsSqLite) instead of counting them, with the table
// name as a quoted literal; empty for a database whose statistics are not known.
std::string EstimateStatement(TDataSourceType kind, const std::string& table);

}  // namespace quillon
