// What the command line asks for: the keys it understands and the settings they fill.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/export_sink.h"
#include "model/connection.h"
#include "model/field_map.h"

namespace quillon {

// Character encoding of the output file.
enum class TOutputEncoding {
    Ascii,  // US-ASCII; every character it cannot hold becomes one "?"
    Utf8,   // UTF-8 without a byte-order mark
};

// The layout of the output file.
enum class TOutputFormat {
    Csv,        // comma-separated values (the default)
    Tsv,        // tab-separated, with the escapes of PostgreSQL's text format
    JsonLines,  // one JSON object per record
    Parquet,    // typed columns in row groups, footer at the end
};

// Which CSV values go between quotes.
enum class TQuoting {
    All,         // every value (the default)
    Minimal,     // only those that need it: a delimiter, quote or line break inside, or empty
    NonNumeric,  // every value but those of numeric columns
};

inline constexpr std::uint64_t kDefaultRowGroupBytes = std::uint64_t{128} << 20;

// How the records are written: format, dialect and compression.
struct TOutputSettings {
    TOutputFormat Format = TOutputFormat::Csv;
    char Delimiter = ',';
    TQuoting Quoting = TQuoting::All;
    bool CrLf = true;
    // HEADER=plain: the header holds the source's own column names.
    bool PlainHeader = false;
    // NULLTEXT: what a null value is written as, without quotes.
    bool NullTextGiven = false;
    std::string NullText;
    bool ByteOrderMark = false;
    TCompression Compression = TCompression::None;
    // 0: the compressor's default.
    int CompressionLevel = 0;
    // Parquet: a row group ends at this many rows (0: no row limit) or this many bytes of
    // value text, whichever comes first.
    std::uint64_t RowGroupRows = 0;
    std::uint64_t RowGroupBytes = kDefaultRowGroupBytes;

    // The records go out exactly as they always have: every value quoted, commas, CR LF.
    bool IsClassicCsv() const {
        return Format == TOutputFormat::Csv && Delimiter == ',' && Quoting == TQuoting::All && CrLf && !NullTextGiven;
    }
};

// The most parts one table is read in. Each part is a connection of the database's and
// a thread of ours: past 64 a server's connection limit (PostgreSQL's default is 100)
// and the cores of any machine are long used up, so more is a typing error.
inline constexpr int kMaxParts = 64;

// PARTS, PARTITIONS, SPLITBY and SNAPSHOT: one table read in parts side by side.
struct TPartSettings {
    // PARTS: 1 reads the table as one statement on one connection.
    int Count = 1;
    // PARTITIONS=pred1|pred2|...: the user's predicates, one per part, as written.
    std::vector<std::string> Partitions;
    // SPLITBY: the column the source splits on.
    std::string SplitBy;
    // SNAPSHOT=none: the parts need not share one snapshot.
    bool Snapshot = true;

    // The table is read in more than one part (or by the user's predicates).
    bool Requested() const { return Count > 1 || !Partitions.empty(); }
};

// What FILE holds where each part's number goes: one file per part.
inline constexpr std::string_view kPartPlaceholder = "{part}";

// Everything one export needs, filled from the argument's items.
struct TExportSettings {
    TReaderConnection ExportConnection;
    std::string TargetFileName;
    bool WriteFieldNames = false;
    TOutputEncoding Encoding = TOutputEncoding::Ascii;
    // The PASSWORD item was given (even with an empty value).
    bool PasswordGiven = false;
    // PASSWORD=?: the password is asked for on the terminal (ResolvePassword).
    bool PasswordPrompt = false;
    // PASSWORDFILE: the password is the first line of this file (ResolvePassword).
    std::string PasswordFile;
    // The fields of sources that take them from the caller (text files): names from
    // FIELDNAMES, or names and 1-based character columns from COLUMNS.
    TFieldMaps SourceFields;
    bool ColumnsGiven = false;
    // COUNT=0: no record count beside the read.
    bool CountRecords = true;
    // COUNT=estimate: the count comes from the database's statistics.
    bool EstimateCount = false;
    // LOG: every reader log line, Information too, goes to the error stream.
    bool ShowLog = false;
    // NULLS=UNQUOTED: a null value is written as an empty field without quotes.
    bool NullsUnquoted = false;
    TOutputSettings Output;
    TPartSettings Parts;
    // LIST=...: what the catalog is asked for instead of an export (lower case).
    std::string List;
    // TEST=1: only connect and disconnect.
    bool TestConnection = false;
};

// The values LIST takes.
inline constexpr std::string_view kListTables = "tables";
inline constexpr std::string_view kListDatabases = "databases";
inline constexpr std::string_view kListServers = "servers";
inline constexpr std::string_view kListDataSources = "datasources";
inline constexpr std::string_view kListDrivers = "drivers";
inline constexpr std::string_view kListFieldCount = "fieldcount";

// The argument asks the catalog (LIST or TEST) rather than for an export.
inline bool IsCatalogRequest(const TExportSettings& settings) {
    return !settings.List.empty() || settings.TestConnection;
}

// FILE=- : the records go to standard output, everything else to standard error.
inline constexpr std::string_view kStandardOutputName = "-";
inline bool WritesToStandardOutput(const TExportSettings& settings) {
    return settings.TargetFileName == kStandardOutputName;
}

// The kind a name stands for: the kind's name without its "ds" prefix ("ODBC", "Text",
// "FileSystem", ...) or its number, without regard to case.
std::optional<TDataSourceType> DataSourceTypeFromName(std::string_view name);

// One key of the argument. Apply converts the item's value by the type of the setting
// it fills, stores it and returns the whole error message when the value cannot be used
// (empty when it was accepted); key is the row's name, for that message. Keys are
// looked up in the order of the table; each is applied only when its item is present.
struct TArgumentKey {
    std::string_view Name;
    // What the setting means, for the help.
    std::string_view Description;
    std::string (*Apply)(TExportSettings& settings, std::string_view key, std::string_view value);
    // Whether a read of the kind uses the setting (the program's own keys: every kind).
    bool (*ReadBy)(TDataSourceType kind);
    // What an absent key means, for the help; empty when there is nothing to say.
    std::string_view Default = {};
    // The value is a secret: never quoted back in a message.
    bool Secret = false;
};

// The keys the program understands, in lookup order.
std::span<const TArgumentKey> ArgumentKeys();

// The outcome of reading the argument: settings ready for the export, or a usage error.
struct TParsedArguments {
    TExportSettings Settings;
    // Settings given that the chosen kind does not read ("Warning: ..." lines' text).
    std::vector<std::string> Warnings;
    // The message for the user ("Error: ..."); empty when the settings are complete.
    std::string UsageError;
};

// Reads the items into export settings and checks that the required keys are there:
// FILE first (not for LIST and TEST, which need the keys of the kind's connection and
// no table), then for the table kinds DSN and TABLE (or SELECT), for the file kinds
// SourceFile (FileSystem: Directory), then the values, then for fixed-width text files
// COLUMNS (delimited ones without FIELDNAMES count their fields). When the argument has no PASSWORD item the password
// comes from environmentPassword (the QUILLON_PASSWORD variable).
TParsedArguments ParseExportArguments(const TCommandItems& items, std::optional<std::string> environmentPassword);

}  // namespace quillon
