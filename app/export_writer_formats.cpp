// The record writers beside the classic CSV: CSV dialects, tab-separated text with
// PostgreSQL's escapes, and JSON Lines.
#include <algorithm>
#include <array>
#include <cstring>

#include "app/export_writer.h"
#include "util/ascii_text.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// A CSV dialect: any delimiter, quoting only where asked, either line end, a text for NULL.
class TCsvWriter final : public TRecordWriter {
public:
    // Never owns the descriptor (ownsFd is false). With nullsUnquoted but no null text given,
    // FNullTextGiven is still true and FNullText stays empty, so a NULL is written as an empty
    // unquoted field.
    TCsvWriter(int fd, const std::string& fileName, TOutputEncoding encoding, const TOutputSettings& o,
               bool nullsUnquoted)
        : TRecordWriter(fd, false, fileName, encoding, CsvWholeLines, o.Compression, o.CompressionLevel),
          FDelimiter(o.Delimiter),
          FQuoting(o.Quoting),
          FLineEnd(o.CrLf ? "\r\n" : "\n"),
          FNullTextGiven(o.NullTextGiven || nullsUnquoted),
          FNullText(o.NullTextGiven ? o.NullText : std::string()) {
        // The mark goes into the buffer ahead of any line without counting as one, so
        // FLinesWritten stays 0 and a header written next still sets FNamesWritten.
        if (o.ByteOrderMark) PutByteOrderMark();
    }

    void WriteValues(const TTrValues& values) override { WriteLine(values, false); }
    void WriteFieldNames(const TTrValues& values) override {
        // Only a header that comes first is subtracted by RecordsInFile; a later call writes names
        // but leaves the count alone.
        if (FLinesWritten == 0) FNamesWritten = true;
        WriteLine(values, true);
    }
    // Only non-numeric quoting decides per column, so only it asks for DescribeColumns.
    bool NeedsColumnKinds() const override { return FQuoting == TQuoting::NonNumeric; }
    void DescribeColumns(const TODBCFieldDescs& descs) override {
        FNumbers.assign(descs.size(), false);
        // FNumbers is indexed by column position, the same index WriteLine uses for the values.
        for (std::size_t i = 0; i < descs.size(); ++i) FNumbers[i] = ColumnKindOf(descs[i]) == TColumnKind::Number;
    }

private:
    bool NeedsQuotes(std::string_view text) const {
        // An empty string is always quoted, so an empty unquoted field can stand for NULL.
        if (text.empty()) return true;  // so that it stays apart from NULL
        for (const char c : text)
            if (c == FDelimiter || c == '"' || c == '\n' || c == '\r') return true;
        // A value that equals the null text is quoted so that it is not read back as NULL.
        return FNullTextGiven && text == FNullText;
    }

    void WriteLine(const TTrValues& values, bool names) {
        FLine.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) FLine += FDelimiter;
            const TTrValue& value = values[i];
            // NULL: the null text (possibly empty) unquoted; else "" under TQuoting::All; else
            // nothing at all, an empty field between delimiters.
            if (!names && value.ValueIsNull) {
                if (FNullTextGiven)
                    FLine += FNullText;
                else if (FQuoting == TQuoting::All)
                    FLine += "\"\"";
                continue;
            }
            // The view may point into FRepaired and lasts until the next Encoded call, which only
            // comes with the next value.
            const std::string_view text = Encoded(names ? value.FieldName : value.StrValue);
            bool quoted = true;
            if (FQuoting == TQuoting::Minimal)
                quoted = NeedsQuotes(text);
            else if (FQuoting == TQuoting::NonNumeric)
                quoted = names || i >= FNumbers.size() || !FNumbers[i] || NeedsQuotes(text);
            if (!quoted) {
                FLine += text;
                continue;
            }
            FLine += '"';
            // Copies up to and including each quote, then adds a second one: a"b becomes "a""b".
            for (std::size_t start = 0;;) {
                const std::size_t quote = text.find('"', start);
                if (quote == std::string_view::npos) {
                    FLine.append(text.substr(start));
                    break;
                }
                FLine.append(text.substr(start, quote + 1 - start));
                FLine += '"';
                start = quote + 1;
            }
            FLine += '"';
        }
        FLine += FLineEnd;
        // PutLine flushes first when the line would not fit; a line longer than the whole buffer
        // goes straight to the sink.
        PutLine(FLine);
    }

    char FDelimiter;
    TQuoting FQuoting;
    std::string FLineEnd;
    bool FNullTextGiven;
    std::string FNullText;
    std::vector<bool> FNumbers;
};

