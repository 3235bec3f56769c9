// Binary PostgreSQL values as text. Each routine writes through a small stack buffer or
// straight into `out`, so a value costs no allocation once `out` has grown.
#include "sources/native/pg_binary_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "util/utf8_tools.h"
#include "util/value_text.h"

namespace quillon {

namespace {

constexpr const char* kWrongLength = "the value has the wrong length for its type";
constexpr const char* kNoUtf8 = "the value holds bytes that are no UTF-8";

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;
// Days from 1970-01-01 to 2000-01-01, where PostgreSQL counts dates and times from.
constexpr std::int64_t kDaysTo2000 = 10957;

std::uint16_t Be16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::uint32_t Be32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::uint64_t Be64(const char* p) {
    return (std::uint64_t{Be32(p)} << 32) | Be32(p + 4);
}

template <typename T>
const char* PutInteger(T value, std::string& out) {
    char text[24];
    out.assign(text, std::to_chars(text, text + sizeof text, value).ptr);
    return nullptr;
}

// `value` with at least `width` digits, zeros in front.
char* PutPadded(char* p, std::uint64_t value, int width) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto n = end - digits; n < width; ++n) *p++ = '0';
    std::memcpy(p, digits, static_cast<std::size_t>(end - digits));
    return p + (end - digits);
}

// The proleptic Gregorian date of a day counted from 1970-01-01 (year 0 is 1 BC), by
// 400-year eras of 146097 days counted from 0000-03-01, so February ends a year.
void CivilDate(std::int64_t days, std::int64_t& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<std::uint32_t>(days - era * 146097);
    const std::uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::uint32_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// The server's ISO text of a date: at least four year digits, a year before 1 counted
// back from 1 BC, whose " BC" the caller adds at the very end.
char* PutServerDate(char* p, std::int64_t year, int month, int day) {
    p = PutPadded(p, static_cast<std::uint64_t>(year > 0 ? year : 1 - year), 4);
    *p++ = '-';
    p = PutPadded(p, static_cast<std::uint64_t>(month), 2);
    *p++ = '-';
    return PutPadded(p, static_cast<std::uint64_t>(day), 2);
}

// "HH:MM:SS" and, when there are microseconds, "." with their digits up to the last
// that is not zero, as the server writes times.
char* PutServerClock(char* p, std::uint64_t hours, int minutes, int seconds, int micros) {
    p = PutPadded(p, hours, 2);
    *p++ = ':';
    p = PutPadded(p, static_cast<std::uint64_t>(minutes), 2);
    *p++ = ':';
    p = PutPadded(p, static_cast<std::uint64_t>(seconds), 2);
    if (micros != 0) {
        *p++ = '.';
        int digits = 6;
        while (micros % 10 == 0) {
            micros /= 10;
            --digits;
        }
        p = PutPadded(p, static_cast<std::uint64_t>(micros), digits);
    }
    return p;
}

// A time stamp in microseconds from 2000-01-01 00:00: the value text of a calendar value,
// the server's text (with `zone` after the time, and " BC") for any other.
const char* PutTimestamp(std::string_view bytes, const char* zone, std::string& out) {
    if (bytes.size() != 8) return kWrongLength;
    const auto micros = static_cast<std::int64_t>(Be64(bytes.data()));
    if (micros == std::numeric_limits<std::int64_t>::max()) {
        out.assign("infinity");
        return nullptr;
    }
    if (micros == std::numeric_limits<std::int64_t>::min()) {
        out.assign("-infinity");
        return nullptr;
    }
    std::int64_t days = micros / kMicrosPerDay;
    std::int64_t clock = micros % kMicrosPerDay;
    if (clock < 0) {
        clock += kMicrosPerDay;
        --days;
    }
    std::int64_t year = 0;
    int month = 0, day = 0;
    CivilDate(days + kDaysTo2000, year, month, day);
    const auto seconds = static_cast<int>(clock / kMicrosPerSecond);
    const auto fraction = static_cast<int>(clock % kMicrosPerSecond);
    if (year >= 1 && year <= 9999 &&
        FormatOdbcTimestamp(static_cast<int>(year), month, day, seconds / 3600, seconds / 60 % 60, seconds % 60,
                            static_cast<std::uint32_t>(fraction) * 1000, out))
        return nullptr;
    char text[64];
    char* p = PutServerDate(text, year, month, day);
    *p++ = ' ';
    p = PutServerClock(p, static_cast<std::uint64_t>(seconds / 3600), seconds / 60 % 60, seconds % 60, fraction);
    for (const char* z = zone; *z != '\0'; ++z) *p++ = *z;
    if (year <= 0) p = std::strcpy(p, " BC") + 3;
    out.assign(text, p);
    return nullptr;
}

// " 3 days", "-1 mons", "+2 years": one part of the postgres interval style. After a
// negative part a positive one carries its "+".
char* PutIntervalPart(char* p, std::int64_t value, const char* unit, bool& first, bool& afterNegative) {
    if (value == 0) return p;
    if (!first) *p++ = ' ';
    if (afterNegative && value > 0) *p++ = '+';
    p = std::to_chars(p, p + 24, value).ptr;
    *p++ = ' ';
    while (*unit != '\0') *p++ = *unit++;
    if (value != 1) *p++ = 's';
    afterNegative = value < 0;
    first = false;
    return p;
}

}  // namespace

