// Records, enumerations and callback types shared by every part of the reader.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillon {

// The kind of source a connection describes. The ordinals are stored by hosts,
// so they never change.
// The kind of a source: its enumerators are in util/source_kind_ids.h, apart from the
// records here, so that adding a kind rebuilds only the code that names kinds.
enum TDataSourceType : std::uint8_t;

enum THpxFieldType : std::uint8_t {
    dftUnknown = 0,
    dftInteger = 1,
    dftFloat = 2,
    dftString = 3,
    dftWideString = 4,
    dftSmallInt = 5,
    dftTinyInt = 6,
    dftDate = 7,
    dftSmallDateTime = 8,
    dftTimeStamp = 9,
    dftBinary = 10,
    dftTime = 11,
};

enum THpxFileEncoding : std::uint8_t {
    ftAuto = 0,
    ftAsci = 1,
    ftUTF8 = 2,
    ftUTF16LSB = 3,
    ftUTF16MSB = 4,
    ftUTF32LSB = 5,
    ftUTF32MSB = 6,
    // 8-bit text files: ISO-8859-1, Windows-1252, or the single-byte code page named in
    // TReaderConnection::FileCodePage.
    ftLatin1 = 7,
    ftWindows1252 = 8,
    ftCodePage = 9,
};

enum TFieldMapingType : std::uint8_t {
    fmtNotMapped = 0,
    fmtMappedTo = 1,
    fmtSqlFunction = 2,
    fmtCalculation = 3,
    fmtScript = 4,
};

enum TIfNull : std::uint8_t { inIgnore = 0, inDefault = 1, inReject = 2, inAbort = 3 };

enum TOnErrorType : std::uint8_t {
    oeReject = 0,
    oeSetToNull = 1,
    oeSetToDefault = 2,
    oeSetToSysdate = 3,
    oeDiscard = 4,
    oeAbort = 5,
};

enum TExcelVersion : std::uint8_t { Excel = 0, Excel2007 = 1 };

enum TAccessVersion : std::uint8_t { Access = 0, Access2007 = 1 };

enum ToraConnectAs : std::uint8_t { ocaNormal = 0, ocaSYSDBA = 1, ocaSYSOPER = 2 };

enum TXMLTransformationType : std::uint8_t { xttNone = 0, xttXSLT = 1, xttXQUERY = 2 };

// A setting that one kind alone reads, by its key's name: it travels in the connection
// without a field of its own, and the kind's family reads it when it takes its settings.
struct TKindSetting {
    std::string Key;
    std::string Value;
};

using TKindSettings = std::vector<TKindSetting>;

// Everything the reader needs to reach one source. All text is UTF-8.
struct TReaderConnection {
    std::string Description;
    std::int32_t ConnectionID = 0;
    TDataSourceType ConnectionType{};  // dsNone
    bool UseTablesMask = false;
    std::string TablesMask;
    bool UseFilesMask = false;
    std::string FilesMask;
    std::string SourceFile;
    std::string Directory;
    bool SearchInSubdirectories = false;
    THpxFileEncoding FileEncoding = ftAuto;
    // The iconv name of the code page of FileEncoding = ftCodePage.
    std::string FileCodePage;
    bool Delimited = false;
    std::string Delimiter;
    std::string LineTerminator;
    std::string Quote;
    std::uint32_t HeaderLines = 0;
    std::uint32_t FooterLines = 0;
    std::string OdbcDsnName;
    std::string Server;
    std::string DataBase;
    std::string UserName;
    std::string Password;
    bool IsTable = false;
    std::string Table;
    std::string Tables;
    std::string SelectStatement;
    bool ShowSystemTables = false;
    bool DisableBulkFetch = false;
    bool CrossTable = false;
    std::uint32_t FirstField = 0;
    std::uint32_t Blocks = 0;
    std::uint32_t BlockLength = 0;
    std::string RejectedFile;
    std::string RDelimiter;
    std::string RQuote;
    TExcelVersion ExcelVersion = Excel;
    TAccessVersion AccessVersion = Access;
    std::string SQL_SEPARATOR;
    std::string SqlBefore;
    std::string SqlAfter;
    std::int32_t Port = 0;
    bool ReadAllTables = false;
    bool ReadAllData = false;
    std::uint32_t NoOfTablesToRead = 0;
    std::uint32_t NoOfRecordsToRead = 0;
    std::int32_t TLS = 0;
    std::int32_t TimeOut = 0;
    std::string XMLTableTag;
    std::string XMLRecordTag;
    TXMLTransformationType XMLTransformationType = xttNone;
    std::string XMLTransformation;
    // A style sheet file applied to XML sources (read by the source, size bounded).
    std::string XSLTFile;
    std::string SSLCACert;
    std::string SSLCert;
    std::string SSLKey;
    bool LoginRequired = false;
    bool Passive = false;
    bool UseHostCommand = false;
    bool AutoLogin = false;
    bool UseUnicode = false;
    std::string SourceFileCreationDate;
    // 64-bit: files larger than 2 GiB must report their true size.
    std::int64_t SourceFileSize = 0;
    std::int64_t RecordNo = 0;
    std::int32_t FirstRecord = 0;
    std::int32_t LastRecord = 0;
    std::int32_t FirstRecordFile = 0;
    std::int32_t LastRecordFile = 0;
    ToraConnectAs OraConnectAs = ocaNormal;
    std::string Client_id;
    std::string Client_Secret;
    std::string Security_Token;
    std::string ResponseFile;
    // The settings of one kind only, in the order given, each key once.
    TKindSettings KindSettings;
};

