// The connection record: every setting the reader needs to reach one source, of any kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/source_kind.h"

namespace quillon {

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

// One part of a table read in parts (PARTS): the rows this reader takes and what it
// shares with the readers of the other parts. Empty for an ordinary read.
struct TReadPart {
    // An SQL condition: only the rows that meet it are read (and counted).
    std::string Predicate;
    // The snapshot the part's transaction joins (a PostgreSQL snapshot id, ...); empty:
    // the part reads in a transaction of its own.
    std::string Snapshot;
    // The count beside the read is the whole table's, not the part's: one part counts
    // for all of them, the others count nothing.
    bool CountsWholeTable = false;
};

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
    // Set by the parallel export for the reader of one part.
    TReadPart Part;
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

}  // namespace quillon
