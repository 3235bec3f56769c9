// The general data reader: takes one connection, walks every table or file in scope
// and hands each record to the host, with progress, a log and rejected records.
//
// The routines that read one kind of source are members of this class but are
// defined in their own folders (odbc/, textfiles/, qlik/, sources/...). The objects a
// kind needs (line reader, file finder, QVX/QVD files...) are created by that kind's
// routines on first use, so a reader that reads one ODBC table loads nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/reader_types.h"
#include "reader/trans_object.h"

namespace quillon {

class THpxFileWriter;
class ThpxFileReader;
class TFindFile;
class TQVXFile;
class TQvdFile;
struct TReaderTestAccess;

// An owning pointer whose deleter comes from the folder that made the object, so this
// header needs only forward declarations.
template <class T>
using TOwnedPtr = std::unique_ptr<T, void (*)(T*)>;

template <class T, class... Args>
TOwnedPtr<T> MakeOwned(Args&&... args) {
    return TOwnedPtr<T>(new T(std::forward<Args>(args)...), [](T* p) { delete p; });
}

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

    // ---- host interface -------------------------------------------------------------
    // Runs one complete read of the connection.
    void ReadData();

    const TReaderConnection& Connection() const { return FConnection; }
    // Copies the record; expands the common-documents placeholder in the paths and
    // decodes delimiter names ("TAB" becomes a tab).
    void setConnection(const TReaderConnection& value);

    std::int64_t CurRecNo() const { return FCurRecNo; }
    std::int32_t UpdateFrequency() const { return FUpdateFrequency; }
    const TStatusInfo& StatusInfo() const { return FStatusInfo; }
    bool Cancel() const { return AbortExecution; }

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

    // Answers the identifiers "WRITETOLOG" and "GETSYSTEMVARIABLE" of a host's interpreter.
    void InterpreterGetValue(const std::string& Identifier, const std::vector<std::string>& Args,
                             std::string& Value, bool& Done);

    bool IsLookup = false;
    bool WriteReaderName = false;
    bool CountNumberOfRecords = false;
    TODBCFieldDescs FieldDescs;
    bool ReadFiles = true;
    bool KeepConnectionOpen = false;
    // The per-table (or per-file) routine chosen by ReadData.
    std::function<void()> PReadData;

    // Forwards one log line ("I", "E", "W") to the host's log callback.
    void AddToLog(const std::string& Status, const std::string& Message);

    // ---- shared routines of the per-source routines ---------------------------------
    void StartTimer();
    void SetParameter(int index, const std::string& text);
    void ReportNoData();
    void BuildCountStatement(std::string& statement);
    void BuildSelectStatement(std::string& statement);
    void LogSourceStatement();
    // Defines record field n-1 (n from 1) with a unique name and its column description.
    void DefineField(int n, const std::string& name, const std::string& dataType);
    void DescribeTextFields();
    void LogRecordCount(std::int64_t count);
    void CloseConnections();
    void DeliverRecord();
    // The current table or file has given the records asked for (ReadAllData false).
    bool RecordLimitReached() const {
        return !FConnection.ReadAllData && FCurRecNo >= static_cast<std::int64_t>(FConnection.NoOfRecordsToRead);
    }
    void ReportProgress();
    void LogCannotOpenSource(const std::string& text);
    void LogReadFirst(std::int64_t count);

    // ---- per-source routines, each defined in its subsystem's folder ----------------
    void ReadOdbc();
    void ReadTextFile();
    void ReadQvx();
    void ReadQvd();
    void ReadXml();
    void ReadExcel();
    void ReadOracle();
    void ReadUniDac();
    void ReadAdo();
    void ReadSocket();
    void ReadGoogleSpreadsheet();
    void ReadSalesForce();
    void ReadJdbc();
    void ReadEmails();
    void ReadRss();
    void ReadEventLog();
    void ReadBrightPearl();
    // Connect steps of the kinds that connect before the table loop; they raise on failure.
    void ConnectOracle();
    void ConnectUniDac();
    void ConnectAdo();
    void ConnectPop3();
    void ConnectImap();
    // Lists the source's tables for a table mask; raises when the kind cannot list them.
    void ListSourceTables(StringArray& tables);
    // File search and the file-system source. PrepareFileSearch makes the file finder on
    // first use and sets its folder and mask (and switches IncludeDirectory off);
    // SearchSourceFiles runs the search, logs what it found and sets the last index the
    // read covers; it returns false when nothing was found.
    void PrepareFileSearch(const std::string& directory, const std::string& mask);
    bool SearchSourceFiles(std::int64_t& lastIndex);
    std::string FoundFile(std::int64_t index) const;
    void DefineFileSystemFields();
    void ReadFileSystemEntry(const std::string& fileName);

private:
    friend struct TReaderTestAccess;

    void ReadTables();
    // The file loops; false when no file was found (the read then ends at once).
    bool ReadFileKind();
    bool ReadFileSystem();
    bool ConnectStep();
    void ReadStep();
    void EndOfRead();
    void LogNotBuilt(const char* what);
    void CreateRejectedFile();
    void WriteRejectedRecord();
    void CloseRejectedFile();

public:
    // ---- state shared with the per-source routines ----------------------------------
    // Counters are 64-bit so a table of more than 2^31 records counts on correctly.
    bool FRecordRejected = false;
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
    std::string FImportLine;
    TOwnedPtr<ThpxFileReader> FImportFile{nullptr, nullptr};
    TReaderConnection FConnection;
    TTrValues FReadData;
    TStatusInfo FStatusInfo;
    // Delimiter and quote in effect for a text source, with their lengths.
    std::string Delimiter;
    std::string Quote;
    std::int32_t DelimiterL = 0;
    std::int32_t QuoteL = 0;
    StringArray FParameters;
    TOwnedPtr<TFindFile> FFindBuffer{nullptr, nullptr};
    TOwnedPtr<TFindFile> FTablesBuffer{nullptr, nullptr};
    bool FLastFile = false;
    TOwnedPtr<TQVXFile> FQVX{nullptr, nullptr};
    TOwnedPtr<TQvdFile> FQVD{nullptr, nullptr};

private:
    std::string FRejectedFile;
    bool FRejectedCreated = false;
    TOwnedPtr<THpxFileWriter> FTextRejectedFile{nullptr, nullptr};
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
    // Routines that stand in for a kind's own (tests drive ReadData through them).
    std::map<TDataSourceType, std::function<void(TDataReader&)>> FRoutineOverrides;
};

}  // namespace quillon