// Tab-separated values as PostgreSQL's COPY text format and MySQL's LOAD DATA read them:
// backslash, tab, line feed and carriage return escaped with a backslash, NULL as \N.
class TTsvWriter final : public TRecordWriter {
public:
    // The null text is used as given, even when empty, and written without escapes.
    TTsvWriter(int fd, const std::string& fileName, TOutputEncoding encoding, const TOutputSettings& o)
        : TRecordWriter(fd, false, fileName, encoding, EscapedWholeLines, o.Compression, o.CompressionLevel),
          FLineEnd(o.CrLf ? "\r\n" : "\n"),
          FNullText(o.NullText) {
        if (o.ByteOrderMark) PutByteOrderMark();
    }

    void WriteValues(const TTrValues& values) override { WriteLine(values, false); }
    void WriteFieldNames(const TTrValues& values) override {
        if (FLinesWritten == 0) FNamesWritten = true;
        WriteLine(values, true);
    }

private:
    void WriteLine(const TTrValues& values, bool names) {
        FLine.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) FLine += '\t';
            const TTrValue& value = values[i];
            if (!names && value.ValueIsNull) {
                FLine += FNullText;
                continue;
            }
            const std::string_view text = Encoded(names ? value.FieldName : value.StrValue);
            std::size_t start = 0;
            // Runs between escaped bytes are appended in one piece; a tab inside a value becomes a
            // backslash followed by t, so no raw tab or line feed is left for EscapedWholeLines to
            // misread.
            for (std::size_t at = 0; at < text.size(); ++at) {
                const char c = text[at];
                const char* escape = c == '\\'   ? "\\\\"
                                     : c == '\t' ? "\\t"
                                     : c == '\n' ? "\\n"
                                     : c == '\r' ? "\\r"
                                     : c == '\0' ? "\\0"
                                                 : nullptr;
                if (escape == nullptr) continue;
                FLine.append(text.substr(start, at - start));
                FLine += escape;
                start = at + 1;
            }
            FLine.append(text.substr(start));
        }
        FLine += FLineEnd;
        PutLine(FLine);
    }

    std::string FLineEnd;
    std::string FNullText;
};

// One JSON object per record, keys the column names in order.
class TJsonLinesWriter final : public TRecordWriter {
public:
    TJsonLinesWriter(int fd, const std::string& fileName, TOutputEncoding encoding, const TOutputSettings& o)
        : TRecordWriter(fd, false, fileName, encoding, EscapedWholeLines, o.Compression, o.CompressionLevel) {}

    // The keys come from each record's FieldName, not from a header; since WriteFieldNames writes
    // nothing, FNamesWritten stays false and RecordsInFile counts every line.
    void WriteValues(const TTrValues& values) override {
        FLine.clear();
        FLine += '{';
        for (std::size_t i = 0; i < values.size(); ++i) {
            const TTrValue& value = values[i];
            if (i > 0) FLine += ',';
            PutString(value.FieldName);
            FLine += ':';
            // A column DescribeColumns did not cover is written as text.
            const TColumnKind kind = i < FKinds.size() ? FKinds[i] : TColumnKind::Text;
            if (value.ValueIsNull) {
                FLine += "null";
            } else if (kind == TColumnKind::Number && IsJsonNumber(value.StrValue)) {
                FLine += value.StrValue;
            } else if (kind == TColumnKind::Boolean && BooleanText(value.StrValue) != nullptr) {
                FLine += BooleanText(value.StrValue);
            } else {
                PutString(value.StrValue);
            }
        }
        FLine += "}\n";
        PutLine(FLine);
    }
    // The keys name the fields: no header line.
    void WriteFieldNames(const TTrValues&) override {}
    // Always asks for column kinds, so the first record of a table is typed.
    bool NeedsColumnKinds() const override { return true; }
    void DescribeColumns(const TODBCFieldDescs& descs) override {
        FKinds.assign(descs.size(), TColumnKind::Text);
        for (std::size_t i = 0; i < descs.size(); ++i) FKinds[i] = ColumnKindOf(descs[i]);
    }

private:
    static const char* BooleanText(std::string_view text) {
        for (std::string_view yes : {"1", "t", "true"})
            if (EqualsIgnoringCase(text, yes)) return "true";
        for (std::string_view no : {"0", "f", "false"})
            if (EqualsIgnoringCase(text, no)) return "false";
        return nullptr;
    }

