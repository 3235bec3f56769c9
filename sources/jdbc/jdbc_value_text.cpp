// JDBC values in the ODBC source's text: the bridge sends plain texts ("2024-1-5" for a
// date, Double.toString for a double, one char per byte for binary) and the ODBC
// source's routines give them their form, so both sources follow one set of rules.
#include "sources/jdbc/jdbc_value_text.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "util/ascii_text.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// java.sql.Types codes.
enum : int {
    kBit = -7,
    kTinyInt = -6,
    kSmallInt = 5,
    kInteger = 4,
    kBigInt = -5,
    kFloat = 6,
    kReal = 7,
    kDouble = 8,
    kNumeric = 2,
    kDecimal = 3,
    kDate = 91,
    kTime = 92,
    kTimestamp = 93,
    kBinary = -2,
    kVarBinary = -3,
    kLongVarBinary = -4,
    kBlob = 2004,
    kBoolean = 16,
};

// Reads the numbers of "a-b-c d:e:f.g" (any separators) into parts; false when the
// text does not hold `count` numbers.
bool ReadNumbers(std::string_view text, long long* parts, int count) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (p == end) return false;
            ++p;  // the separator
        }
        const auto result = std::from_chars(p, end, parts[i]);
        if (result.ec != std::errc()) return false;
        p = result.ptr;
    }
    return p == end;
}

// A text that is no calendar value is delivered as the database wrote it.
void AsWritten(std::string& text, std::string& out) {
    std::swap(text, out);
}

int Narrow(long long value) {
    return value < -100000 || value > 100000 ? -1 : static_cast<int>(value);
}

void Plain(std::string& text, std::string& out) {
    std::swap(text, out);
}

void Decimal(std::string& text, std::string& out) {
    NormalizeDecimalText(text, out);
}

void Double(std::string& text, std::string& out) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        std::swap(text, out);  // "NaN" and "Infinity" are read above; anything else stays
        return;
    }
    FormatOdbcDouble(value, out);
}

void Date(std::string& text, std::string& out) {
    long long p[3];
    if (!ReadNumbers(text, p, 3) || !FormatOdbcTimestamp(Narrow(p[0]), Narrow(p[1]), Narrow(p[2]), 0, 0, 0, 0, out))
        AsWritten(text, out);
}

void Timestamp(std::string& text, std::string& out) {
    long long p[7];
    if (!ReadNumbers(text, p, 7) || p[6] < 0 || p[6] > 999999999 ||
        !FormatOdbcTimestamp(Narrow(p[0]), Narrow(p[1]), Narrow(p[2]), Narrow(p[3]), Narrow(p[4]), Narrow(p[5]),
                             static_cast<std::uint32_t>(p[6]), out))
        AsWritten(text, out);
}

void Time(std::string& text, std::string& out) {
    long long p[3];
    if (!ReadNumbers(text, p, 3) || !FormatOdbcTime(Narrow(p[0]), Narrow(p[1]), Narrow(p[2]), 0, out))
        AsWritten(text, out);
}

void Binary(std::string& text, std::string& out) {
    out.clear();
    AppendHexText(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
}

// GUIDs in capitals, as ODBC drivers give them.
void Guid(std::string& text, std::string& out) {
    std::swap(text, out);
    for (char& c : out) c = AsciiUpper(c);
}

}  // namespace

TJdbcTextFormat JdbcTextFormat(int typeCode, std::string_view typeName, bool& binary) {
    binary = false;
    switch (typeCode) {
        case kNumeric:
        case kDecimal:
            return Decimal;
        case kFloat:
        case kReal:
        case kDouble:
            return Double;
        case kDate:
            return Date;
        case kTimestamp:
            return Timestamp;
        case kTime:
            return Time;
        case kBinary:
        case kVarBinary:
        case kLongVarBinary:
        case kBlob:
            binary = true;
            return Binary;
        case kBit:
        case kBoolean:
        case kTinyInt:
        case kSmallInt:
        case kInteger:
        case kBigInt:
            return Plain;  // the bridge's text is already the exact number
        default:
            return UpperAscii(typeName) == "UUID" ? Guid : Plain;
    }
}

}  // namespace quillon
