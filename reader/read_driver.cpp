// ReadData: resets the read, connects by source kind, walks every table or file in
// scope through the kind's routine, and ends with a summary in the log.
#include <stdexcept>

#include "reader/data_reader.h"
#include "reader/reader_clock.h"
#include "util/hpx_tools.h"

namespace quillon {

namespace {
const char* TablesWord(TDataSourceType kind) { return kind == dsExcel ? " Sheet(s)" : " Table(s)"; }

// "dir/name" -> "dir" and "name"; a bare name has an empty directory (the current one).
void SplitSourcePath(const std::string& path, std::string& directory, std::string& name) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        directory.clear();
        name = path;
    } else {
        directory = path.substr(0, slash == 0 ? 1 : slash);
        name = path.substr(slash + 1);
    }
}

// The last index of a list of count entries that a read covers: all of them, or the
// first NoOfTablesToRead (0 meaning all, through the unsigned wrap of 0 - 1).
std::int64_t LastIndexToRead(const TReaderConnection& c, std::size_t count) {
    const auto all = static_cast<std::int64_t>(count) - 1;
    if (c.ReadAllTables) return all;
    const auto limit = static_cast<std::int64_t>(static_cast<std::uint32_t>(c.NoOfTablesToRead - 1u));
    return limit < all ? limit : all;
}
}  // namespace

void TDataReader::ReadData() {
    FParameters.resize(11);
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
    FCurRecNo = 0;

    if (!ConnectStep()) return;

    const TDataSourceType kind = FConnection.ConnectionType;
    if (auto over = FRoutineOverrides.find(kind); over != FRoutineOverrides.end()) {
        auto routine = over->second;
        PReadData = [this, routine] { routine(*this); };
    }

    if (kind == dsFileSystem) {
        if (!ReadFileSystem()) return;
    } else if (IsFileKind(kind)) {
        if (!ReadFileKind()) return;
    } else {
        ReadStep();
    }
    EndOfRead();
}

bool TDataReader::ConnectStep() {
    try {
        switch (FConnection.ConnectionType) {
            case dsExcel:
                PReadData = [this] { ReadExcel(); };
                break;
            case dsOracle:
                ConnectOracle();
                PReadData = [this] { ReadOracle(); };
                break;
            case dsMySql:
            case dsPostgreSQL:
            case dsInterbase:
            case dsSqLite:
            case dsSqlServerCE:
                ConnectUniDac();
                PReadData = [this] { ReadUniDac(); };
                break;
            case dsOleDb:
                ConnectAdo();
                PReadData = [this] { ReadAdo(); };
                break;
            case dsEmail:
                ConnectPop3();
                break;
            case dsImap:
                ConnectImap();
                break;
            case dsSocket:
                PReadData = [this] { ReadSocket(); };
                break;
            case dsGoogleSpreadsheet:
                FConnection.IsTable = false;
                PReadData = [this] { ReadGoogleSpreadsheet(); };
                break;
            case dsSalesForce:
                PReadData = [this] { ReadSalesForce(); };
                break;
            case dsJDBC:
                PReadData = [this] { ReadJdbc(); };
                break;
            default:
                PReadData = [this] { ReadOdbc(); };
                break;
        }
    } catch (const std::exception& e) {
        AddToLog("E", std::string("Could not connect: ") + e.what());
        ResetArrays();
        return false;
    }
    return true;
}

void TDataReader::ReadStep() {
    switch (FConnection.ConnectionType) {
        case dsEmail:
        case dsImap:
            ReadEmails();
            break;
        case dsRSS:
            ReadRss();
            ReportNoData();
            break;
        case dsEventLog:
            ReadEventLog();
            ReportNoData();
            break;
        case dsBrightPearl:
            ReadBrightPearl();
            ReportNoData();
            break;
        default:
            ReadTables();
            break;
    }
}