    void PutEscapedCode(char32_t code) {
        static constexpr char kHex[] = "0123456789abcdef";
        char text[6] = {'\\',           'u', kHex[(code >> 12) & 15], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15],
                        kHex[code & 15]};
        FLine.append(text, sizeof text);
    }

    // A JSON string: quote, backslash and control characters escaped; in US-ASCII output
    // every other character as \u escapes (a pair of them beyond U+FFFF), so nothing is
    // lost; bytes that are not UTF-8 become U+FFFD, counted.
    void PutString(std::string_view text) {
        FLine += '"';
        bool replaced = false;
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Printable ASCII other than quote and backslash is skipped here and copied later as
            // one run from start.
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
                ++i;
                continue;
            }
            FLine.append(text.substr(start, i - start));
            if (c < 0x80) {
                switch (c) {
                    case '"':
                        FLine += "\\\"";
                        break;
                    case '\\':
                        FLine += "\\\\";
                        break;
                    case '\n':
                        FLine += "\\n";
                        break;
                    case '\r':
                        FLine += "\\r";
                        break;
                    case '\t':
                        FLine += "\\t";
                        break;
                    default:
                        PutEscapedCode(c);
                }
                ++i;
            } else {
                const std::size_t at = i;
                // Progress relies on SkipUtf8Sequence moving i past the sequence; the ASCII branch
                // below decodes from a copy of the start so i is not moved twice.
                const bool valid = SkipUtf8Sequence(text, i);
                if (!valid) replaced = true;
                if (valid && FEncoding == TOutputEncoding::Utf8) {
                    FLine.append(text.substr(at, i - at));
                } else if (FEncoding == TOutputEncoding::Utf8) {
                    AppendUtf8(FLine, kReplacementCharacter);
                } else {
                    std::size_t pos = at;
                    const char32_t code = valid ? DecodeUtf8(text, pos) : kReplacementCharacter;
                    if (code > 0xFFFF) {
                        PutEscapedCode(0xD800 + ((code - 0x10000) >> 10));
                        PutEscapedCode(0xDC00 + ((code - 0x10000) & 0x3FF));
                    } else {
                        PutEscapedCode(code);
                    }
                }
            }
            start = i;
        }
        FLine.append(text.substr(start));
        FLine += '"';
        // In US-ASCII output nothing becomes "?", so only bytes that are not UTF-8 are counted, in
        // the invalid-UTF-8 count.
        if (replaced) ++FValuesWithInvalidUtf8;
    }

    std::vector<TColumnKind> FKinds;
};

// The type name without its size, sign or other words after it: "DECIMAL(10,2)" and
// "INT UNSIGNED" give "DECIMAL" and "INT".
std::string BaseTypeName(std::string_view name) {
    // Everything from the first parenthesis on is dropped: "decimal(10,2) unsigned" gives
    // "DECIMAL". Each listed word is removed once: "INT UNSIGNED ZEROFILL" gives "INT".
    std::string upper = UpperAscii(std::string(name));
    const std::size_t paren = upper.find('(');
    if (paren != std::string::npos) upper.resize(paren);
    for (std::string_view word : {" UNSIGNED", " SIGNED", " ZEROFILL"}) {
        const std::size_t at = upper.find(word);
        if (at != std::string::npos) upper.erase(at, word.size());
    }
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
    while (!upper.empty() && upper.front() == ' ') upper.erase(0, 1);
    return upper;
}

}  // namespace

