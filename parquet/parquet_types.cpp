// Source column types to Parquet types, and value texts to Parquet's plain encoding.
#include "parquet/parquet_types.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "util/ascii_text.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// 38 decimal digits need 128 bits.
__extension__ typedef __int128 TInt128;

struct TTypeName {
    std::string_view Name;
    TParquetType Type;
};

// Type names as databases and files call them, upper case without size or sign.
constexpr std::array<TTypeName, 41> kTypeNames{{
    {"TINYINT", TParquetType::Int32},
    {"SMALLINT", TParquetType::Int32},
    {"MEDIUMINT", TParquetType::Int32},
    {"INT", TParquetType::Int32},
    {"INTEGER", TParquetType::Int32},
    {"INT2", TParquetType::Int32},
    {"INT4", TParquetType::Int32},
    {"SERIAL", TParquetType::Int32},
    {"SMALLSERIAL", TParquetType::Int32},
    {"BIGINT", TParquetType::Int64},
    {"INT8", TParquetType::Int64},
    {"BIGSERIAL", TParquetType::Int64},
    {"INT64", TParquetType::Int64},
    {"DECIMAL", TParquetType::Decimal},
    {"NUMERIC", TParquetType::Decimal},
    {"DEC", TParquetType::Decimal},
    {"NUMBER", TParquetType::Decimal},
    {"REAL", TParquetType::Float},
    {"FLOAT4", TParquetType::Float},
    {"FLOAT", TParquetType::Double},
    {"FLOAT8", TParquetType::Double},
    {"DOUBLE", TParquetType::Double},
    {"DOUBLE PRECISION", TParquetType::Double},
    {"DATE", TParquetType::Date},
    {"TIME", TParquetType::Time},
    {"TIME WITHOUT TIME ZONE", TParquetType::Time},
    {"TIMESTAMP", TParquetType::Timestamp},
    {"DATETIME", TParquetType::Timestamp},
    {"TIMESTAMP WITHOUT TIME ZONE", TParquetType::Timestamp},
    {"SMALLDATETIME", TParquetType::Timestamp},
    {"DATETIME2", TParquetType::Timestamp},
    {"TIMESTAMPTZ", TParquetType::TimestampUtc},
    {"TIMESTAMP WITH TIME ZONE", TParquetType::TimestampUtc},
    {"BOOL", TParquetType::Boolean},
    {"BOOLEAN", TParquetType::Boolean},
    {"BYTEA", TParquetType::Binary},
    {"BLOB", TParquetType::Binary},
    {"BINARY", TParquetType::Binary},
    {"VARBINARY", TParquetType::Binary},
    {"LONGBLOB", TParquetType::Binary},
    {"UUID", TParquetType::Uuid},
}};

// QVX field types, matched whole (their words are no SQL signs): integers of up to 8
// bytes, reals of 4 or 8. The other QVX types (BCD, dual, text, blob) are written as text.
constexpr std::array<TTypeName, 3> kQvxTypeNames{{
    {"QVX_SIGNED_INTEGER", TParquetType::Int64},
    {"QVX_UNSIGNED_INTEGER", TParquetType::UInt64},
    {"QVX_IEEE_REAL", TParquetType::Double},
}};