const char* BinaryBool(std::string_view bytes, std::string& out) {
    if (bytes.size() != 1) return kWrongLength;
    out.assign(1, bytes[0] != 0 ? '1' : '0');
    return nullptr;
}

const char* BinaryInt16(std::string_view bytes, std::string& out) {
    if (bytes.size() != 2) return kWrongLength;
    return PutInteger(static_cast<std::int16_t>(Be16(bytes.data())), out);
}

const char* BinaryInt32(std::string_view bytes, std::string& out) {
    if (bytes.size() != 4) return kWrongLength;
    return PutInteger(static_cast<std::int32_t>(Be32(bytes.data())), out);
}

const char* BinaryInt64(std::string_view bytes, std::string& out) {
    if (bytes.size() != 8) return kWrongLength;
    return PutInteger(static_cast<std::int64_t>(Be64(bytes.data())), out);
}

const char* BinaryOid(std::string_view bytes, std::string& out) {
    if (bytes.size() != 4) return kWrongLength;
    return PutInteger(Be32(bytes.data()), out);
}

const char* BinaryFloat4(std::string_view bytes, std::string& out) {
    if (bytes.size() != 4) return kWrongLength;
    const std::uint32_t bits = Be32(bytes.data());
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) {
        FormatOdbcDouble(value, out);
        return nullptr;
    }
    // The text form of a real is its shortest decimal, which is then read as a double:
    // the same digits here, not those of the float widened to a double.
    char text[32];
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    double widened = 0;
    std::from_chars(text, end, widened);
    FormatOdbcDouble(widened, out);
    return nullptr;
}

const char* BinaryFloat8(std::string_view bytes, std::string& out) {
    if (bytes.size() != 8) return kWrongLength;
    const std::uint64_t bits = Be64(bytes.data());
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    FormatOdbcDouble(value, out);
    return nullptr;
}