bool TDataReader::ReadFileKind() {
    const TDataSourceType kind = FConnection.ConnectionType;
    std::string directory, name;
    SplitSourcePath(FConnection.SourceFile, directory, name);
    PrepareFileSearch(directory, FConnection.UseFilesMask ? FConnection.FilesMask : name);

    std::int64_t last = -1;
    if (!SearchSourceFiles(last)) return false;

    for (std::int64_t i = 0; i <= last && !AbortExecution; ++i) {
        FLastFile = i == last;
        FCurRecNo = 0;
        FConnection.SourceFile = FoundFile(i);
        UpdateSourceFileInfo(FConnection);
        SetFirstRecordInFile();
        if (FSourceChanged) FSourceChanged();
        AddToLog("I", "Source File: " + FConnection.SourceFile);
        if (auto over = FRoutineOverrides.find(kind); over != FRoutineOverrides.end()) {
            over->second(*this);
            ReportNoData();
            continue;
        }
        switch (kind) {
            case dsText:
                ReadTextFile();
                ReportNoData();
                break;
            case dsXML:
                ReadXml();
                ReportNoData();
                break;
            case dsQVX:
                ReadQvx();
                ReportNoData();
                break;
            case dsQVD:
                ReadQvd();
                ReportNoData();
                break;
            default:  // dsAccess, dsExcel: one pass per table or sheet of the file
                ReadTables();
                break;
        }
    }
    return true;
}

bool TDataReader::ReadFileSystem() {
    DefineFileSystemFields();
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
        UpdateSourceFileInfo(FConnection);
        if (FSourceChanged) FSourceChanged();
        ReadFileSystemEntry(FConnection.SourceFile);
        ReportNoData();
    }
    return true;
}

void TDataReader::ReadTables() {
    const TDataSourceType kind = FConnection.ConnectionType;
    StringArray tables;

    if (!FConnection.IsTable) {
        PReadData();
        ReportNoData();
        return;
    }

    if (FConnection.UseTablesMask) {
        const std::string& mask = FConnection.TablesMask;
        if (mask.empty()) throw std::runtime_error("The table mask is empty: give the tables to read or a mask such as *");
        StringArray listed;
        try {
            ListSourceTables(listed);
        } catch (const std::exception& e) {
            AddToLog("E", e.what());
            return;
        }
        for (const std::string& name : listed)
            if (MatchesMask(name, mask)) tables.push_back(name);
        if (tables.empty()) {
            AddToLog("E", std::string("Could not find any") + (kind == dsExcel ? " sheets" : " tables") + " to read");
            AddToLog("I", "Mask: " + mask);
            return;
        }
        AddToLog("I", "Found: " + std::to_string(tables.size()) + (kind == dsExcel ? " Sheet(s)" : " Table(s)") +
                          " to read");
        AddToLog("I", "Mask: " + mask);
    } else {
        // A name written with doubled (or tripled) quotes stands for the name in single quotes.
        std::string list = FConnection.Tables;
        for (const char* run : {"\"\"\"", "\"\""}) {
            const std::string from(run);
            for (std::size_t at = list.find(from); at != std::string::npos; at = list.find(from, at + 1))
                list.replace(at, from.size(), "\"");
        }
        tables = SplitString(list, ";");
        if (tables.empty()) {
            AddToLog("E", std::string("Could not find any") + (kind == dsExcel ? " sheets" : " tables") +
                              " to read: no table name was given");
            return;
        }
    }

    const std::int64_t last = LastIndexToRead(FConnection, tables.size());
    if (FConnection.ReadAllTables)
        AddToLog("I", std::string("Reading all specified") + TablesWord(kind));
    else
        AddToLog("I", "Reading first " + std::to_string(last + 1) + TablesWord(kind));

    for (std::int64_t i = 0; i <= last; ++i) {
        FLastFile = i == last;
        FConnection.Table = tables[static_cast<std::size_t>(i)];
        if (FSourceChanged) FSourceChanged();
        PReadData();
        ReportNoData();
        if (AbortExecution) break;
    }
}

void TDataReader::EndOfRead() {
    FCurRecNo = 0;
    Finish();
    FCurRecNo = FRecords;
    ReportProgress();
    FCurRecNo = 0;

    const TStatusInfo& s = FStatusInfo;
    AddToLog("I", "Read: " + std::to_string(FRecords) + " Records/Lines/Messages (in total)");
    AddToLog("I", "Records/Lines/Messages per second: " + s.RecSec);
    if (!IsLookup) AddToLog("I", "Rejected: " + std::to_string(FRejectedRecords) + " Record(s)");
    if (!WriteReaderName && !IsLookup) {
        AddToLog("I", "Inserted: " + s.Inserted + " Record(s)");
        AddToLog("I", "Updated: " + s.Updated + " Record(s)");
        AddToLog("I", "Deleted: " + s.Deleted + " Record(s)");
        AddToLog("I", "Filtered: " + s.Filtered + " Record(s)");
    }
    AddToLog("I", "Time Taken: " + s.Time);

    if (!KeepConnectionOpen) CloseConnections();
    CloseRejectedFile();
    FCurRecNo = FRecords;
}

}  // namespace quillon