TColumnKind ColumnKindOf(const TODBCFieldDesc& desc) {
    // Matched against the whole base name; "DOUBLE PRECISION" keeps its space because only the
    // listed suffixes are removed.
    static constexpr std::array<std::string_view, 24> kNumbers{
        "TINYINT", "SMALLINT",  "MEDIUMINT", "INT",         "INTEGER",          "BIGINT",
        "INT2",    "INT4",      "INT8",      "DECIMAL",     "NUMERIC",          "NUMBER",
        "DEC",     "FLOAT",     "FLOAT4",    "FLOAT8",      "DOUBLE",           "REAL",
        "SERIAL",  "BIGSERIAL", "OID",       "SMALLSERIAL", "DOUBLE PRECISION", "INT64"};
    static constexpr std::array<std::string_view, 3> kBooleans{"BOOL", "BOOLEAN", "BIT"};
    const std::string name = BaseTypeName(desc.DataType);
    // A type name that is empty, or becomes empty once trimmed, falls through to the ODBC type
    // code.
    if (!name.empty()) {
        if (std::find(kNumbers.begin(), kNumbers.end(), name) != kNumbers.end()) return TColumnKind::Number;
        if (std::find(kBooleans.begin(), kBooleans.end(), name) != kBooleans.end()) return TColumnKind::Boolean;
        return TColumnKind::Text;
    }
    // No type name: the ODBC type code (SQL_TINYINT -6, SQL_BIGINT -5, SQL_NUMERIC 2 ...
    // SQL_DOUBLE 8; SQL_BIT -7).
    switch (desc.ODBCDataType) {
        // These codes give Number; every code not listed here or below gives Text.
        case -6:
        case -5:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            return TColumnKind::Number;
        case -7:
            return TColumnKind::Boolean;
        default:
            return TColumnKind::Text;
    }
}

// Optional minus, then a lone 0 or a run of digits, then an optional fraction and an optional
// exponent, each needing at least one digit: "-0.5e+3" passes; "+1", "1.", "" and "01" fail.
bool IsJsonNumber(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto digits = [&] {
        const std::size_t start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        return i > start;
    };
    if (i < n && text[i] == '-') ++i;
    // A leading zero takes no more digits, so in "01" the 1 is left over and the final check
    // fails.
    if (i < n && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    // The whole text must be consumed; trailing spaces or letters make it a string.
    return i == n;
}

std::unique_ptr<TRecordWriter> MakeRecordWriter(int fd, const std::string& fileName, TOutputEncoding encoding,
                                                const TOutputSettings& output, bool nullsUnquoted) {
    // Csv breaks out so the choice between the classic writer and the dialect is made below.
    switch (output.Format) {
        case TOutputFormat::Tsv:
            return std::make_unique<TTsvWriter>(fd, fileName, encoding, output);
        case TOutputFormat::JsonLines:
            return std::make_unique<TJsonLinesWriter>(fd, fileName, encoding, output);
        case TOutputFormat::Parquet:
            return MakeParquetWriter(fd, fileName, output);
        case TOutputFormat::Csv:
            break;
    }
    // The classic writer has no byte-order mark, so settings that ask for one go to TCsvWriter
    // even when otherwise classic.
    if (output.IsClassicCsv() && !output.ByteOrderMark) {
        auto writer =
            std::make_unique<TExportWriter>(fd, fileName, encoding, output.Compression, output.CompressionLevel);
        writer->setNullsUnquoted(nullsUnquoted);
        return writer;
    }
    // The dialect handles nullsUnquoted itself, through its null text.
    return std::make_unique<TCsvWriter>(fd, fileName, encoding, output, nullsUnquoted);
}

}  // namespace quillon