// "DECIMAL(10,2) UNSIGNED" gives "DECIMAL", and whether the name says unsigned.
std::string BaseName(std::string_view name, bool& isUnsigned) {
    std::string upper = UpperAscii(std::string(name));
    isUnsigned = upper.find("UNSIGNED") != std::string::npos;
    const std::size_t paren = upper.find('(');
    if (paren != std::string::npos) {
        // "TIMESTAMP(6) WITH TIME ZONE" keeps its words after the size.
        const std::size_t close = upper.find(')', paren);
        upper.erase(paren, close == std::string::npos ? std::string::npos : close + 1 - paren);
    }
    for (std::string_view word : {"UNSIGNED", "SIGNED", "ZEROFILL"}) {
        const std::size_t at = upper.find(word);
        if (at != std::string::npos) upper.erase(at, word.size());
    }
    std::string out;
    for (const char c : upper) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TParquetType TypeOfCode(std::int32_t code) {
    switch (code) {
        case -7:  // SQL_BIT
            return TParquetType::Boolean;
        case -6:  // SQL_TINYINT
        case 5:   // SQL_SMALLINT
        case 4:   // SQL_INTEGER
            return TParquetType::Int32;
        case -5:  // SQL_BIGINT
            return TParquetType::Int64;
        case 2:  // SQL_NUMERIC
        case 3:  // SQL_DECIMAL
            return TParquetType::Decimal;
        case 7:  // SQL_REAL
            return TParquetType::Float;
        case 6:  // SQL_FLOAT
        case 8:  // SQL_DOUBLE
            return TParquetType::Double;
        case 9:   // SQL_DATE
        case 91:  // SQL_TYPE_DATE
            return TParquetType::Date;
        case 10:  // SQL_TIME
        case 92:  // SQL_TYPE_TIME
            return TParquetType::Time;
        case 11:  // SQL_TIMESTAMP
        case 93:  // SQL_TYPE_TIMESTAMP
            return TParquetType::Timestamp;
        case -2:  // SQL_BINARY
        case -3:  // SQL_VARBINARY
        case -4:  // SQL_LONGVARBINARY
            return TParquetType::Binary;
        default:
            return TParquetType::String;
    }
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

bool ValidDate(int y, int m, int d) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// "YYYY-MM-DD" at the start of text; `used` is its length.
bool ParseDate(std::string_view text, std::int64_t& days) {
    int y, m, d;
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
    if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d) || !ValidDate(y, m, d)) return false;
    days = DaysFromCivil(y, m, d);
    return true;
}

// "HH:MM[:SS[.fraction]]" of one day, the fraction exact in microseconds; `used` is
// the length read.
bool ParseTime(std::string_view text, std::int64_t& micros, std::size_t& used) {
    int h, mi, s = 0;
    if (text.size() < 5 || text[2] != ':' || !Digits(text, 0, 2, h) || !Digits(text, 3, 2, mi)) return false;
    std::size_t i = 5;
    std::int64_t fraction = 0;
    if (i < text.size() && text[i] == ':') {
        if (!Digits(text, i + 1, 2, s)) return false;
        i += 3;
        if (i < text.size() && text[i] == '.') {
            ++i;
            int digits = 0;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
                if (digits < 6)
                    fraction = fraction * 10 + (text[i] - '0');
                else if (text[i] != '0')
                    return false;  // finer than microseconds: kept as text
            }
            if (digits == 0) return false;
            for (; digits < 6; ++digits) fraction *= 10;
        }
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    micros = ((h * 60 + mi) * 60 + s) * std::int64_t{1000000} + fraction;
    used = i;
    return true;
}

// "+HH", "+HH:MM", "+HHMM", "-..." or "Z": the offset east of UTC in seconds.
bool ParseZone(std::string_view text, std::int64_t& seconds) {
    if (text == "Z" || text == "z") {
        seconds = 0;
        return true;
    }
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return false;
    int h, m = 0;
    if (!Digits(text, 1, 2, h)) return false;
    if (text.size() == 6 && text[3] == ':') {
        if (!Digits(text, 4, 2, m)) return false;
    } else if (text.size() == 5) {
        if (!Digits(text, 3, 2, m)) return false;
    } else if (text.size() != 3) {
        return false;
    }
    if (h > 18 || m > 59) return false;
    seconds = (h * 3600 + m * 60) * (text[0] == '-' ? -1 : 1);
    return true;
}

bool ParseTimestamp(std::string_view text, bool withZone, std::int64_t& micros) {
    std::int64_t days;
    if (!ParseDate(text, days)) return false;
    std::int64_t time = 0;
    std::size_t used = 10;
    if (text.size() > 10) {
        if (text[10] != ' ' && text[10] != 'T') return false;
        std::size_t timeUsed = 0;
        if (!ParseTime(text.substr(11), time, timeUsed)) return false;
        used = 11 + timeUsed;
    }
    std::int64_t offset = 0;
    std::string_view rest = text.substr(used);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (!rest.empty()) {
        if (!withZone || !ParseZone(rest, offset)) return false;
    }
    micros = days * 86400 * std::int64_t{1000000} + time - offset * 1000000;
    return true;
}