// The value of a kind's own setting; null when it was not given.
inline const std::string* FindKindSetting(const TReaderConnection& connection, std::string_view key) {
    for (const TKindSetting& setting : connection.KindSettings)
        if (setting.Key == key) return &setting.Value;
    return nullptr;
}

// Gives a kind's own setting, replacing an earlier value of the same key.
inline void SetKindSetting(TReaderConnection& connection, std::string_view key, std::string value) {
    for (TKindSetting& setting : connection.KindSettings) {
        if (setting.Key == key) {
            setting.Value = std::move(value);
            return;
        }
    }
    connection.KindSettings.push_back({std::string(key), std::move(value)});
}

// One field of one record.
struct TTrValue {
    std::string FieldName;
    bool ValueIsNull = false;
    std::string StrValue;
    std::int32_t FieldID = 0;
};

using TTrValues = std::vector<TTrValue>;
using TTrValuesA = std::vector<TTrValues>;
using StringArray = std::vector<std::string>;

// One field of a source as the host defines it (text sources) or as the reader finds it.
struct TFieldMap {
    std::string FieldName;
    std::int32_t StartPos = 0;
    std::int32_t EndPos = 0;
    std::string Value;
    bool Visible = false;
};

using TFieldMaps = std::vector<TFieldMap>;

// Progress and totals of a read, handed to the progress callback.
struct TStatusInfo {
    std::string Source;
    std::string Target;
    std::string Started;
    std::string OperationType;
    std::string TimeL;
    std::string Time;
    std::string RecSec;
    std::string Records;
    std::string Inserted;
    std::string Updated;
    std::string Deleted;
    std::string Rejected;
    std::string Filtered;
    std::string Errors;
    std::int64_t Max = 0;
    std::int64_t Position = 0;
    // Max is the number of records of the table or file being read (not a measure of
    // its own, such as a position in a file), and the records read of it so far.
    bool MaxIsRecordCount = false;
    std::int64_t TableRecords = 0;
};

struct TSQLTimeStamp {
    std::uint16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint32_t Fractions = 0;
};

using TVariant = std::variant<std::monostate, std::int64_t, double, std::string>;

// Full description of one field, used by the service clients to describe what they return.
struct THPXFieldDef {
    std::int32_t FieldNo = 0;
    bool PK = false;
    bool Key = false;
    bool Mandatory = false;
    bool QuoteValue = false;
    std::string FieldName;
    std::string DataType;
    std::int32_t Length = 0;
    std::int32_t Scale = 0;
    TVariant VarValue;
    std::string StrValue;
    bool ValueIsNull = false;
    std::string AnsiStrValue;
    TSQLTimeStamp TimeStampValue;
    TFieldMapingType MappingType = fmtNotMapped;
    std::string MappedTo;
    std::int32_t MappedToId = 0;
    std::string Expression;
    std::string Format;
    std::string DBDefault;
    std::string Remark;
    std::string Default;
    TIfNull IfNull = inIgnore;
    TOnErrorType IfError = oeReject;
    std::string ErrorMessage;
    std::int32_t ODBCDataType = 0;
    std::int16_t ValueType = 0;
    std::int16_t ParamType = 0;
    std::int32_t Precision = 0;
    std::int32_t Size = 0;
    std::int32_t BufferLength = 0;
    void* PValue = nullptr;
    std::int32_t tag1 = 0;
    THpxFieldType ValFieldType = dftUnknown;
    THpxFieldType FieldType = dftUnknown;
    std::string SQLFormat;
    bool IsBlob = false;
    std::int32_t InsertPID = 0;
    std::int32_t UpdatePID = 0;
    std::int32_t DeletePID = 0;
    std::int32_t CountPID = 0;
};

using THPXFieldDefs = std::vector<THPXFieldDef>;

// One result column of a statement (ODBC columns, or fields defined by a source).
struct TODBCFieldDesc {
    std::int32_t FieldNo = 0;
    bool PK = false;
    bool Key = false;
    bool Mandatory = false;
    std::string FieldName;
    std::string DataType;
    std::string MappingType;
    std::string Expression;
    std::string Default;
    std::string Remark;
    std::int32_t ODBCDataType = 0;
    std::int16_t ValueType = 0;
    std::int16_t ParamType = 0;
    std::int32_t Length = 0;
    std::int32_t Precision = 0;
    std::int32_t Scale = 0;
    std::int32_t Size = 0;
    // The driver's length indicator for the last fetched value (bytes, or the null marker).
    std::int64_t BufferLength = 0;
    std::string StrValue;
};

using TODBCFieldDescs = std::vector<TODBCFieldDesc>;

class TDataReader;

using TWriteToLog = std::function<void(const std::string& Status, const std::string& LogMessage)>;
using TSetOutPuts = std::function<void(const TTrValues& Outputs, bool Rejected)>;
using TSetDataEvent = std::function<void(const TTrValues& Value)>;
using TProgresEvent = std::function<void(TStatusInfo& Value, bool& StopLoad)>;
using TOnChangeProperties = std::function<void()>;
using TOnReplaceVariables = std::function<std::string(const std::string& Value)>;
using TSaveToStreamEvent = std::function<void(std::ostream& Stream)>;
// The per-table (or per-file) read routine the driver selects for a kind.
using TReadData = void (TDataReader::*)();

}  // namespace quillon