const char* BinaryNumeric(std::string_view bytes, std::string& out) {
    // ndigits, weight (of the first digit, in powers of 10000), sign, display scale, then
    // ndigits base-10000 digits.
    if (bytes.size() < 8) return kWrongLength;
    const char* p = bytes.data();
    const int count = static_cast<std::int16_t>(Be16(p));
    const int weight = static_cast<std::int16_t>(Be16(p + 2));
    const std::uint16_t sign = Be16(p + 4);
    const int scale = static_cast<std::int16_t>(Be16(p + 6));
    if (count < 0 || bytes.size() != 8 + 2 * static_cast<std::size_t>(count) || scale < 0) return kWrongLength;
    switch (sign) {
        case 0x0000:
        case 0x4000:
            break;
        case 0xC000:
            out.assign("NaN");
            return nullptr;
        case 0xD000:
            out.assign("Infinity");
            return nullptr;
        case 0xF000:
            out.assign("-Infinity");
            return nullptr;
        default:
            return "the value has an unknown numeric sign";
    }
    const char* digits = p + 8;
    auto group = [&](int index) -> unsigned { return index >= 0 && index < count ? Be16(digits + 2 * index) : 0u; };
    for (int i = 0; i < count; ++i)
        if (group(i) > 9999) return "the value has a numeric digit beyond 9999";
    // As the text form gives it with every trailing zero of the fraction dropped, and
    // no sign on zero.
    out.clear();
    if (sign == 0x4000) out += '-';
    bool started = false;
    char four[4];
    for (int g = 0; g <= weight; ++g) {
        unsigned d = group(g);
        if (!started) {
            if (d == 0) continue;
            out.append(four, std::to_chars(four, four + 4, d).ptr);
            started = true;
            continue;
        }
        for (int k = 3; k >= 0; --k, d /= 10) four[k] = static_cast<char>('0' + d % 10);
        out.append(four, 4);
    }
    if (!started) out += '0';
    const std::size_t point = out.size();
    out += '.';
    for (int g = weight + 1; static_cast<int>(out.size() - point - 1) < scale; ++g) {
        unsigned d = group(g);
        for (int k = 3; k >= 0; --k, d /= 10) four[k] = static_cast<char>('0' + d % 10);
        out.append(four, 4);
    }
    out.resize(point + 1 + static_cast<std::size_t>(scale));
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    if (out.size() == 2 && out[0] == '-' && out[1] == '0') out.assign(1, '0');
    return nullptr;
}

const char* BinaryText(std::string_view bytes, std::string& out) {
    if (!IsValidUtf8(bytes)) return kNoUtf8;
    out.assign(bytes);
    return nullptr;
}

const char* BinaryJsonb(std::string_view bytes, std::string& out) {
    if (bytes.empty() || bytes[0] != 1) return "the jsonb value has an unknown format version";
    return BinaryText(bytes.substr(1), out);
}

const char* BinaryBytea(std::string_view bytes, std::string& out) {
    out.clear();
    AppendHexText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    return nullptr;
}

const char* BinaryUuid(std::string_view bytes, std::string& out) {
    if (bytes.size() != 16) return kWrongLength;
    static constexpr char hex[] = "0123456789ABCDEF";
    char text[36];
    char* w = text;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *w++ = '-';
        const auto b = static_cast<unsigned char>(bytes[i]);
        *w++ = hex[b >> 4];
        *w++ = hex[b & 0x0F];
    }
    out.assign(text, sizeof text);
    return nullptr;
}

const char* BinaryDate(std::string_view bytes, std::string& out) {
    if (bytes.size() != 4) return kWrongLength;
    const auto days = static_cast<std::int32_t>(Be32(bytes.data()));
    if (days == std::numeric_limits<std::int32_t>::max()) {
        out.assign("infinity");
        return nullptr;
    }
    if (days == std::numeric_limits<std::int32_t>::min()) {
        out.assign("-infinity");
        return nullptr;
    }
    std::int64_t year = 0;
    int month = 0, day = 0;
    CivilDate(days + kDaysTo2000, year, month, day);
    if (year >= 1 && year <= 9999 && FormatOdbcTimestamp(static_cast<int>(year), month, day, 0, 0, 0, 0, out))
        return nullptr;
    char text[32];
    char* p = PutServerDate(text, year, month, day);
    if (year <= 0) p = std::strcpy(p, " BC") + 3;
    out.assign(text, p);
    return nullptr;
}