template <typename T>
void AppendLittleEndian(T value, std::string& out) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end && !text.empty();
}

// The decimal's digits without the point, scaled to `scale` fraction digits; false when
// the value has more fraction digits than the scale or more digits than the precision.
bool ParseUnscaled(std::string_view text, int precision, int scale, TInt128& value) {
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    value = 0;
    int intDigits = 0, fracDigits = 0;
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        any = true;
        if (point) {
            if (++fracDigits > scale) {
                if (c != '0') return false;
                continue;
            }
        } else if (value == 0 && c == '0') {
            continue;  // leading zeros count for nothing
        } else {
            ++intDigits;
        }
        if (intDigits + scale > precision) return false;
        value = value * 10 + (c - '0');
    }
    if (!any) return false;
    for (int k = std::min(fracDigits, scale); k < scale; ++k) value *= 10;
    if (negative) value = -value;
    return true;
}

std::string& FloatScratch() {
    thread_local std::string scratch;
    scratch.clear();
    return scratch;
}

bool HexValue(char c, int& v) {
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else
        return false;
    return true;
}

}  // namespace

TParquetColumn ParquetColumnFor(const TODBCFieldDesc& desc) {
    TParquetColumn column;
    column.Name = desc.FieldName;
    const auto qvx = std::find_if(kQvxTypeNames.begin(), kQvxTypeNames.end(),
                                  [&](const TTypeName& t) { return t.Name == desc.DataType; });
    if (qvx != kQvxTypeNames.end()) {
        column.Type = qvx->Type;
        return column;
    }
    bool isUnsigned = false;
    const std::string name = BaseName(desc.DataType, isUnsigned);
    const auto found =
        std::find_if(kTypeNames.begin(), kTypeNames.end(), [&](const TTypeName& t) { return t.Name == name; });
    if (found != kTypeNames.end())
        column.Type = found->Type;
    else if (!name.empty() && name != "BIT")
        column.Type = TParquetType::String;
    else
        column.Type = TypeOfCode(desc.ODBCDataType);
    // A REAL whose size says more than a float's 24 bits is a double (SQLite's REAL, of
    // size 54): as FLOAT it would hold the first row group's values only while they
    // happen to be floats.
    if (column.Type == TParquetType::Float && desc.Precision > 24) column.Type = TParquetType::Double;
    // A BIT(n) wider than one bit is a bit string: text.
    if (name == "BIT") column.Type = desc.Precision > 1 ? TParquetType::String : TParquetType::Boolean;
    if (isUnsigned) {
        // One size up keeps every unsigned value; BIGINT UNSIGNED as UINT64.
        if (column.Type == TParquetType::Int32)
            column.Type = TParquetType::Int64;
        else if (column.Type == TParquetType::Int64)
            column.Type = TParquetType::UInt64;
    }
    if (column.Type == TParquetType::Decimal) {
        column.Precision = desc.Precision;
        column.Scale = desc.Scale;
        // Clients that give no precision may still name it: "DECIMAL(12,2)".
        const std::size_t open = desc.DataType.find('(');
        if (column.Precision <= 0 && open != std::string::npos) {
            const char* p = desc.DataType.data() + open + 1;
            const char* end = desc.DataType.data() + desc.DataType.size();
            auto r = std::from_chars(p, end, column.Precision);
            column.Scale = 0;
            if (r.ec == std::errc() && r.ptr < end && *r.ptr == ',') std::from_chars(r.ptr + 1, end, column.Scale);
        }
        // A client that gives the scale but no precision (MariaDB's): the widest decimal,
        // every value of the declared scale fits it.
        if (column.Precision <= 0 && column.Scale > 0) column.Precision = 38;
        // No declared precision (PostgreSQL's bare NUMERIC), or more digits than Parquet's
        // 16-byte decimals hold: the exact text.
        if (column.Precision <= 0 || column.Precision > 38 || column.Scale < 0 || column.Scale > column.Precision)
            column.Type = TParquetType::String;
    }
    return column;
}

