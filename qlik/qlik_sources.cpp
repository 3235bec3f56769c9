// The QVX and QVD sources of the data reader: one file per call, fields from the file's
// own header, every value delivered as text.
#include <exception>
#include <string>
#include <vector>

#include "qlik/qlik_error.h"
#include "qlik/qvd_file.h"
#include "qlik/qvx_file.h"
#include "reader/data_reader.h"
#include "textfiles/byte_reader.h"
#include "util/name_tools.h"

namespace quillon {

namespace {

struct TQlikFieldName {
    const std::string& Name;
    const std::string& TypeName;
};

// The record, the source fields and the column descriptions get exactly one entry per
// field of the file, so nothing of the previous file stays behind.
void DefineQlikFields(const std::vector<TQlikFieldName>& fields, bool keepNames, TTrValues& record,
                      TFieldMaps& sourceFields, TODBCFieldDescs& descs) {
    const std::size_t n = fields.size();
    record.resize(n);
    sourceFields.resize(n);
    descs.assign(n, TODBCFieldDesc{});
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = keepNames
                                     ? fields[i].Name
                                     : UniqueFieldName(sourceFields, static_cast<int>(i), BracketName(fields[i].Name));
        TTrValue& value = record[i];
        value.FieldID = static_cast<std::int32_t>(i);
        value.FieldName = name;
        value.ValueIsNull = false;
        value.StrValue.clear();
        sourceFields[i].FieldName = name;
        TODBCFieldDesc& desc = descs[i];
        desc.FieldNo = static_cast<std::int32_t>(i) + 1;
        desc.FieldName = name;
        desc.DataType = fields[i].TypeName;
        desc.Length = 20;
        desc.Precision = 0;
        desc.Scale = 0;
    }
}

// Closes the file object's streams however the routine ends.
template <class T>
struct TStreamCloser {
    T& File;
    ~TStreamCloser() {
        try {
            File.CloseStreams();
        } catch (...) {
            // Only reading streams are open here; closing them cannot lose data.
        }
    }
};

// Reads the table header of the current file; false, with the log line, when the file
// is missing, cannot be opened or its header is damaged (the previous file's fields are
// cleared so they cannot leak into this one).
template <class TFile>
bool ReadQlikHeader(TDataReader& reader, TFile& file, const char* kind) {
    try {
        if (file.ReadHeader()) return true;
        reader.ResetArrays();
        reader.LogCannotOpenSource("(the file does not exist)");
    } catch (const EQlikOpenError& e) {
        reader.ResetArrays();
        reader.LogCannotOpenSource(e.what());
    } catch (const std::runtime_error& e) {
        reader.ResetArrays();
        reader.AddToLog("E", std::string(kind) + " file " + reader.FConnection.SourceFile + ": " + e.what());
    }
    return false;
}

}  // namespace

void TDataReader::ReadQvx() {
    FCurRecNo = 0;
    FImportFilePos = 0;
    FStatusInfo.Source = FConnection.SourceFile;
    FStatusInfo.Max = 10000;
    FMaxIsRecordCount = false;
    FStatusInfo.Position = 0;
    if (!FQVX) FQVX = MakeOwned<TQVXFile>();
    TQVXFile& qvx = *FQVX;
    qvx.FileName = FConnection.SourceFile;
    TStreamCloser<TQVXFile> closer{qvx};
    const std::string& file = FConnection.SourceFile;

    if (!ReadQlikHeader(*this, qvx, "QVX")) return;
    std::vector<TQlikFieldName> names;
    for (const TQwField& f : qvx.Fields) names.push_back({f.FieldName, f.FTypeName});
    DefineQlikFields(names, KeepFieldNames(), FReadData, *FSourceFields, FieldDescs);
    if (qvx.Fields.empty()) {
        AddToLog("E", "QVX file " + file + ": the table header declares no fields");
        return;
    }
    SetFirstRecordInFile();

    const std::size_t n = qvx.Fields.size();
    for (;;) {
        bool more = false;
        try {
            if (qvx.AtEndOfData()) break;
            more = qvx.ReadRecord();
        } catch (const EQlikFileError& e) {
            AddToLog("E", "QVX file " + file + ": " + e.what());
            return;
        } catch (const EReader& e) {
            AddToLog("E", "QVX file " + file + ": " + e.what() + " at byte " + std::to_string(qvx.InputPosition()));
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            TTrValue& value = FReadData[i];
            value.StrValue.assign(qvx.Fields[i].ValueText());
            value.ValueIsNull = false;
        }
        DeliverRecord();
        FImportFilePos = qvx.SourceFilePosition();
        if (AbortExecution || !more) break;
        if (RecordLimitReached()) {
            LogReadFirst(FConnection.NoOfRecordsToRead);
            break;
        }
    }
}

void TDataReader::ReadQvd() {
    FCurRecNo = 0;
    FImportFilePos = 0;
    if (!FQVD) FQVD = MakeOwned<TQvdFile>();
    TQvdFile& qvd = *FQVD;
    qvd.setFileName(FConnection.SourceFile);
    TStreamCloser<TQvdFile> closer{qvd};
    const std::string& file = FConnection.SourceFile;

    if (!ReadQlikHeader(*this, qvd, "QVD")) return;
    FStatusInfo.Source = file;
    FStatusInfo.Max = qvd.NoOfRecords;
    FStatusInfo.Position = 0;
    std::vector<TQlikFieldName> names;
    for (const TQvdField& f : qvd.Fields) names.push_back({f.FieldName, f.FTypeName});
    DefineQlikFields(names, KeepFieldNames(), FReadData, *FSourceFields, FieldDescs);
    if (qvd.Fields.empty()) {
        AddToLog("E", "QVD file " + file + ": the table header declares no fields");
        return;
    }
    auto logError = [&](const std::exception& e) { AddToLog("E", "QVD file " + file + ": " + e.what()); };
    try {
        qvd.ReadValues();
    } catch (const EQlikFileError& e) {
        logError(e);
        return;
    } catch (const EReader& e) {
        logError(e);
        return;
    }
    SetFirstRecordInFile();
    if (qvd.NoOfRecords == 0) return;

    const std::size_t n = qvd.Fields.size();
    for (;;) {
        bool more = false;
        try {
            more = qvd.ReadRecord();
        } catch (const EQlikFileError& e) {
            logError(e);
            return;
        } catch (const EReader& e) {
            logError(e);
            return;
        }
        // The one copy of a symbol's text: from the symbol table into the record.
        for (std::size_t i = 0; i < n; ++i) {
            TTrValue& value = FReadData[i];
            value.StrValue.assign(qvd.Fields[i].FieldValue);
            value.ValueIsNull = false;
        }
        DeliverRecord();
        FImportFilePos = qvd.CurrentRecordNo();
        if (AbortExecution || !more) break;
        if (RecordLimitReached()) {
            LogReadFirst(FConnection.NoOfRecordsToRead);
            break;
        }
    }
}

}  // namespace quillon