const char* BinaryTime(std::string_view bytes, std::string& out) {
    if (bytes.size() != 8) return kWrongLength;
    const auto micros = static_cast<std::int64_t>(Be64(bytes.data()));
    if (micros < 0 || micros > kMicrosPerDay) return "the time of day is outside one day";
    const auto seconds = static_cast<int>(micros / kMicrosPerSecond);
    const auto fraction = static_cast<int>(micros % kMicrosPerSecond);
    if (FormatOdbcTime(seconds / 3600, seconds / 60 % 60, seconds % 60, static_cast<std::uint32_t>(fraction) * 1000,
                       out))
        return nullptr;
    // 24:00:00, which the type allows and no ODBC time of day is.
    char text[24];
    out.assign(text, PutServerClock(text, 24, 0, 0, 0));
    return nullptr;
}

const char* BinaryTimeTz(std::string_view bytes, std::string& out) {
    // The time of day in microseconds, then the zone in seconds west of Greenwich; the
    // server's text, offset and all, as the text form has it.
    if (bytes.size() != 12) return kWrongLength;
    const auto micros = static_cast<std::int64_t>(Be64(bytes.data()));
    const auto west = static_cast<std::int32_t>(Be32(bytes.data() + 8));
    if (micros < 0 || micros > kMicrosPerDay) return "the time of day is outside one day";
    if (west < -86400 || west > 86400) return "the time zone offset is beyond one day";
    const auto seconds = static_cast<int>(micros / kMicrosPerSecond);
    char text[48];
    char* p = PutServerClock(text, static_cast<std::uint64_t>(seconds / 3600), seconds / 60 % 60, seconds % 60,
                             static_cast<int>(micros % kMicrosPerSecond));
    const int east = -west;
    *p++ = east < 0 ? '-' : '+';
    const int offset = east < 0 ? -east : east;
    p = PutPadded(p, static_cast<std::uint64_t>(offset / 3600), 2);
    if (offset % 3600 != 0) {
        *p++ = ':';
        p = PutPadded(p, static_cast<std::uint64_t>(offset / 60 % 60), 2);
        if (offset % 60 != 0) {
            *p++ = ':';
            p = PutPadded(p, static_cast<std::uint64_t>(offset % 60), 2);
        }
    }
    out.assign(text, p);
    return nullptr;
}

const char* BinaryTimestamp(std::string_view bytes, std::string& out) {
    return PutTimestamp(bytes, "", out);
}

const char* BinaryTimestampUtc(std::string_view bytes, std::string& out) {
    return PutTimestamp(bytes, "+00", out);
}

const char* BinaryInterval(std::string_view bytes, std::string& out) {
    // Microseconds, days, months; written in the postgres style: years, months and days
    // as words, then the clock part, signed, unless it is zero and something came before.
    if (bytes.size() != 16) return kWrongLength;
    const auto micros = static_cast<std::int64_t>(Be64(bytes.data()));
    const auto days = static_cast<std::int32_t>(Be32(bytes.data() + 8));
    const auto months = static_cast<std::int32_t>(Be32(bytes.data() + 12));
    char text[160];
    char* p = text;
    bool first = true;
    bool afterNegative = false;
    p = PutIntervalPart(p, months / 12, "year", first, afterNegative);
    p = PutIntervalPart(p, months % 12, "mon", first, afterNegative);
    p = PutIntervalPart(p, days, "day", first, afterNegative);
    if (first || micros != 0) {
        if (!first) *p++ = ' ';
        if (micros < 0)
            *p++ = '-';
        else if (afterNegative)
            *p++ = '+';
        // The magnitude, as unsigned: the most negative count has no positive twin.
        const std::uint64_t magnitude =
            micros < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
        const std::uint64_t seconds = magnitude / kMicrosPerSecond;
        p = PutServerClock(p, seconds / 3600, static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                           static_cast<int>(magnitude % kMicrosPerSecond));
    }
    out.assign(text, p);
    return nullptr;
}

}  // namespace quillon