std::string ParquetTypeName(const TParquetColumn& column) {
    switch (column.Type) {
        case TParquetType::Boolean:
            return "BOOLEAN";
        case TParquetType::Int32:
            return "INT32";
        case TParquetType::Int64:
            return "INT64";
        case TParquetType::UInt64:
            return "UINT64";
        case TParquetType::Decimal:
            return "DECIMAL(" + std::to_string(column.Precision) + "," + std::to_string(column.Scale) + ")";
        case TParquetType::Float:
            return "FLOAT";
        case TParquetType::Double:
            return "DOUBLE";
        case TParquetType::Date:
            return "DATE";
        case TParquetType::Time:
            return "TIME";
        case TParquetType::Timestamp:
            return "TIMESTAMP";
        case TParquetType::TimestampUtc:
            return "TIMESTAMP (UTC)";
        case TParquetType::Binary:
            return "BINARY";
        case TParquetType::Uuid:
            return "UUID";
        case TParquetType::String:
            return "STRING";
    }
    return "STRING";
}

void Widen(TParquetColumn& column) {
    switch (column.Type) {
        case TParquetType::Int32:
            column.Type = TParquetType::Int64;
            break;
        case TParquetType::Int64:
            // An unsigned BIGINT whose type name does not say so: 20 digits hold both ranges.
            column.Type = TParquetType::Decimal;
            column.Precision = 20;
            column.Scale = 0;
            break;
        case TParquetType::Float:
            column.Type = TParquetType::Double;
            break;
        default:
            column.Type = TParquetType::String;
    }
}

bool DecimalDigitsOf(std::string_view text, int& wholeDigits, int& fractionDigits) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    wholeDigits = fractionDigits = 0;
    bool point = false, any = false, significant = false;
    int zeros = 0;  // fraction zeros not yet followed by another digit
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        any = true;
        if (point) {
            if (c == '0') {
                ++zeros;
            } else {
                fractionDigits += zeros + 1;
                zeros = 0;
            }
        } else if (significant || c != '0') {
            significant = true;
            ++wholeDigits;
        }
    }
    return any;
}

int DecimalBytes(int precision) {
    if (precision <= 18) return 0;
    // The fewest bytes whose signed range holds 10^precision - 1.
    int bytes = 8;
    TInt128 limit = static_cast<TInt128>(1) << 63;
    TInt128 largest = 1;
    for (int i = 0; i < precision; ++i) largest *= 10;
    while (bytes < 16 && largest - 1 >= limit) {
        ++bytes;
        if (bytes < 16) limit <<= 8;
    }
    return bytes;
}

int FixedBytes(const TParquetColumn& column) {
    return column.Type == TParquetType::Uuid ? 16 : DecimalBytes(column.Precision);
}

