// The argument's keys and how their values become export settings.
#include "app/export_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <type_traits>

#include "app/argument_checks.h"
#include "catalog/catalog_services.h"
#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source_kinds.h"
#include "util/ascii_text.h"
#include "util/single_byte_code_page.h"

namespace quillon {

namespace {

// Builds the message that each converter returns for a rejected value, e.g. key COUNT, value 2 and
// expected "expected 1, 0 or estimate" give `Error: Invalid value "2" for COUNT: expected 1, 0 or
// estimate`. An empty return from a converter means the value was accepted; ParseExportArguments
// keeps only the first non-empty one it gets.
std::string InvalidValue(std::string_view key, std::string_view value, std::string_view expected) {
    std::string text = "Error: Invalid value \"";
    text += value;
    text += "\" for ";
    text += key;
    text += ": ";
    text += expected;
    return text;
}

// The value is stored as given in both Table and Tables, so a TABLE alone meets the table check in
// MissingKeyError, which looks at Tables.
std::string ApplyTable(TExportSettings& s, std::string_view, std::string_view v) {
    s.ExportConnection.Table = v;
    s.ExportConnection.Tables = v;
    return {};
}

// DSN and Server share this converter. ParseExportArguments treats rows with the same converter as
// one key, so when both are given only the one listed first in kKeys (DSN) is applied.
std::string ApplyDsn(TExportSettings& s, std::string_view, std::string_view v) {
    s.ExportConnection.Server = v;
    return {};
}

// USER and UserName share this converter; USER is earlier in kKeys and wins when both are given.
std::string ApplyUser(TExportSettings& s, std::string_view, std::string_view v) {
    s.ExportConnection.UserName = v;
    return {};
}

// PasswordGiven is set even for "?", so the password from the environment is not used afterwards;
// ParseExportArguments only falls back to it when neither PASSWORD nor PASSWORDFILE was given.
std::string ApplyPassword(TExportSettings& s, std::string_view, std::string_view v) {
    s.PasswordGiven = true;
    // "?": asked on the terminal once the argument is known to be complete.
    s.PasswordPrompt = v == "?";
    // With "?" the stored password is emptied here; a literal password is copied as given.
    s.ExportConnection.Password = s.PasswordPrompt ? std::string_view() : v;
    return {};
}

// EstimateCount is cleared first, so only the "estimate" branch leaves it set. Empty or "1" counts
// exactly, "0" skips the count, and any other text is an error.
std::string ApplyCount(TExportSettings& s, std::string_view key, std::string_view v) {
    s.EstimateCount = false;
    if (v.empty() || v == "1") {
        s.CountRecords = true;
    } else if (v == "0") {
        s.CountRecords = false;
    } else if (EqualsIgnoringCase(v, "estimate")) {
        // KIND comes before COUNT in the table: the kind is known here.
        const TDataSourceType kind = s.ExportConnection.ConnectionType;
        // This check relies on order: the KIND row comes before COUNT in kKeys, and
        // ParseExportArguments applies rows in table order, so ConnectionType already holds the
        // given kind (or the dsODBC default). The error names that kind's table entry.
        if (!CanEstimateRecordCount(kind))
            return InvalidValue(key, v,
                                "the statistics of KIND PostgreSQL, MySql, SqLite and of these databases through ODBC "
                                "are known, not those of KIND " +
                                    std::string(SourceKind(kind).Name) + " (use COUNT=1 or COUNT=0)");
        s.CountRecords = true;
        s.EstimateCount = true;
    } else {
        return InvalidValue(key, v, "expected 1 (count the records), 0 (do not) or estimate");
    }
    return {};
}

// Only the path is stored here.
std::string ApplyPasswordFile(TExportSettings& s, std::string_view, std::string_view v) {
    s.PasswordFile = v;
    return {};
}

// The name is stored as given. An empty FILE leaves TargetFileName empty, and outside LIST and
// TEST that becomes "Target file name is missing".
std::string ApplyFile(TExportSettings& s, std::string_view, std::string_view v) {
    s.TargetFileName = v;
    return {};
}

// HEADER also sets WriteFieldNames, and CheckOutputSettings rejects FIELDS for jsonl and parquet.
std::string ApplyFields(TExportSettings& s, std::string_view, std::string_view v) {
    // Only whether a value was given counts, not what it says.
    s.WriteFieldNames = !v.empty();
    return {};
}

// The comparisons ignore case, so "utf-8" and "Utf8" both choose UTF-8, and an empty ENCODING=
// chooses ASCII, the same as leaving the key out. Other text gets its own message rather than
// InvalidValue's.
std::string ApplyEncoding(TExportSettings& s, std::string_view, std::string_view v) {
    if (v.empty() || EqualsIgnoringCase(v, "ASCII") || EqualsIgnoringCase(v, "US-ASCII")) {
        s.Encoding = TOutputEncoding::Ascii;
    } else if (EqualsIgnoringCase(v, "UTF8") || EqualsIgnoringCase(v, "UTF-8")) {
        s.Encoding = TOutputEncoding::Utf8;
    } else {
        return "Error: Unknown ENCODING \"" + std::string(v) + "\": use UTF8 or ASCII";
    }
    return {};
}

// UNQUOTED is checked against the format later: CheckOutputSettings refuses NULLS for every format
// except csv once NullsUnquoted is set.
std::string ApplyNulls(TExportSettings& s, std::string_view key, std::string_view v) {
    if (v.empty() || EqualsIgnoringCase(v, "QUOTED")) {
        s.NullsUnquoted = false;
    } else if (EqualsIgnoringCase(v, "UNQUOTED")) {
        s.NullsUnquoted = true;
    } else {
        return InvalidValue(key, v, "expected QUOTED or UNQUOTED");
    }
    return {};
}

// FASTPATH: 1 (or empty), 0 or exact, kept as the ODBC kind's own setting.
std::string ApplyFastPath(TExportSettings& s, std::string_view key, std::string_view v) {
    // The value goes into the connection's kind settings as the fixed texts "1", "0" or "exact",
    // so "EXACT" or "Exact" is stored as "exact" and the reading side sees one spelling per
    // choice.
    if (v.empty() || v == "1") {
        SetKindSetting(s.ExportConnection, "FASTPATH", "1");
    } else if (v == "0") {
        SetKindSetting(s.ExportConnection, "FASTPATH", "0");
    } else if (EqualsIgnoringCase(v, "exact")) {
        SetKindSetting(s.ExportConnection, "FASTPATH", "exact");
    } else {
        return InvalidValue(key, v, "expected 1, 0 or exact");
    }
    return {};
}

// The canonical constant is stored, not the text the user typed. That lets CatalogRequestError
// compare s.List with ==, e.g. LIST=TABLES is stored as kListTables.
std::string ApplyList(TExportSettings& s, std::string_view key, std::string_view v) {
    for (std::string_view what :
         {kListTables, kListDatabases, kListServers, kListDataSources, kListDrivers, kListFieldCount}) {
        if (EqualsIgnoringCase(v, what)) {
            s.List = what;
            return {};
        }
    }
    return InvalidValue(key, v, "expected tables, databases, servers, datasources, drivers or fieldcount");
}

// Only "1" sets TestConnection. "0" and an empty value leave it as it was (false by default), and
// any other text is an error.
std::string ApplyTest(TExportSettings& s, std::string_view key, std::string_view v) {
    if (v == "1") {
        s.TestConnection = true;
    } else if (!v.empty() && v != "0") {
        return InvalidValue(key, v, "expected 1");
    }
    return {};
}

// Joins the name of every kind in SourceKinds() except dsNone with ", ", for the unknown-KIND
// message.
std::string KindNames() {
    std::string names;
    for (const TSourceKind& kind : SourceKinds()) {
        if (kind.Kind == dsNone) continue;
        if (!names.empty()) names += ", ";
        names += kind.Name;
    }
    return names;
}

// Errors from this converter go to a slot of their own in ParseExportArguments (kindError), so
// they are reported ahead of a missing table or a bad value. A kind is looked up by name or number
// through DataSourceTypeFromName.
std::string ApplyKind(TExportSettings& s, std::string_view, std::string_view v) {
    if (v.empty()) return {};  // an empty KIND reads as absent: ODBC
    const auto kind = DataSourceTypeFromName(v);
    if (!kind) return "Error: Unknown KIND \"" + std::string(v) + "\": use one of " + KindNames();
    s.ExportConnection.ConnectionType = *kind;
    return {};
}

// A non-empty statement switches the connection from table to statement reading. An empty SELECT=
// still clears SelectStatement but leaves IsTable at true, the default set in
// ParseExportArguments.
std::string ApplySelect(TExportSettings& s, std::string_view, std::string_view v) {
    s.ExportConnection.SelectStatement = v;
    if (!v.empty()) s.ExportConnection.IsTable = false;
    return {};
}

// Case is ignored, so "TRUE", "Yes" and "1" give true and "No" gives false. Anything else, "on" or
// "2" for instance, gives nullopt. Callers handle an empty value before they get here.
std::optional<bool> ParseBoolean(std::string_view v) {
    for (std::string_view yes : {"1", "true", "yes"})
        if (EqualsIgnoringCase(v, yes)) return true;
    for (std::string_view no : {"0", "false", "no"})
        if (EqualsIgnoringCase(v, no)) return false;
    return std::nullopt;
}

// from_chars must use the whole text: "12 " fails because it stops short of the end, and so do
// "+5" (from_chars takes no plus sign) and a value outside T's range, which reports
// result_out_of_range. For an unsigned T, "-1" fails too.
template <typename T>
std::optional<T> ParseInteger(std::string_view v) {
    T value{};
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (error != std::errc{} || end != v.data() + v.size()) return std::nullopt;
    return value;
}

// Gives the range of T for the error text, e.g. for std::int32_t "expected a whole number from
// -2147483648 to 2147483647".
template <typename T>
std::string IntegerRange() {
    return "expected a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
           std::to_string(std::numeric_limits<T>::max());
}

// An empty LOG= leaves ShowLog as it was. Otherwise the ParseBoolean words apply, e.g. LOG=yes
// turns the reader log lines on.
std::string ApplyLog(TExportSettings& s, std::string_view key, std::string_view v) {
    if (v.empty()) return {};
    const auto value = ParseBoolean(v);
    if (!value) return InvalidValue(key, v, "expected 1, 0, true, false, yes or no");
    s.ShowLog = *value;
    return {};
}

// Settings of the connection record, one converter per field type. An empty value
// leaves the setting at its default, as an absent key does.
template <auto Member>
std::string SetText(TExportSettings& s, std::string_view, std::string_view v) {
    // Member is a pointer to a TReaderConnection field, chosen per row in kKeys. The text, an
    // empty one included, is copied into that field as given.
    s.ExportConnection.*Member = v;
    return {};
}

template <auto Member>
std::string SetBoolean(TExportSettings& s, std::string_view key, std::string_view v) {
    // Empty leaves the field untouched; otherwise the value must be one of ParseBoolean's words.
    if (v.empty()) return {};
    const auto value = ParseBoolean(v);
    if (!value) return InvalidValue(key, v, "expected 1, 0, true, false, yes or no");
    s.ExportConnection.*Member = *value;
    return {};
}

template <auto Member>
std::string SetInteger(TExportSettings& s, std::string_view key, std::string_view v) {
    using T = std::remove_reference_t<decltype(s.ExportConnection.*Member)>;
    // T comes from the field's own type, so both the accepted range and the text of the error
    // follow the field: a std::int32_t field rejects "99999999999" with its 32-bit bounds.
    if (v.empty()) return {};
    const auto value = ParseInteger<T>(v);
    if (!value) return InvalidValue(key, v, IntegerRange<T>());
    s.ExportConnection.*Member = *value;
    return {};
}

// A setting one kind alone reads has no field of the connection: it is kept by its key's
// name among the connection's kind settings, where the kind's family takes it. The value
// is checked by its type here, so that a wrong one stops the run before anything is read;
// the family converts the text it finds. The key is a template argument so that each
// row has a converter of its own (rows with the same converter are names of one setting).
template <std::size_t N>
struct TKindKey {
    // Holds the literal with its terminating NUL (N counts it). View drops that NUL, e.g. "Email"
    // has N = 6 and a view of 5 characters.
    char Name[N];
    // NOLINTNEXTLINE(google-explicit-constructor): written as a string literal in the rows
    constexpr TKindKey(const char (&name)[N]) { std::copy_n(name, N, Name); }
    constexpr std::string_view View() const { return {Name, N - 1}; }
};

template <TKindKey Key>
std::string KindText(TExportSettings& s, std::string_view, std::string_view v) {
    // Stores the text as given under the key's name, for the kind's family to read.
    SetKindSetting(s.ExportConnection, Key.View(), std::string(v));
    return {};
}

template <TKindKey Key>
std::string KindBoolean(TExportSettings& s, std::string_view key, std::string_view v) {
    // The word is normalised to "1" or "0", so "yes" and "true" reach the family as the same
    // setting.
    if (v.empty()) return {};
    const auto value = ParseBoolean(v);
    if (!value) return InvalidValue(key, v, "expected 1, 0, true, false, yes or no");
    SetKindSetting(s.ExportConnection, Key.View(), *value ? "1" : "0");
    return {};
}

template <TKindKey Key, typename T>
std::string KindInteger(TExportSettings& s, std::string_view key, std::string_view v) {
    // The value is stored as the decimal text of the parsed number, so "007" is kept as "7". A
    // number outside T's range stops the run here, before anything is read.
    if (v.empty()) return {};
    const auto value = ParseInteger<T>(v);
    if (!value) return InvalidValue(key, v, IntegerRange<T>());
    SetKindSetting(s.ExportConnection, Key.View(), std::to_string(*value));
    return {};
}

// One accepted name of an enumeration and the numeric value it stands for; several names may share
// one value.
struct TEnumName {
    std::string_view Name;
    int Value;
};

// Aliases share a value (ASCII and Asci, Latin1 and ISO-8859-1). SetEnumeration also takes any
// number up to the largest Value in the list, so the list bounds the numeric form as well.
constexpr std::array<TEnumName, 16> kFileEncodings{{{"Auto", ftAuto},
                                                    {"Asci", ftAsci},
                                                    {"ASCII", ftAsci},
                                                    {"UTF8", ftUTF8},
                                                    {"UTF-8", ftUTF8},
                                                    {"UTF16LSB", ftUTF16LSB},
                                                    {"UTF16MSB", ftUTF16MSB},
                                                    {"UTF32LSB", ftUTF32LSB},
                                                    {"UTF32MSB", ftUTF32MSB},
                                                    {"ANSI", ftAsci},
                                                    {"Latin1", ftLatin1},
                                                    {"Latin-1", ftLatin1},
                                                    {"ISO-8859-1", ftLatin1},
                                                    {"Windows1252", ftWindows1252},
                                                    {"Windows-1252", ftWindows1252},
                                                    {"CP1252", ftWindows1252}}};
constexpr std::array<TEnumName, 2> kExcelVersions{{{"Excel", Excel}, {"Excel2007", Excel2007}}};
constexpr std::array<TEnumName, 2> kAccessVersions{{{"Access", Access}, {"Access2007", Access2007}}};
constexpr std::array<TEnumName, 3> kXmlTransformations{{{"None", xttNone}, {"XSLT", xttXSLT}, {"XQUERY", xttXQUERY}}};
constexpr std::array<TEnumName, 3> kOraConnectAs{
    {{"Normal", ocaNormal}, {"SYSDBA", ocaSYSDBA}, {"SYSOPER", ocaSYSOPER}}};

// An enumeration by one of its names (any case) or by its number.
template <auto Member, const auto& Names>
std::string SetEnumeration(TExportSettings& s, std::string_view key, std::string_view v) {
    using T = std::remove_reference_t<decltype(s.ExportConnection.*Member)>;
    // An empty value leaves the field at its default, as an absent key does.
    if (v.empty()) return {};
    // highest is only read after the loop has gone through every row; a match returns earlier and
    // never uses it. By then it is the largest Value of all the names.
    int highest = 0;
    for (const TEnumName& name : Names) {
        highest = std::max(highest, name.Value);
        if (EqualsIgnoringCase(v, name.Name)) {
            s.ExportConnection.*Member = static_cast<T>(name.Value);
            return {};
        }
    }
    // Every number from 0 to highest is taken, whether or not a row of the list carries that
    // number; negative numbers and text that is not a whole number fall through to the error.
    if (const auto number = ParseInteger<int>(v); number && *number >= 0 && *number <= highest) {
        s.ExportConnection.*Member = static_cast<T>(*number);
        return {};
    }
    // The message lists every name of the list, aliases included, each followed by ", ", and ends
    // with "or a number from 0 to <highest>".
    std::string expected = "expected one of ";
    for (const TEnumName& name : Names) {
        expected += name.Name;
        expected += ", ";
    }
    expected += "or a number from 0 to " + std::to_string(highest);
    return InvalidValue(key, v, expected);
}

// FileEncoding: a name or number of the list, or the name of any other single-byte code
// page iconv knows ("ISO-8859-15", "CP850"), checked here so that a wrong name stops
// the run before anything is read.
std::string ApplyFileEncoding(TExportSettings& s, std::string_view key, std::string_view v) {
    // The named list is tried first. Empty values and listed names or numbers end here; only a
    // value that fails there is looked up as a code page.
    std::string error = SetEnumeration<&TReaderConnection::FileEncoding, kFileEncodings>(s, key, v);
    if (error.empty()) return {};
    std::string reason;
    // When the code page lookup fails too, the list's error is extended with the reason FromName
    // gave, so the user sees both ways the value could have been written.
    if (TSingleByteCodePage::FromName(v, reason) == nullptr)
        return error + ", or the name of a single-byte code page (" + reason + ")";
    // A code page found this way is recorded as ftCodePage, with the name as given kept in
    // FileCodePage for the reader.
    s.ExportConnection.FileEncoding = ftCodePage;
    s.ExportConnection.FileCodePage = v;
    return {};
}

// "a,b,c": the names of the fields, in the order of the values in each line.
std::string ApplyFieldNames(TExportSettings& s, std::string_view key, std::string_view v) {
    // COLUMNS comes before FIELDNAMES in kKeys. Once COLUMNS has filled SourceFields and set
    // ColumnsGiven, FIELDNAMES is ignored without an error. An empty FIELDNAMES= is ignored as
    // well.
    if (s.ColumnsGiven || v.empty()) return {};
    TFieldMaps fields;
    std::size_t start = 0;
    while (true) {
        // Splits at each comma, e.g. "id,name" gives "id" then "name". "a,,b" and a trailing comma
        // in "a," give an empty name, and that is rejected.
        const std::size_t comma = v.find(',', start);
        const std::string_view name = v.substr(start, comma == std::string_view::npos ? v.npos : comma - start);
        if (name.empty()) return InvalidValue(key, v, "expected field names separated by \",\" (an empty name)");
        // Each field carries only its name; its position comes from the order of the names.
        fields.emplace_back().FieldName = name;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // The list is built locally and moved in only on success, so a rejected value leaves
    // SourceFields as it was.
    s.SourceFields = std::move(fields);
    return {};
}

// "name:start-end,...": fixed-width fields by their first and last character (1-based).
// Applied before FIELDNAMES, which it replaces.
std::string ApplyColumns(TExportSettings& s, std::string_view key, std::string_view v) {
    // For "id:1-5,name:6-30", id gets StartPos 1 and EndPos 5, and name gets 6 and 30. An empty
    // COLUMNS= changes nothing and leaves ColumnsGiven false.
    if (v.empty()) return {};
    const std::string_view expected = "expected name:start-end,... with 1 <= start <= end";
    TFieldMaps fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = v.find(',', start);
        const std::string_view column = v.substr(start, comma == std::string_view::npos ? v.npos : comma - start);
        // rfind takes the last colon and the dash is searched from there on, so a name may hold
        // colons and dashes: "a-b:c:1-3" gives the name "a-b:c" and the range 1 to 3.
        const std::size_t colon = column.rfind(':');
        const std::size_t dash = colon == std::string_view::npos ? colon : column.find('-', colon);
        // colon == 0 means an empty name; a missing colon or a missing dash after it means there
        // is no range.
        if (colon == 0 || colon == std::string_view::npos || dash == std::string_view::npos)
            return InvalidValue(key, v, expected);
        // An empty number ("x:-5") fails ParseInteger. A start of 0 ("x:0-3") or an end before its
        // start ("x:5-3") is refused by the check on the next line.
        const auto first = ParseInteger<std::int32_t>(column.substr(colon + 1, dash - colon - 1));
        const auto last = ParseInteger<std::int32_t>(column.substr(dash + 1));
        if (!first || !last || *first < 1 || *last < *first) return InvalidValue(key, v, expected);
        TFieldMap& field = fields.emplace_back();
        field.FieldName = column.substr(0, colon);
        field.StartPos = *first;
        field.EndPos = *last;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    s.SourceFields = std::move(fields);
    // Recording ColumnsGiven makes FIELDNAMES skip its value, and ApplyKindDefaults uses it to
    // make Text sources fixed-width (Delimited false) unless Delimited is given.
    s.ColumnsGiven = true;
    return {};
}

// One of a list of words (any case): its index, or the error naming the key.
template <std::size_t N>
std::string Choose(std::string_view key, std::string_view v, const std::array<std::string_view, N>& words,
                   std::string_view expected, std::size_t& chosen) {
    // Case is ignored. chosen is written only on a match; on failure the caller's value stays and
    // the error is returned.
    for (std::size_t i = 0; i < N; ++i) {
        if (EqualsIgnoringCase(v, words[i])) {
            chosen = i;
            return {};
        }
    }
    return InvalidValue(key, v, expected);
}

// Index to format: 0 csv, 1 tsv, 4 parquet; 2 (jsonl) and 3 (ndjson) both become JsonLines. Format
// is left alone when the word is unknown.
std::string ApplyFormat(TExportSettings& s, std::string_view key, std::string_view v) {
    std::size_t i = 0;
    std::string error =
        Choose<5>(key, v, {"csv", "tsv", "jsonl", "ndjson", "parquet"}, "expected csv, tsv, jsonl or parquet", i);
    if (error.empty())
        s.Output.Format = i == 0   ? TOutputFormat::Csv
                          : i == 1 ? TOutputFormat::Tsv
                          : i == 4 ? TOutputFormat::Parquet
                                   : TOutputFormat::JsonLines;
    return error;
}

std::string ApplySeparator(TExportSettings& s, std::string_view key, std::string_view v) {
    // A tab can be given as the word TAB in any case, as the two characters backslash and t, or as
    // an actual tab character.
    if (EqualsIgnoringCase(v, "TAB") || v == "\\t" || v == "\t") {
        s.Output.Delimiter = '\t';
        return {};
    }
    // c stays 0 for an empty value or for more than one byte; together with a NUL byte, those fail
    // the next check.
    const auto c = v.size() == 1 ? static_cast<unsigned char>(v[0]) : 0;
    // Only single ASCII bytes other than CR and LF pass, e.g. ";" or "|". A byte of 0x80 or more
    // is refused, and so is the first byte of a multi-byte UTF-8 character, since that value has
    // more than one byte.
    if (c == 0 || c >= 0x80 || c == '\r' || c == '\n')
        return InvalidValue(key, v, "expected one character (ASCII, not a line break) or TAB");
    // The quote would make fields ambiguous. CheckOutputSettings later refuses SEPARATOR for every
    // format but csv.
    if (c == '"') return InvalidValue(key, v, "the delimiter cannot be the quote (\")");
    s.Output.Delimiter = static_cast<char>(c);
    return {};
}

std::string ApplyQuoting(TExportSettings& s, std::string_view key, std::string_view v) {
    std::size_t i = 0;
    std::string error = Choose<3>(key, v, {"all", "minimal", "nonnumeric"}, "expected all, minimal or nonnumeric", i);
    // Index 0 all, 1 minimal, 2 nonnumeric.
    if (error.empty()) s.Output.Quoting = i == 0 ? TQuoting::All : i == 1 ? TQuoting::Minimal : TQuoting::NonNumeric;
    return error;
}

std::string ApplyLineEnd(TExportSettings& s, std::string_view key, std::string_view v) {
    std::size_t i = 0;
    std::string error = Choose<2>(key, v, {"crlf", "lf"}, "expected crlf or lf", i);
    // crlf sets CrLf, lf clears it. Without LINEEND, tsv switches to lf in CheckOutputSettings.
    if (error.empty()) s.Output.CrLf = i == 0;
    return error;
}

// HEADER turns WriteFieldNames on by itself, so HEADER=plain writes a header line without FIELDS.
// PlainHeader is true for plain and false for bracketed.
std::string ApplyHeader(TExportSettings& s, std::string_view key, std::string_view v) {
    std::size_t i = 0;
    std::string error = Choose<2>(key, v, {"plain", "bracketed"}, "expected plain or bracketed", i);
    if (!error.empty()) return error;
    s.Output.PlainHeader = i == 0;
    s.WriteFieldNames = true;
    return {};
}

std::string ApplyNullText(TExportSettings& s, std::string_view, std::string_view v) {
    // NullTextGiven is set even for an empty value, so NULLTEXT= keeps the empty text for tsv
    // instead of the \N that CheckOutputSettings would otherwise put in.
    s.Output.NullTextGiven = true;
    s.Output.NullText = v;
    return {};
}

std::string ApplyByteOrderMark(TExportSettings& s, std::string_view key, std::string_view v) {
    if (v.empty()) return {};
    const auto value = ParseBoolean(v);
    if (!value) return InvalidValue(key, v, "expected 1, 0, true, false, yes or no");
    // An empty BOM= leaves the setting as it was; the BOM row lists its default as 0.
    s.Output.ByteOrderMark = *value;
    return {};
}

std::string ApplyCompression(TExportSettings& s, std::string_view key, std::string_view v) {
    std::size_t i = 0;
    std::string error = Choose<6>(key, v, {"none", "gzip", "gz", "zstd", "zst", "snappy"},
                                  "expected gzip, zstd, snappy (Parquet only) or none", i);
    // Index to compression: 0 none, 1 and 2 gzip, 3 and 4 zstd, 5 snappy. Whether it fits the
    // format and FILE's name is checked in CheckOutputSettings.
    if (error.empty())
        s.Output.Compression = i == 0   ? TCompression::None
                               : i <= 2 ? TCompression::Gzip
                               : i <= 4 ? TCompression::Zstd
                                        : TCompression::Snappy;
    return error;
}

// ROWGROUP=<rows> or <n>MB.
std::string ApplyRowGroup(TExportSettings& s, std::string_view key, std::string_view v) {
    constexpr std::uint64_t kMaxRows = 1'000'000'000;
    constexpr std::uint64_t kMaxMegabytes = 2048;
    std::string_view number = v;
    bool megabytes = false;
    // The suffix is cut only when text remains before it, so "MB" alone is not cut and then fails
    // to parse. Case is ignored, so "64mb" and "64M" both mean 64 megabytes.
    for (std::string_view unit : {"MB", "M"}) {
        if (number.size() > unit.size() && EqualsIgnoringCase(number.substr(number.size() - unit.size()), unit)) {
            number.remove_suffix(unit.size());
            megabytes = true;
            break;
        }
    }
    while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
    const auto n = ParseInteger<std::uint64_t>(number);
    // The upper limit follows the unit: "4096MB" is refused (over 2048 megabytes), while "4096" is
    // accepted as 4096 rows. Zero is refused in both forms.
    if (!n || *n == 0 || *n > (megabytes ? kMaxMegabytes : kMaxRows))
        return InvalidValue(key, v, "expected rows per row group (1 to 1000000000) or megabytes (1MB to 2048MB)");
    if (megabytes) {
        // "64MB" gives 64 << 20 = 67108864 bytes. RowGroupRows 0 then leaves only the byte size in
        // force.
        s.Output.RowGroupBytes = *n << 20;
        s.Output.RowGroupRows = 0;
    } else {
        s.Output.RowGroupRows = *n;
        // A row count gets the largest byte size as well, 2048 << 20 = 2147483648, which fits
        // easily in the 64-bit field.
        s.Output.RowGroupBytes = kMaxMegabytes << 20;
    }
    return {};
}

std::string ApplyCompressionLevel(TExportSettings& s, std::string_view key, std::string_view v) {
    if (v.empty()) return {};
    const auto level = ParseInteger<int>(v);
    // 1 to 22 is zstd's range. CheckOutputSettings narrows it to 1 to 9 for gzip and refuses a
    // level with no compression; 0 is left meaning "not given".
    if (!level || *level < 1 || *level > 22) return InvalidValue(key, v, "expected a whole number from 1 to 22");
    s.Output.CompressionLevel = *level;
    return {};
}

std::string ApplyParts(TExportSettings& s, std::string_view key, std::string_view v) {
    if (v.empty()) return {};
    // The upper bound is kMaxParts, which the message also shows. An empty PARTS= leaves Count
    // unchanged.
    const auto parts = ParseInteger<int>(v);
    if (!parts || *parts < 1 || *parts > kMaxParts)
        return InvalidValue(key, v,
                            "expected a whole number of parts from 1 to " + std::to_string(kMaxParts) +
                                " (each part is a connection to the database of its own)");
    s.Parts.Count = *parts;
    return {};
}

// Splits PARTITIONS at "|". A "|" inside a quoted literal or name ('a|b', "x|y") is part
// of the predicate, and so is "||" (SQL's concatenation: an empty predicate between two
// bars would mean nothing).
std::string ApplyPartitions(TExportSettings& s, std::string_view key, std::string_view v) {
    // Starts with one empty predicate, so a value without "|" gives one predicate, and an empty
    // value gives one empty predicate, which the check below refuses.
    std::vector<std::string> predicates(1);
    char quote = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (quote != 0) {
            // Inside a quote only the same quote character ends it, so a bar inside is kept as
            // text. A doubled quote inside a literal ('it''s') closes and at once reopens it,
            // which leaves the state right.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '|' && i + 1 < v.size() && v[i + 1] == '|') {
            predicates.back() += "||";
            ++i;
            continue;
        } else if (c == '|') {
            // A single bar outside quotes starts the next predicate and is not copied. For
            // example, "id < 100 | id >= 100" gives "id < 100 " and " id >= 100".
            predicates.emplace_back();
            continue;
        }
        predicates.back() += c;
    }
    for (std::size_t i = 0; i < predicates.size(); ++i) {
        // Blanks and control characters do not count as a predicate. "a|" fails with "number 2 of
        // 2", and "|a" fails with "number 1 of 2".
        if (TrimBlanksAndControls(predicates[i]).empty())
            return "Error: " + std::string(key) + " has an empty predicate (number " + std::to_string(i + 1) + " of " +
                   std::to_string(predicates.size()) + "): give one SQL condition per part, separated by \"|\"";
    }
    // The count is checked only after every predicate has passed the empty check, so an empty one
    // is reported before too many.
    if (predicates.size() > static_cast<std::size_t>(kMaxParts))
        return "Error: " + std::string(key) + " has " + std::to_string(predicates.size()) + " predicates: at most " +
               std::to_string(kMaxParts) + " parts";
    s.Parts.Partitions = std::move(predicates);
    return {};
}

// The column name is stored as given; an empty SPLITBY= leaves it empty.
std::string ApplySplitBy(TExportSettings& s, std::string_view, std::string_view v) {
    s.Parts.SplitBy = v;
    return {};
}

std::string ApplySnapshot(TExportSettings& s, std::string_view key, std::string_view v) {
    if (v.empty()) return {};
    // "none" (in any case) is the only word accepted; empty keeps the default shared snapshot.
    if (EqualsIgnoringCase(v, "none")) {
        s.Parts.Snapshot = false;
        return {};
    }
    return InvalidValue(key, v, "expected none (the parts need not share one snapshot)");
}

using C = TReaderConnection;

// Which kinds read a setting. A kind's row says how it reads (its shape, whether it goes
// through the ODBC driver manager); the rest is which source family reads the field.
bool In(TDataSourceType kind, std::initializer_list<TDataSourceType> kinds) {
    // True when kind appears in the list. The predicates below use it to say which kinds read a
    // key's setting, and the table pairs each key with one of them.
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}
bool EveryKind(TDataSourceType) {
    return true;
}
// The predicate of rows that no kind reads: the key is accepted and converted, but no kind is
// listed as reading it.
bool NoKind(TDataSourceType) {
    return false;
}
// The kinds the ODBC source reads: those that go through the driver manager.
bool OdbcKinds(TDataSourceType k) {
    // Taken from the kind's table row, so a kind that goes through the driver manager reads every
    // ODBC setting without being listed here.
    return SourceKind(k).NeedsOdbc;
}
bool ServerClients(TDataSourceType k) {
    return In(k, {dsPostgreSQL, dsMySql});
}
// The kinds read through a client library of their own; ServerClients is the subset that talks to
// a server over the network.
bool NativeClients(TDataSourceType k) {
    return In(k, {dsPostgreSQL, dsMySql, dsSqLite, dsInterbase, dsSqlServerCE});
}
bool WebServices(TDataSourceType k) {
    return In(k, {dsSalesForce, dsBrightPearl, dsGoogleSpreadsheet});
}
bool MailKinds(TDataSourceType k) {
    return In(k, {dsEmail, dsImap});
}
bool TableKinds(TDataSourceType k) {
    // The Tables and FileTables shapes take TABLE. Google spreadsheets are added by name although
    // their shape is different.
    const TSourceShape shape = SourceKind(k).Shape;
    // A Google spreadsheet is one stream, but TABLE names which spreadsheet it is.
    return shape == TSourceShape::Tables || shape == TSourceShape::FileTables || k == dsGoogleSpreadsheet;
}
bool FileLoopKinds(TDataSourceType k) {
    return SourceKind(k).IsFileKind() || SourceKind(k).Shape == TSourceShape::Directory;
}
// The kinds COUNT applies to. PartKinds returns the same set, so a kind whose records can be
// counted can also be read in parts.
bool CountingKinds(TDataSourceType k) {
    return OdbcKinds(k) || NativeClients(k) || k == dsJDBC;
}
// The kinds whose tables a read can take in parts: those read through the one
// table-read plan, which reads the rows of a predicate.
bool PartKinds(TDataSourceType k) {
    return CountingKinds(k);
}
bool StatementKinds(TDataSourceType k) {
    return OdbcKinds(k) || NativeClients(k) || In(k, {dsJDBC, dsSalesForce});
}
// Each predicate below is built from the groups above plus single kinds; adding a kind to a group
// such as MailKinds changes every key that uses it.
bool ServerKinds(TDataSourceType k) {
    return OdbcKinds(k) || ServerClients(k) || MailKinds(k) || In(k, {dsJDBC, dsEventLog, dsBrightPearl, dsSocket});
}
bool LoginKinds(TDataSourceType k) {
    return OdbcKinds(k) || ServerClients(k) || MailKinds(k) || WebServices(k) || In(k, {dsJDBC, dsInterbase});
}
bool SourceFileKinds(TDataSourceType k) {
    return FileLoopKinds(k) || In(k, {dsRSS, dsGoogleSpreadsheet, dsSqLite, dsInterbase, dsSqlServerCE});
}
bool DataBaseKinds(TDataSourceType k) {
    return OdbcKinds(k) || NativeClients(k) || In(k, {dsEventLog, dsBrightPearl, dsImap});
}
bool TextKinds(TDataSourceType k) {
    return In(k, {dsText, dsGoogleSpreadsheet});
}
bool TextOnly(TDataSourceType k) {
    return k == dsText;
}
bool SheetKinds(TDataSourceType k) {
    return In(k, {dsText, dsExcel, dsGoogleSpreadsheet});
}
bool HeaderKinds(TDataSourceType k) {
    return In(k, {dsText, dsExcel, dsGoogleSpreadsheet});
}
bool FooterKinds(TDataSourceType k) {
    return In(k, {dsText, dsExcel});
}
bool XmlOnly(TDataSourceType k) {
    return k == dsXML;
}
bool DirectoryKinds(TDataSourceType k) {
    return In(k, {dsFileSystem, dsEventLog, dsDbf});
}
bool PortKinds(TDataSourceType k) {
    return ServerClients(k) || MailKinds(k) || k == dsSocket;
}
bool TlsKinds(TDataSourceType k) {
    return ServerClients(k) || MailKinds(k);
}
bool NetworkKinds(TDataSourceType k) {
    return ServerClients(k) || MailKinds(k) || WebServices(k) || In(k, {dsRSS, dsSocket});
}
bool TimeOutKinds(TDataSourceType k) {
    return NetworkKinds(k) || OdbcKinds(k) || k == dsJDBC;
}
bool CaCertKinds(TDataSourceType k) {
    return ServerClients(k) || MailKinds(k) || WebServices(k) || k == dsRSS;
}
bool BulkFetchKinds(TDataSourceType k) {
    return OdbcKinds(k) || k == dsPostgreSQL;
}
bool AllTablesKinds(TDataSourceType k) {
    return TableKinds(k) || MailKinds(k);
}
bool UnicodeKinds(TDataSourceType k) {
    return In(k, {dsPostgreSQL, dsMySql, dsSqLite, dsInterbase});
}
bool MySqlOnly(TDataSourceType k) {
    return k == dsMySql;
}
bool OracleOnly(TDataSourceType k) {
    return k == dsOracle;
}
bool GoogleOnly(TDataSourceType k) {
    return k == dsGoogleSpreadsheet;
}
bool SalesForceOnly(TDataSourceType k) {
    return k == dsSalesForce;
}
bool BrightPearlOnly(TDataSourceType k) {
    return k == dsBrightPearl;
}
bool OdbcOnly(TDataSourceType k) {
    return k == dsODBC;
}
bool SocketOnly(TDataSourceType k) {
    return k == dsSocket;
}

// The one table of keys. The program's own keys come first (in the order they have
// always been looked up), then every setting of the connection by its field's name, and
// the settings one kind alone reads (KindText, KindBoolean, KindInteger), which travel
// in the connection's kind settings and need no field of their own.
// A row whose Apply is the same as an earlier row's is another name for that key.
// Columns: name, meaning, how the value is stored, which kinds read it, the default.
constexpr auto kKeys = std::to_array<TArgumentKey>({
    {"TABLE",
     "table to export, or several separated by \";\"; pasted as given after \"select * from\"; @file reads the "
     "tables from a file, one per line",
     ApplyTable, TableKinds},
    {"DSN", "ODBC data source name, or a connection string; server of the database and network kinds", ApplyDsn,
     ServerKinds},
    {"USER", "user name for the data source", ApplyUser, LoginKinds},
    {"PASSWORD", "password for the data source; ? asks for it on the terminal (nothing shown)", ApplyPassword,
     LoginKinds, "$QUILLON_PASSWORD", true},
    {"PASSWORDFILE", "file whose first line is the password; only its owner may read it (chmod 600)", ApplyPasswordFile,
     LoginKinds},
    {"FILE",
     "output file; written to a temporary file beside it that replaces it only when the export succeeded "
     "(otherwise FILE stays as it was and the complete records are kept as FILE.partial); locked while "
     "written; never a file the export reads; \"-\" writes to standard output",
     ApplyFile, EveryKind},
    {"FIELDS", "any non-empty value writes a first line of field names", ApplyFields, EveryKind, "no header"},
    {"ENCODING", "UTF8 writes UTF-8; ASCII writes \"?\" for other characters", ApplyEncoding, EveryKind, "ASCII"},
    {"KIND", "source kind (quillon help lists them; quillon help KIND lists a kind's settings)", ApplyKind, EveryKind,
     "ODBC"},
    {"SELECT", "statement to read instead of a table; run as it is; @file reads it from a file", ApplySelect,
     StatementKinds},
    {"COLUMNS", "fixed-width text fields: name:start-end,... (1-based characters)", ApplyColumns, TextOnly},
    {"FIELDNAMES", "delimited text or sheet fields: name,name,... in the order of the values (columns)",
     ApplyFieldNames, SheetKinds, "F1, F2, ..."},
    {"LOG", "1 shows every reader log line (Information too) on standard error", ApplyLog, EveryKind, "0"},
    {"NULLS", "UNQUOTED writes NULL as an empty field (,,) and the empty string as \"\"; QUOTED writes both as \"\"",
     ApplyNulls, EveryKind, "QUOTED"},
    {"FORMAT",
     "csv, tsv (tab-separated, PostgreSQL text escapes, NULL as \\N), jsonl (one JSON object per record) or "
     "parquet (typed columns; a FILE ending in .parquet chooses it)",
     ApplyFormat, EveryKind, "csv"},
    {"SEPARATOR", "csv delimiter: one character or TAB", ApplySeparator, EveryKind, ","},
    {"QUOTING", "csv quoting: all, minimal (only values that need it) or nonnumeric (all but numbers)", ApplyQuoting,
     EveryKind, "all"},
    {"LINEEND", "csv and tsv line end: crlf or lf", ApplyLineEnd, EveryKind, "crlf (csv), lf (tsv)"},
    {"HEADER", "writes a header line: plain (the source's own column names) or bracketed ([NAME])", ApplyHeader,
     EveryKind, "no header"},
    {"NULLTEXT", "csv and tsv: the text written for NULL, without quotes (\\N, NULL, ...)", ApplyNullText, EveryKind,
     "csv: \"\", tsv: \\N"},
    {"BOM", "1 starts a csv or tsv file with the UTF-8 byte-order mark (for spreadsheets)", ApplyByteOrderMark,
     EveryKind, "0"},
    {"COMPRESSION", "gzip, zstd or none; a FILE ending in .gz or .zst chooses it; Parquet pages: zstd, snappy or none",
     ApplyCompression, EveryKind, "by FILE's name, else none; Parquet: zstd"},
    {"ROWGROUP", "Parquet: rows per row group, or its size as 64MB", ApplyRowGroup, EveryKind, "128MB"},
    {"COMPRESSIONLEVEL", "gzip 1 (fastest) to 9 (smallest); zstd 1 to 22", ApplyCompressionLevel, EveryKind,
     "gzip 1, zstd 3"},
    {"COUNT",
     "0 skips the count of the records that runs beside the read (the progress then shows no total, percentage or "
     "time left); estimate takes it from the database's statistics (PostgreSQL, MySql, SqLite, and these through ODBC)",
     ApplyCount, CountingKinds, "1"},
    {"LIST",
     "instead of an export, one entry per line on standard output: tables, databases, servers (KIND ODBC, Oracle "
     "or SqlServer), datasources, drivers or fieldcount; no FILE",
     ApplyList, EveryKind},
    {"PARTS",
     "reads the table in this many parts side by side, each on a connection of its own, written in the order of "
     "their ranges: the file holds the lines one part would give; FILE with {part} writes one file per part",
     ApplyParts, PartKinds, "1"},
    {"PARTITIONS",
     "pred1|pred2|...: one SQL condition per part, in the order the parts are written (together they should take "
     "every row once); a SELECT is read in parts only by these",
     ApplyPartitions, PartKinds},
    {"SPLITBY", "the integer or date/time column the parts are split on", ApplySplitBy, PartKinds,
     "the primary key, or the table's pages"},
    {"SNAPSHOT", "none: the parts need not read one snapshot of the table (no lock is taken for it)", ApplySnapshot,
     PartKinds, "one snapshot where the database can share it"},
    {"FASTPATH",
     "1: a data source of the PostgreSQL (psqlODBC), SQLite (sqliteodbc) or MariaDB driver is read through the "
     "native client when all its attributes allow it, with the driver's texts; exact: the same, with the database's "
     "own texts where the driver rewrites them (PostgreSQL's infinite dates); 0: always through ODBC",
     ApplyFastPath, OdbcOnly, "1"},
    {"TEST", "1: only connect to the source and say \"Connection OK\"; no FILE", ApplyTest, EveryKind},
    {"Server", "same as DSN", ApplyDsn, ServerKinds},
    {"UserName", "same as USER", ApplyUser, LoginKinds},
    {"SelectStatement", "same as SELECT", ApplySelect, StatementKinds},
    {"Tables", "tables to read, when more than the one TABLE", SetText<&C::Tables>, TableKinds},
    {"SourceFile", "source file; its name may hold the wildcards * and ?", SetText<&C::SourceFile>, SourceFileKinds},
    {"Directory", "folder listed by FileSystem; journal folder of EventLog", SetText<&C::Directory>, DirectoryKinds},
    {"FilesMask", "file mask used when UseFilesMask is set", SetText<&C::FilesMask>, FileLoopKinds},
    {"UseFilesMask", "Boolean: use FilesMask to find the files", SetBoolean<&C::UseFilesMask>, FileLoopKinds, "0"},
    {"SearchInSubdirectories", "Boolean: search subfolders too", SetBoolean<&C::SearchInSubdirectories>, FileLoopKinds,
     "0"},
    {"FileEncoding",
     "text file encoding: Auto (UTF-8, else Windows-1252), UTF8, UTF16LSB, UTF16MSB, UTF32LSB, UTF32MSB, Latin1, "
     "Windows1252, or a single-byte code page by its iconv name (ISO-8859-15, CP850, ...)",
     ApplyFileEncoding, TextKinds, "Auto"},
    {"Delimited", "Boolean: text values are delimited", SetBoolean<&C::Delimited>, TextKinds, "1 unless COLUMNS"},
    {"Delimiter", "text delimiter; TAB and other names are understood", SetText<&C::Delimiter>, TextKinds, ","},
    {"Quote", "text quote character; Quote= reads no quotes", SetText<&C::Quote>, TextOnly, "\""},
    {"LineTerminator", "text line terminator", SetText<&C::LineTerminator>, TextKinds, "CR LF, LF or CR"},
    {"HeaderLines", "number of lines skipped at the start of each text file or sheet", SetInteger<&C::HeaderLines>,
     HeaderKinds, "0"},
    {"FooterLines", "number of lines skipped at the end of each text file or sheet", SetInteger<&C::FooterLines>,
     FooterKinds, "0"},
    {"NoOfRecordsToRead", "read only this many records of each source", SetInteger<&C::NoOfRecordsToRead>, EveryKind,
     "every record"},
    {"ReadAllData", "Boolean: read every record", SetBoolean<&C::ReadAllData>, EveryKind,
     "1, 0 when NoOfRecordsToRead is given"},
    {"UseTablesMask", "Boolean: read the tables matching TablesMask", SetBoolean<&C::UseTablesMask>, TableKinds, "0"},
    {"TablesMask", "table name mask", SetText<&C::TablesMask>, TableKinds},
    {"ReadAllTables", "Boolean: read every table (mailbox folder)", SetBoolean<&C::ReadAllTables>, AllTablesKinds, "0"},
    {"NoOfTablesToRead", "read at most this many tables (0: no limit)", SetInteger<&C::NoOfTablesToRead>,
     AllTablesKinds, "0"},
    {"ShowSystemTables", "Boolean: include system tables", SetBoolean<&C::ShowSystemTables>, OdbcKinds, "0"},
    {"DisableBulkFetch", "Boolean: fetch one row at a time", SetBoolean<&C::DisableBulkFetch>, BulkFetchKinds, "0"},
    {"CrossTable", "Boolean: read the source as a cross table", SetBoolean<&C::CrossTable>, NoKind},
    {"FirstField", "first field of a cross table", SetInteger<&C::FirstField>, NoKind},
    {"OdbcDsnName", "ODBC data source name of a database kind", SetText<&C::OdbcDsnName>, NoKind},
    {"DataBase", "database name; log (System, Security, a unit) of EventLog; mailbox of Imap (default INBOX)",
     SetText<&C::DataBase>, DataBaseKinds},
    {"Port", "server port (0: the protocol's default; Socket: 0 lets the system choose)", SetInteger<&C::Port>,
     PortKinds, "0"},
    {"TLS",
     "TLS: 1 STARTTLS when offered (else unencrypted, with a warning), 2 TLS from the first byte, 3 STARTTLS required, "
     "0 none",
     SetInteger<&C::TLS>, TlsKinds, "0"},
    {"TimeOut", "seconds to connect and the longest silence of the server (databases: 15 to connect, reads unbounded)",
     SetInteger<&C::TimeOut>, TimeOutKinds, "30"},
    {"SQL_SEPARATOR", "separator of SQL statements", SetText<&C::SQL_SEPARATOR>, NoKind},
    {"SqlBefore", "statements run before the read", SetText<&C::SqlBefore>, NoKind},
    {"SqlAfter", "statements run after the read", SetText<&C::SqlAfter>, NoKind},
    {"Description", "name of the source in log lines", SetText<&C::Description>, EveryKind},
    {"Blocks", "number of blocks", SetInteger<&C::Blocks>, NoKind},
    {"BlockLength", "length of a block", SetInteger<&C::BlockLength>, NoKind},
    {"RejectedFile", "file for rejected records", SetText<&C::RejectedFile>, NoKind},
    {"RDelimiter", "delimiter of the rejected-records file", SetText<&C::RDelimiter>, NoKind},
    {"RQuote", "quote of the rejected-records file", SetText<&C::RQuote>, NoKind},
    {"ExcelVersion", "Excel or Excel2007", SetEnumeration<&C::ExcelVersion, kExcelVersions>, NoKind},
    {"AccessVersion", "Access or Access2007", SetEnumeration<&C::AccessVersion, kAccessVersions>, NoKind},
    {"XMLTableTag", "XML element that holds the records", SetText<&C::XMLTableTag>, XmlOnly},
    {"XMLRecordTag", "XML element of one record", SetText<&C::XMLRecordTag>, XmlOnly},
    {"XMLTransformationType", "None, XSLT or XQUERY", SetEnumeration<&C::XMLTransformationType, kXmlTransformations>,
     XmlOnly, "None, XSLT with XSLTFILE"},
    {"XMLTransformation", "the XSLT style sheet's text, applied to each XML file", SetText<&C::XMLTransformation>,
     XmlOnly},
    {"XSLTFILE", "XSLT style sheet file applied to each XML file before it is read", SetText<&C::XSLTFile>, XmlOnly},
    {"SSLCACert", "CA certificate file trusted instead of the system's", SetText<&C::SSLCACert>, CaCertKinds,
     "the system's"},
    {"SSLCert", "client certificate file", SetText<&C::SSLCert>, ServerClients},
    {"SSLKey", "client key file", SetText<&C::SSLKey>, ServerClients},
    {"LoginRequired", "Boolean: the server needs a login", SetBoolean<&C::LoginRequired>, NoKind},
    {"Passive", "Boolean: passive mode", SetBoolean<&C::Passive>, NoKind},
    {"UseHostCommand", "Boolean: use the host command", SetBoolean<&C::UseHostCommand>, NoKind},
    {"AutoLogin", "Boolean: log in automatically", SetBoolean<&C::AutoLogin>, NoKind},
    {"UseUnicode", "Boolean: use Unicode", SetBoolean<&C::UseUnicode>, UnicodeKinds, "0"},
    {"Compress", "Boolean: compress the protocol", KindBoolean<"Compress">, MySqlOnly, "0"},
    {"FirstRecord", "first record to read", SetInteger<&C::FirstRecord>, NoKind},
    {"LastRecord", "last record to read", SetInteger<&C::LastRecord>, NoKind},
    {"FirstRecordFile", "first record of each file", SetInteger<&C::FirstRecordFile>, NoKind},
    {"LastRecordFile", "last record of each file", SetInteger<&C::LastRecordFile>, NoKind},
    {"OraConnectAs", "Normal, SYSDBA or SYSOPER", SetEnumeration<&C::OraConnectAs, kOraConnectAs>, OracleOnly,
     "Normal"},
    {"GoogleSpreadSheetNo", "sheet number of a Google spreadsheet", KindInteger<"GoogleSpreadSheetNo", std::int32_t>,
     GoogleOnly, "0"},
    {"Client_id", "client id of the web service", SetText<&C::Client_id>, SalesForceOnly},
    {"Client_Secret", "client secret of the web service", SetText<&C::Client_Secret>, SalesForceOnly, {}, true},
    {"Security_Token", "security token of the web service", SetText<&C::Security_Token>, SalesForceOnly, {}, true},
    {"Email", "e-mail address of the account", KindText<"Email">, BrightPearlOnly},
    {"SearchString", "search text", KindText<"SearchString">, BrightPearlOnly},
    {"ResponseFile", "file whose content is sent back after each line", SetText<&C::ResponseFile>, SocketOnly},
});

// Which key a kind requires comes from its table row (Required), so each kind is checked for one
// missing setting at most, plus the table for Server and DataBase kinds. needsTable is false for
// LIST and TEST, which need no table.
std::string MissingKeyError(const TCommandItems& items, const TExportSettings& s, bool needsTable = true) {
    const TReaderConnection& c = s.ExportConnection;
    const TDataSourceType kind = c.ConnectionType;
    switch (SourceKind(kind).Required) {
        case TSourceSetting::Directory:
            if (c.Directory.empty()) return "Error: Source Directory is missing";
            break;
        case TSourceSetting::SourceFile:
            if (c.SourceFile.empty()) return "Error: Source File Name is missing";
            break;
        case TSourceSetting::Server:
            // ODBC gets a message that names the DSN; the other server kinds get a general one.
            if (c.Server.empty())
                return kind == dsODBC ? "Error: Odbc DSN Name is missing" : "Error: Data Source Name is missing";
            // A table mask names the tables as well as TABLE does.
            if (needsTable && c.Tables.empty() && c.SelectStatement.empty() &&
                !(c.UseTablesMask && !c.TablesMask.empty()))
                return "Error: Source Table Name is missing";
            break;
        case TSourceSetting::DataBase:
            if (c.DataBase.empty()) return "Error: Database file is missing (DataBase)";
            if (needsTable && c.Tables.empty() && c.SelectStatement.empty() &&
                !(c.UseTablesMask && !c.TablesMask.empty()))
                return "Error: Source Table Name is missing";
            break;
        case TSourceSetting::Host:
            if (c.Server.empty()) return "Error: Server Name is missing";
            break;
        case TSourceSetting::Port:
            // Looks at whether Port appears in the argument, not at its value, because 0 is a
            // valid port here: the protocol's default, or for Socket a port the system chooses.
            if (!items.Find("Port")) return "Error: Port is missing";
            break;
        case TSourceSetting::None:
            break;
    }
    return {};
}

// Defaults that depend on the kind, for keys the argument does not give.
void ApplyKindDefaults(const TCommandItems& items, TExportSettings& s) {
    // Runs after every converter, so these defaults see the final values. NoOfRecordsToRead=100
    // without ReadAllData turns ReadAllData off, and XSLTFILE without XMLTransformationType
    // chooses XSLT.
    TReaderConnection& c = s.ExportConnection;
    if (!items.Find("ReadAllData") && c.NoOfRecordsToRead > 0) c.ReadAllData = false;
    if (!c.XSLTFile.empty() && !items.Find("XMLTransformationType")) c.XMLTransformationType = xttXSLT;
    if (c.ConnectionType != dsText) return;
    // A Text source is delimited unless COLUMNS was given, when Delimited is not set explicitly.
    if (!items.Find("Delimited")) c.Delimited = !s.ColumnsGiven;
    if (c.Delimited) {
        // An empty Delimiter, whether left out or given as "Delimiter=", becomes a comma for
        // delimited text.
        if (c.Delimiter.empty()) c.Delimiter = ",";
        // Only an absent Quote key gets the double quote, so "Quote=" keeps the empty quote and no
        // quotes are read.
        if (!items.Find("Quote")) c.Quote = "\"";
    }
}

// Case is ignored, so "OUT.PARQUET" ends with ".parquet" and "data.GZ" with ".gz".
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && EqualsIgnoringCase(text.substr(text.size() - end.size()), end);
}

// The output settings that only make sense together: each given setting must apply to
// the format, and a compression must agree with FILE's name.
std::string CheckOutputSettings(const TCommandItems& items, TExportSettings& s) {
    TOutputSettings& o = s.Output;
    // Without FORMAT, a FILE ending in .parquet chooses Parquet; the checks below then apply to
    // Parquet.
    if (!items.Find("FORMAT") && EndsWith(s.TargetFileName, ".parquet")) o.Format = TOutputFormat::Parquet;
    const char* format = o.Format == TOutputFormat::Csv       ? "csv"
                         : o.Format == TOutputFormat::Tsv     ? "tsv"
                         : o.Format == TOutputFormat::Parquet ? "parquet"
                                                              : "jsonl";
    auto notFor = [&](std::string_view key) {
        return "Error: " + std::string(key) + " does not apply to FORMAT=" + format;
    };
    // SEPARATOR, QUOTING and NULLS=UNQUOTED are csv settings. Another format refuses them when
    // they are given, rather than ignoring them.
    if (o.Format != TOutputFormat::Csv) {
        for (std::string_view key : {"SEPARATOR", "QUOTING"})
            if (items.Find(key)) return notFor(key);
        if (s.NullsUnquoted) return notFor("NULLS");
    }
    if (o.Format == TOutputFormat::Tsv) {
        // tsv always uses a tab, and lf unless LINEEND is given, and writes \N for NULL unless
        // NULLTEXT is given (an empty NULLTEXT included).
        o.Delimiter = '\t';
        if (!items.Find("LINEEND")) o.CrLf = false;
        if (!o.NullTextGiven) {
            o.NullTextGiven = true;
            o.NullText = "\\N";
        }
    }
    if (o.Format == TOutputFormat::JsonLines) {
        // JSON lines have their own line end, NULL and keys, so these keys are refused when given;
        // CrLf and PlainHeader are then set to the fixed values.
        for (std::string_view key : {"LINEEND", "NULLTEXT", "BOM", "HEADER", "FIELDS"})
            if (items.Find(key)) return notFor(key) + " (its lines are JSON objects with the column names as keys)";
        o.CrLf = false;
        o.PlainHeader = true;
    }
    if (o.Format != TOutputFormat::Parquet && items.Find("ROWGROUP")) return notFor("ROWGROUP");
    // Snappy is refused for any format but Parquet, before the Parquet branch.
    if (o.Format != TOutputFormat::Parquet && o.Compression == TCompression::Snappy)
        return "Error: COMPRESSION=snappy applies to FORMAT=parquet only (it compresses Parquet's pages)";
    if (o.Format == TOutputFormat::Parquet) {
        for (std::string_view key : {"LINEEND", "NULLTEXT", "BOM", "HEADER", "FIELDS"})
            if (items.Find(key)) return notFor(key) + " (Parquet keeps column names and NULLs itself)";
        // Parquet refuses standard output; WritesToStandardOutput decides whether FILE means it.
        if (WritesToStandardOutput(s))
            return "Error: FORMAT=parquet cannot go to standard output (FILE=-): a Parquet file ends with its "
                   "footer and is written only to a named file";
        o.PlainHeader = true;
        // Parquet defaults to zstd. gzip is refused after that, and a level is taken only with
        // zstd.
        if (!items.Find("COMPRESSION")) o.Compression = TCompression::Zstd;
        if (o.Compression == TCompression::Gzip)
            return "Error: COMPRESSION=gzip does not apply to FORMAT=parquet: its pages take zstd, snappy or none";
        if (o.CompressionLevel != 0 && o.Compression != TCompression::Zstd)
            return "Error: COMPRESSIONLEVEL applies to COMPRESSION=zstd only";
        // Parquet returns here, so the NULLTEXT check and the compression-by-file-name rules below
        // apply only to csv, tsv and jsonl.
        return {};
    }
    if (o.Format == TOutputFormat::Csv && o.NullTextGiven) {
        for (const char c : o.NullText) {
            // With the delimiter ",", NULLTEXT "n,a" is refused, and so is any text with a quote,
            // CR or LF, because the NULL text is written without quotes.
            if (c == o.Delimiter || c == '"' || c == '\r' || c == '\n')
                return InvalidValue("NULLTEXT", o.NullText,
                                    "the text for NULL cannot hold the delimiter, a quote or a line break");
        }
    }
    const std::string_view file = s.TargetFileName;
    const TCompression byName = EndsWith(file, ".gz")    ? TCompression::Gzip
                                : EndsWith(file, ".zst") ? TCompression::Zstd
                                                         : TCompression::None;
    // Without COMPRESSION the file name decides: "out.csv.gz" gives gzip and "out.csv" none. With
    // it, COMPRESSION=zstd and "out.gz" disagree and fail, while COMPRESSION=gzip with "out.csv"
    // is accepted (the name says nothing).
    if (!items.Find("COMPRESSION")) {
        o.Compression = byName;
    } else if (byName != TCompression::None && o.Compression != byName) {
        return "Error: COMPRESSION=" + std::string(*items.Find("COMPRESSION")) + " does not agree with FILE \"" +
               s.TargetFileName + "\", whose name says " + (byName == TCompression::Gzip ? "gzip" : "zstd");
    }
    if (o.CompressionLevel != 0) {
        if (o.Compression == TCompression::None)
            return "Error: COMPRESSIONLEVEL needs a compression (COMPRESSION, or FILE ending in .gz or .zst)";
        // The level is checked against the compression chosen above, so COMPRESSIONLEVEL=12 with a
        // .gz FILE fails here though ApplyCompressionLevel accepted it.
        if (o.Compression == TCompression::Gzip && o.CompressionLevel > 9)
            return InvalidValue("COMPRESSIONLEVEL", std::to_string(o.CompressionLevel), "gzip takes 1 to 9");
    }
    return {};
}

// PARTS and its companions: a database table (or SELECT) of a kind that reads the rows
// of a predicate, one table per output file, as many predicates as parts.
std::string PartsError(const TCommandItems& items, const TExportSettings& s) {
    // Nothing is checked unless parts were asked for (Requested).
    const TPartSettings& p = s.Parts;
    if (!p.Requested()) return {};
    // The message names PARTS when PARTS was given with more than one part, and PARTITIONS
    // otherwise.
    const char* setting = items.Find("PARTS") && p.Count > 1 ? "PARTS" : "PARTITIONS";
    const TReaderConnection& c = s.ExportConnection;
    if (!PartKinds(c.ConnectionType))
        return "Error: " + std::string(setting) + " does not apply to KIND " +
               std::string(SourceKind(c.ConnectionType).Name) +
               ": only a database table (or SELECT) is read in parts, through the kinds that read tables over "
               "SQL";
    // The count must match the predicates only when both keys are given: PARTS=3 with "a|b" is
    // refused, while PARTITIONS alone sets the number of parts by its predicates.
    if (!p.Partitions.empty() && items.Find("PARTS") && p.Count != static_cast<int>(p.Partitions.size()))
        return "Error: PARTS=" + std::to_string(p.Count) + " does not agree with PARTITIONS, which gives " +
               std::to_string(p.Partitions.size()) + " predicates (one per part)";
    // A FILE holding {table} gives each table its own output, so several tables (a ";" list or a
    // mask) may then be read in parts; without it only one table is allowed.
    const bool oneFilePerTable = s.TargetFileName.find("{table}") != std::string_view::npos;
    if (!oneFilePerTable && c.IsTable && (c.Tables.find(';') != std::string::npos || c.UseTablesMask))
        return "Error: " + std::string(setting) +
               " reads one table into one output: give each table its own file (FILE with {table})";
    return {};
}

// What LIST and TEST need beyond the kind's own keys, and whether the kind has an answer.
std::string CatalogRequestError(const TCommandItems& items, const TExportSettings& s) {
    const TDataSourceType kind = s.ExportConnection.ConnectionType;
    // Checked first, because the rest depends on which request it is.
    if (!s.List.empty() && s.TestConnection) return "Error: LIST and TEST cannot be given together";
    // Listing drivers or data sources needs no source settings, so these return before any kind
    // check.
    if (s.List == kListDrivers || s.List == kListDataSources) return {};
    if (s.List == kListServers) {
        // Servers are listed only for KIND ODBC, Oracle and SqlServer; every other kind gets an
        // error naming the kinds that have an answer.
        if (kind == dsODBC || kind == dsOracle || kind == dsSqlServer) return {};
        return "Error: LIST=servers has no answer for KIND " + std::string(SourceKind(kind).Name) +
               ": use KIND ODBC, Oracle or SqlServer";
    }
    if (s.List == kListTables && !HasTablesList(kind))
        return "Error: LIST=tables has no answer for KIND " + std::string(SourceKind(kind).Name) +
               ": the kinds with one are " + KindsWith(HasTablesList);
    if (s.List == kListDatabases && !HasDatabasesList(kind))
        return "Error: LIST=databases has no answer for KIND " + std::string(SourceKind(kind).Name) +
               ": the kinds with one are " + KindsWith(HasDatabasesList);
    // The other requests still need the kind's required setting, but no table (needsTable false).
    return MissingKeyError(items, s, false);
}

}  // namespace

std::optional<TDataSourceType> DataSourceTypeFromName(std::string_view name) {
    // A number is accepted when it is above 0 and IsValidDataSourceType accepts it; "0" and
    // unknown numbers give nullopt and are never tried as names.
    if (const auto number = ParseInteger<int>(name)) {
        if (*number > 0 && IsValidDataSourceType(*number)) return static_cast<TDataSourceType>(*number);
        return std::nullopt;
    }
    for (const TSourceKind& kind : SourceKinds())
        if (kind.Kind != dsNone && EqualsIgnoringCase(name, kind.Name)) return kind.Kind;
    return std::nullopt;
}

// A view of the namespace-scope table, which has static storage, so the span stays valid as long
// as the program runs.
std::span<const TArgumentKey> ArgumentKeys() {
    return kKeys;
}

TParsedArguments ParseExportArguments(const TCommandItems& items, std::optional<std::string> environmentPassword) {
    TParsedArguments result;
    TExportSettings& s = result.Settings;
    // These defaults are set before CheckCommandItems, so a result with a usage error still
    // carries them: a table read of KIND ODBC reading every record.
    s.ExportConnection.IsTable = true;
    s.ExportConnection.ConnectionType = dsODBC;
    s.ExportConnection.ReadAllData = true;
    if (std::string error = CheckCommandItems(items); !error.empty()) {
        result.UsageError = std::move(error);
        return result;
    }

    std::string kindError;
    std::string valueError;
    // Rows are applied in the order of kKeys, not in the order of the argument. That makes KIND
    // come before COUNT and COLUMNS before FIELDNAMES whatever the user writes.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const TArgumentKey& key = kKeys[i];
        const auto value = items.Find(key.Name);
        if (!value) continue;
        // Of two names for one setting the first one given counts.
        bool shadowed = false;
        // Example: with both Server=a and DSN=b given, the DSN row is applied and the later Server
        // row is skipped because an earlier row with ApplyDsn was given.
        for (std::size_t j = 0; j < i && !shadowed; ++j)
            shadowed = kKeys[j].Apply == key.Apply && items.Find(kKeys[j].Name).has_value();
        if (shadowed) continue;
        std::string error = key.Apply(s, key.Name, *value);
        // Each slot keeps its first error. Later converters still run, so settings after a bad
        // value are applied as far as they can be.
        std::string& slot = key.Apply == ApplyKind ? kindError : valueError;
        if (slot.empty()) slot = std::move(error);
    }
    ApplyKindDefaults(items, s);
    // Only when no value error was kept: the output checks fill in tsv, jsonl and Parquet defaults
    // and the compression from FILE's name.
    if (valueError.empty()) valueError = CheckOutputSettings(items, s);
    // The environment password is the last fallback: PASSWORD (even "?") or PASSWORDFILE keeps it
    // out.
    if (!s.PasswordGiven && s.PasswordFile.empty() && environmentPassword)
        s.ExportConnection.Password = std::move(*environmentPassword);

    // For LIST or TEST, errors come in this order: a bad KIND, the request's own check, then a bad
    // value. A missing FILE does not apply.
    if (IsCatalogRequest(s)) {
        if (!kindError.empty())
            result.UsageError = std::move(kindError);
        else if (std::string error = CatalogRequestError(items, s); !error.empty())
            result.UsageError = std::move(error);
        else if (!valueError.empty())
            result.UsageError = std::move(valueError);
    } else if (!valueError.empty() && (items.Find("LIST") || items.Find("TEST"))) {
        // LIST or TEST with a value they do not know: that is the message, not a missing FILE.
        result.UsageError = std::move(valueError);
    } else if (s.TargetFileName.empty()) {
        // From here on, one error is reported in this order: no FILE, bad KIND, a missing required
        // setting, a bad value, a parts conflict, fixed-width text with no fields.
        result.UsageError = "Error: Target file name is missing";
    } else if (!kindError.empty()) {
        result.UsageError = std::move(kindError);
    } else if (std::string missing = MissingKeyError(items, s); !missing.empty()) {
        result.UsageError = std::move(missing);
    } else if (!valueError.empty()) {
        result.UsageError = std::move(valueError);
    } else if (std::string parts = PartsError(items, s); !parts.empty()) {
        result.UsageError = std::move(parts);
    } else if (s.ExportConnection.ConnectionType == dsText && !s.ExportConnection.Delimited && s.SourceFields.empty()) {
        // After the value errors: a FIELDNAMES or COLUMNS value that does not convert
        // is the better message.
        result.UsageError = "Error: Field Names are missing (FIELDNAMES or COLUMNS)";
    }
    // Warnings for settings the kind does not read are only collected when the arguments are
    // usable.
    if (result.UsageError.empty()) result.Warnings = SettingsTheKindIgnores(items, s.ExportConnection.ConnectionType);
    return result;
}

}  // namespace quillon