bool AppendPlainValue(const TParquetColumn& column, std::string_view text, std::string& out) {
    switch (column.Type) {
        case TParquetType::Boolean: {
            // One byte here; the page packs them to bits.
            for (std::string_view yes : {"1", "t", "true"})
                if (EqualsIgnoringCase(text, yes)) {
                    out += '\1';
                    return true;
                }
            for (std::string_view no : {"0", "f", "false"})
                if (EqualsIgnoringCase(text, no)) {
                    out += '\0';
                    return true;
                }
            return false;
        }
        case TParquetType::Int32: {
            std::int32_t v;
            if (!ParseWhole(text, v)) return false;
            AppendLittleEndian(v, out);
            return true;
        }
        case TParquetType::Int64: {
            std::int64_t v;
            if (!ParseWhole(text, v)) return false;
            AppendLittleEndian(v, out);
            return true;
        }
        case TParquetType::UInt64: {
            std::uint64_t v;
            if (!ParseWhole(text, v)) return false;
            AppendLittleEndian(v, out);
            return true;
        }
        case TParquetType::Decimal: {
            TInt128 v;
            if (!ParseUnscaled(text, column.Precision, column.Scale, v)) return false;
            if (column.Precision <= 9) {
                AppendLittleEndian(static_cast<std::int32_t>(v), out);
            } else if (column.Precision <= 18) {
                AppendLittleEndian(static_cast<std::int64_t>(v), out);
            } else {
                // Big-endian two's complement of DecimalBytes bytes.
                const int bytes = DecimalBytes(column.Precision);
                for (int b = bytes - 1; b >= 0; --b) out += static_cast<char>(static_cast<std::uint8_t>(v >> (8 * b)));
            }
            return true;
        }
        case TParquetType::Float: {
            float v;
            double d;
            if (!ParseWhole(text, v) || !ParseWhole(text, d)) return false;
            // Only a text that is this float's own: exactly its value ("0.5"), its shortest
            // form ("0.1", "-3.4E+38"), or the 15-digit form the readers give a float's
            // double ("0.100000001490116"). Any other digits would be lost: a double then.
            if (static_cast<double>(v) != d && !(d != d && v != v)) {
                char shortest[32];
                const auto r = std::to_chars(shortest, shortest + sizeof shortest, v);
                double shortestValue = 0;
                std::from_chars(shortest, r.ptr, shortestValue);
                std::string& formatted = FloatScratch();
                FormatOdbcDouble(static_cast<double>(v), formatted);
                double formattedValue = 0;
                std::from_chars(formatted.data(), formatted.data() + formatted.size(), formattedValue);
                if (shortestValue != d && formattedValue != d) return false;
            }
            AppendLittleEndian(v, out);
            return true;
        }
        case TParquetType::Double: {
            double v;
            if (!ParseWhole(text, v)) return false;
            AppendLittleEndian(v, out);
            return true;
        }
        case TParquetType::Date: {
            std::int64_t days;
            if (!ParseDate(text, days)) return false;
            // A date column's value may come as a time stamp at midnight.
            if (text.size() > 10) {
                std::int64_t micros;
                if (!ParseTimestamp(text, false, micros) || micros != days * 86400 * std::int64_t{1000000})
                    return false;
            }
            AppendLittleEndian(static_cast<std::int32_t>(days), out);
            return true;
        }
        case TParquetType::Time: {
            std::int64_t micros;
            std::size_t used = 0;
            if (!ParseTime(text, micros, used) || used != text.size()) return false;
            AppendLittleEndian(micros, out);
            return true;
        }
        case TParquetType::Timestamp:
        case TParquetType::TimestampUtc: {
            std::int64_t micros;
            if (!ParseTimestamp(text, column.Type == TParquetType::TimestampUtc, micros)) return false;
            AppendLittleEndian(micros, out);
            return true;
        }
        case TParquetType::Binary: {
            if (text.size() % 2 != 0) return false;
            const std::size_t start = out.size();
            AppendLittleEndian(static_cast<std::uint32_t>(text.size() / 2), out);
            for (std::size_t i = 0; i < text.size(); i += 2) {
                int hi, lo;
                if (!HexValue(text[i], hi) || !HexValue(text[i + 1], lo)) {
                    out.resize(start);
                    return false;
                }
                out += static_cast<char>(hi * 16 + lo);
            }
            return true;
        }
        case TParquetType::Uuid: {
            // Only the 36-character form: the readers give a UUID back in it, so any
            // other spelling ("{...}", no hyphens) would not come back as it went in.
            if (text.size() != 36) return false;
            char bytes[16];
            std::size_t n = 0;
            for (std::size_t i = 0; i < text.size();) {
                if (i == 8 || i == 13 || i == 18 || i == 23) {
                    if (text[i++] != '-') return false;
                    continue;
                }
                int hi, lo;
                if (!HexValue(text[i], hi) || !HexValue(text[i + 1], lo)) return false;
                bytes[n++] = static_cast<char>(hi * 16 + lo);
                i += 2;
            }
            out.append(bytes, sizeof bytes);
            return true;
        }
        case TParquetType::String:
            AppendLittleEndian(static_cast<std::uint32_t>(text.size()), out);
            out.append(text);
            return true;
    }
    return false;
}

}  // namespace quillon
