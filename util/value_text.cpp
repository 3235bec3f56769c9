// Text forms of ODBC values. All formatting uses std::to_chars and fixed separators, so
// the output never depends on the process locale.
#include "util/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "util/utf8_tools.h"

namespace quillon {

namespace {

char* TwoDigits(char* p, int value) {
    p[0] = static_cast<char>('0' + value / 10);
    p[1] = static_cast<char>('0' + value % 10);
    return p + 2;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The digits of text[pos, pos + count) as a number; false unless all are digits.
bool Digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "HH:MM", ":SS" and "." with one to nine digits, from text[pos] to its end.
bool ParseTimeOfDay(std::string_view text, std::size_t pos, int& hour, int& minute, int& second,
                    std::uint32_t& fraction) {
    second = 0;
    fraction = 0;
    if (!Digits(text, pos, 2, hour) || pos + 2 >= text.size() || text[pos + 2] != ':' ||
        !Digits(text, pos + 3, 2, minute))
        return false;
    pos += 5;
    if (pos == text.size()) return true;
    if (text[pos] != ':' || !Digits(text, pos + 1, 2, second)) return false;
    pos += 3;
    if (pos == text.size()) return true;
    if (text[pos] != '.') return false;
    const std::size_t digits = text.size() - pos - 1;
    if (digits < 1 || digits > 9) return false;
    int value = 0;
    if (!Digits(text, pos + 1, digits, value)) return false;
    fraction = static_cast<std::uint32_t>(value);
    for (std::size_t i = digits; i < 9; ++i) fraction *= 10;
    return true;
}

// ".ZZZ" and the finer digits of a nanosecond fraction that are not trailing zeros.
char* PutFraction(char* p, std::uint32_t fraction) {
    *p++ = '.';
    const unsigned ms = fraction / 1000000;
    *p++ = static_cast<char>('0' + ms / 100);
    p = TwoDigits(p, static_cast<int>(ms % 100));
    unsigned rest = fraction % 1000000;
    for (unsigned scale = 100000; rest != 0; scale /= 10) {
        *p++ = static_cast<char>('0' + rest / scale);
        rest %= scale;
    }
    return p;
}

}  // namespace

void FormatOdbcInteger(std::int64_t value, std::string& out) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.assign(buffer, result.ptr);
}

void FormatOdbcDouble(double value, std::string& out) {
    if (std::isnan(value)) {
        out.assign("NAN");
        return;
    }
    if (std::isinf(value)) {
        out.assign(value < 0 ? "-INF" : "INF");
        return;
    }
    if (value == 0) {
        out.assign("0");
        return;
    }
    // The shortest text that reads back as the value; for a normal number with at most 15
    // significant digits it is also the value rounded to 15 digits (no other 15-digit
    // decimal lies as close to the value).
    char sci[40];
    auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    char digits[20];
    int count = 0;
    bool carry = false;
    const char* p = sci;
    const bool negative = *p == '-';
    auto collectDigits = [&] {
        count = 0;
        p = sci + (negative ? 1 : 0);
        for (; p < result.ptr && *p != 'e'; ++p)
            if (*p != '.' && count < 20) digits[count++] = *p;
    };
    collectDigits();
    // Rounding the shortest text at the 15th digit gives the same digits as rounding the
    // value itself, except when that text lies exactly halfway (16 digits ending in 5).
    // Subnormal numbers carry fewer bits than 15 digits need, so neither shortcut holds.
    if (std::fpclassify(value) != FP_NORMAL || (count == 16 && digits[15] == '5')) {
        result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
        collectDigits();
    } else if (count > 15) {
        const bool up = digits[15] >= '5';
        count = 15;
        int i = 14;
        if (up) {
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) ++digits[i];
        }
        if (up && i < 0) {
            // 999999999999999|5.. became 1000000000000000: one more power of ten
            digits[0] = '1';
            carry = true;
        }
    }
    int exponent = 0;
    const char* e = p + 1;
    const bool negativeExponent = *e == '-';
    if (*e == '-' || *e == '+') ++e;
    for (; e < result.ptr; ++e) exponent = exponent * 10 + (*e - '0');
    if (negativeExponent) exponent = -exponent;
    if (carry) ++exponent;
    while (count > 1 && digits[count - 1] == '0') --count;

    char text[48];
    char* w = text;
    if (negative) *w++ = '-';
    if (exponent < 15 && exponent >= -5) {
        if (exponent >= 0) {
            for (int i = 0; i <= exponent; ++i) *w++ = i < count ? digits[i] : '0';
            if (count > exponent + 1) {
                *w++ = '.';
                for (int i = exponent + 1; i < count; ++i) *w++ = digits[i];
            }
        } else {
            *w++ = '0';
            *w++ = '.';
            for (int i = 0; i < -exponent - 1; ++i) *w++ = '0';
            for (int i = 0; i < count; ++i) *w++ = digits[i];
        }
    } else {
        *w++ = digits[0];
        if (count > 1) {
            *w++ = '.';
            for (int i = 1; i < count; ++i) *w++ = digits[i];
        }
        *w++ = 'E';
        w = std::to_chars(w, text + sizeof text, exponent).ptr;
    }
    out.assign(text, w);
}

namespace {
// True when a decimal text is already in the written form: an optional "-", digits
// without a leading zero (or the single digit 0), and a fraction without a trailing
// zero if there is a point; not minus zero.
bool IsWrittenDecimal(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* const intStart = p;
    bool nonZero = false;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) nonZero |= *p++ != '0';
    const auto intDigits = p - intStart;
    if (intDigits == 0 || (intDigits > 1 && *intStart == '0')) return false;
    if (p < end) {
        if (*p != '.') return false;
        const char* const fracStart = ++p;
        while (p < end && static_cast<unsigned>(*p - '0') < 10) nonZero |= *p++ != '0';
        if (p != end || p == fracStart || p[-1] == '0') return false;
    }
    return nonZero || !negative;
}
}  // namespace

void NormalizeDecimalText(std::string_view text, std::string& out) {
    // The common case, a value the driver wrote as it is written here.
    if (IsWrittenDecimal(text)) {
        out.assign(text);
        return;
    }
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    const std::size_t intStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    std::string_view intPart = t.substr(intStart, i - intStart);
    std::string_view fracPart;
    if (i < t.size() && t[i] == '.') {
        const std::size_t fracStart = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        fracPart = t.substr(fracStart, i - fracStart);
    }
    int exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && t[i] == '+') ++i;
        const auto parsed = std::from_chars(t.data() + i, t.data() + t.size(), exponent);
        if (parsed.ec != std::errc() || parsed.ptr == t.data() + i) {
            out.assign(text);
            return;
        }
        i = static_cast<std::size_t>(parsed.ptr - t.data());
    }
    // Not a number we understand, or an exponent that would spell out absurdly many
    // zeros: the driver's text as it is.
    if (i != t.size() || (intPart.empty() && fracPart.empty()) || exponent > 400 || exponent < -400) {
        out.assign(text);
        return;
    }
    // The digits of intPart and fracPart as one run, with zeros on either side: the
    // exponent may move the point outside them. Read in place, so a value costs no buffer
    // (this runs for every value of a decimal column).
    const long intSize = static_cast<long>(intPart.size());
    const long count = intSize + static_cast<long>(fracPart.size());
    auto digit = [&](long k) {
        if (k < 0 || k >= count) return '0';
        return k < intSize ? intPart[static_cast<std::size_t>(k)] : fracPart[static_cast<std::size_t>(k - intSize)];
    };
    const long pointPos = intSize + exponent;  // digits before the point
    long first = 0;
    while (first < count && digit(first) == '0') ++first;
    long last = count;
    while (last > first && digit(last - 1) == '0') --last;

    out.clear();
    if (first == last) {
        out += '0';  // every zero, signed or not
        return;
    }
    if (negative) out += '-';
    if (first >= pointPos)
        out += '0';
    else
        for (long k = first; k < pointPos; ++k) out += digit(k);
    if (last > pointPos) {
        out += '.';
        for (long k = pointPos; k < last; ++k) out += digit(k);
    }
}

namespace {
bool IsCalendarValue(int year, int month, int day, int hour, int minute, int second, std::uint32_t fraction) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
           hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
           fraction <= 999999999;
}
}  // namespace

bool FormatOdbcTimestamp(int year, int month, int day, int hour, int minute, int second, std::uint32_t fraction,
                         std::string& out) {
    if (!IsCalendarValue(year, month, day, hour, minute, second, fraction)) return false;
    char text[40];
    char* p = text;
    p = TwoDigits(p, year / 100);
    p = TwoDigits(p, year % 100);
    *p++ = '-';
    p = TwoDigits(p, month);
    *p++ = '-';
    p = TwoDigits(p, day);
    *p++ = ' ';
    p = TwoDigits(p, hour);
    *p++ = ':';
    p = TwoDigits(p, minute);
    *p++ = ':';
    p = TwoDigits(p, second);
    // Milliseconds are the usual shape; finer fractions (PostgreSQL and SQL Server keep
    // micro- and nanoseconds) get their remaining digits, so no value is cut.
    p = PutFraction(p, fraction);
    out.assign(text, p);
    return true;
}

bool FormatOdbcTime(int hour, int minute, int second, std::uint32_t fraction, std::string& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || fraction > 999999999)
        return false;
    char text[24];
    char* p = TwoDigits(text, hour);
    *p++ = ':';
    p = TwoDigits(p, minute);
    *p++ = ':';
    p = TwoDigits(p, second);
    if (fraction != 0) p = PutFraction(p, fraction);
    out.assign(text, p);
    return true;
}

bool DateTimeText(std::string_view text, std::string& out) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t fraction = 0;
    if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day))
        return false;
    if (text.size() > 10 &&
        ((text[10] != ' ' && text[10] != 'T') || !ParseTimeOfDay(text, 11, hour, minute, second, fraction)))
        return false;
    // Already in the form written, milliseconds and all: the text is the answer.
    if (text.size() == 23 && text[10] == ' ' && text[19] == '.') {
        if (!IsCalendarValue(year, month, day, hour, minute, second, fraction)) return false;
        out.assign(text);
        return true;
    }
    return FormatOdbcTimestamp(year, month, day, hour, minute, second, fraction, out);
}

bool TimeText(std::string_view text, std::string& out) {
    int hour = 0, minute = 0, second = 0;
    std::uint32_t fraction = 0;
    // Two-digit hours only: a longer or signed duration is no time of day.
    return ParseTimeOfDay(text, 0, hour, minute, second, fraction) &&
           FormatOdbcTime(hour, minute, second, fraction, out);
}

namespace {

// The float format's fixed notation of the digits d[0..count) (no trailing zero) with
// the first one at the decimal position `exponent` (-5 to 14).
void PutFixed(bool negative, const char* d, int count, int exponent, std::string& out) {
    char text[48];
    char* w = text;
    if (negative) *w++ = '-';
    if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i) *w++ = i < count ? d[i] : '0';
        if (count > exponent + 1) {
            *w++ = '.';
            for (int i = exponent + 1; i < count; ++i) *w++ = d[i];
        }
    } else {
        *w++ = '0';
        *w++ = '.';
        for (int i = 0; i < -exponent - 1; ++i) *w++ = '0';
        for (int i = 0; i < count; ++i) *w++ = d[i];
    }
    out.assign(text, w);
}

__extension__ typedef unsigned __int128 TUint128;

// The number eight ASCII digits spell, by arithmetic on them as one 64-bit word (the
// first digit in the lowest byte): pairs, then quadruples, then the whole.
std::uint64_t EightDigits(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    word -= 0x3030303030303030ULL;
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFULL;      // two digits per 16 bits
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFULL;    // four per 32 bits
    return (word * 10000 + (word >> 32)) & 0x00000000FFFFFFFFULL;  // all eight
}

// Whether the double `magnitude` (positive, at least 2 to the power -22, below 2 to the
// power 53) lies above, on (0) or below (-1) the decimal `whole` times 10 to the power
// -`places` (`places` 1 to 20). Exact: both sides as 128-bit integers.
int CompareToDecimal(double magnitude, std::uint64_t whole, int places) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - static_cast<int>(bits >> 52);  // magnitude = mantissa / 2^shift
    // mantissa * 10^places against whole * 2^shift
    TUint128 scaled = mantissa;
    for (int k = 0; k < places; ++k) scaled *= 10;
    const TUint128 boundary = static_cast<TUint128>(whole) << shift;
    return scaled > boundary ? 1 : scaled == boundary ? 0 : -1;
}

// The float format of a plain decimal text with more than 15 significant digits
// ("-526934.01909467863", how psqlODBC sends a double): the double the text stands for,
// rounded to 15 digits. Any text that reads back as a double lies within half a unit in
// the last place of it, so the text's own 15 digits are the answer unless the rounding
// boundary lies that close; only then is the text read as a double and weighed against
// the boundary exactly. False outside the fixed-notation range and for a double that
// lies on the boundary. Digits come from `digits`..`end`, skipping the point at `point`
// (or none when `point` is null); `exponent` is the decimal position of the first one.
bool RoundedPlainDecimal(std::string_view text, bool negative, const char* digits, const char* point, const char* end,
                         int exponent, std::string& out) {
    if (exponent > 14 || exponent < -5) return false;  // the float format writes an exponent
    // The first 19 digits as one number: copied together (leaving the point out, zeros
    // after the last) and read eight at a time. Digits after the 19th move the 16th to
    // 19th by less than one unit, which the band below allows for.
    char run[24];
    std::memset(run, '0', sizeof run);
    const char* const firstEnd = point != nullptr ? point : end;
    const auto firstCount = std::min<std::size_t>(static_cast<std::size_t>(firstEnd - digits), 19);
    std::memcpy(run, digits, firstCount);
    if (point != nullptr)
        std::memcpy(run + firstCount, point + 1,
                    std::min<std::size_t>(static_cast<std::size_t>(end - point - 1), 19 - firstCount));
    const std::uint64_t leading =
        EightDigits(run) * 100000000000ULL + EightDigits(run + 8) * 1000 +
        static_cast<std::uint64_t>((run[16] - '0') * 100 + (run[17] - '0') * 10 + (run[18] - '0'));
    static constexpr double kTenTo[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23};
    // The double's binary exponent, from the digits; scaled up a little so that near a
    // power of two it errs to the larger unit.
    const double approximate = static_cast<double>(leading) / kTenTo[18 - exponent] * (1 + 1e-14);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &approximate, sizeof bits);
    const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    double unitInLastPlace = 0;  // 2 to the power binary - 52, built from its bits
    const std::uint64_t ulpBits = static_cast<std::uint64_t>(binary - 52 + 1023) << 52;
    std::memcpy(&unitInLastPlace, &ulpBits, sizeof unitInLastPlace);
    // The 16th to 19th digits, against the halfway point 5000; the band is half a unit in
    // the last place in those units, plus two for the digits after the 19th.
    const std::uint64_t rounded = leading / 10000;
    const auto tail = static_cast<double>(leading % 10000);
    const double band = unitInLastPlace * kTenTo[18 - exponent] / 2 + 2;
    bool up = tail > 5000;
    if (std::fabs(tail - 5000) <= band) {
        double value = 0;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
        if (read.ec != std::errc()) return false;
        const int side = CompareToDecimal(std::fabs(value), rounded * 10 + 5, 15 - exponent);
        if (side == 0) return false;  // halfway: the general path rounds it
        up = side > 0;
    }
    std::uint64_t value = up ? rounded + 1 : rounded;
    if (value >= 1000000000000000ULL) return false;  // 999...9 rounds into the next power of ten
    // 15 digits as two runs of fixed length, so the loops hold no branch to mispredict.
    char d[16];
    std::uint64_t high = value / 10000000, low = value % 10000000;
    for (int k = 14; k >= 8; --k, low /= 10) d[k] = static_cast<char>('0' + low % 10);
    for (int k = 7; k >= 0; --k, high /= 10) d[k] = static_cast<char>('0' + high % 10);
    int significant = 15;
    while (significant > 1 && d[significant - 1] == '0') --significant;
    PutFixed(negative, d, significant, exponent, out);
    return true;
}

// A plain decimal text ("-526934.019094679", the SQLite driver's form, or a longer one)
// in the range the float format writes in fixed notation. With at most 15 significant
// digits the double nearest to the text, rounded to 15 digits, gives back the same
// digits, so the text itself is the answer once its sign, leading and trailing zeros are
// tidied; longer texts are rounded (RoundedPlainDecimal). False for any other text.
// The common cases, kept to one pass over the text and two appends.
bool PlainDecimal(std::string_view text, std::string& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* const intStart = p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) ++p;
    const char* const intEnd = p;
    const char* fracStart = p;
    const char* fracEnd = p;
    if (p < end && *p == '.') {
        fracStart = ++p;
        while (p < end && static_cast<unsigned>(*p - '0') < 10) ++p;
        fracEnd = p;
    }
    if (p != end || (intEnd == intStart && fracEnd == fracStart)) return false;
    const char* intFirst = intStart;
    while (intFirst < intEnd && *intFirst == '0') ++intFirst;
    while (fracEnd > fracStart && fracEnd[-1] == '0') --fracEnd;
    const auto intDigits = static_cast<std::size_t>(intEnd - intFirst);
    std::size_t significant = intDigits + static_cast<std::size_t>(fracEnd - fracStart);
    if (intDigits == 0) {
        const char* first = fracStart;
        while (first < fracEnd && *first == '0') ++first;
        if (first == fracEnd) return false;  // zero: the general path writes it
        // Below 0.00001 the float format switches to an exponent.
        if (first - fracStart > 4) return false;
        significant -= static_cast<std::size_t>(first - fracStart);
        if (significant > 15)
            return RoundedPlainDecimal(text, negative, first, nullptr, fracEnd,
                                       -static_cast<int>(first - fracStart) - 1, out);
    } else if (significant > 15) {
        return RoundedPlainDecimal(text, negative, intFirst, fracStart > intEnd ? intEnd : nullptr, fracEnd,
                                   static_cast<int>(intDigits) - 1, out);
    }
    // Already in the written form (no leading or trailing zero, no bare point, no
    // minus zero): the text is the answer.
    if ((intFirst == intStart || (intDigits == 0 && intEnd - intStart == 1)) && fracEnd == p &&
        (fracStart != fracEnd || fracStart == intEnd) && intEnd > intStart && significant > 0) {
        out.assign(text);
        return true;
    }
    char buffer[40];
    char* w = buffer;
    if (negative) *w++ = '-';
    if (intDigits == 0) {
        *w++ = '0';
    } else {
        std::memcpy(w, intFirst, intDigits);
        w += intDigits;
    }
    if (fracEnd > fracStart) {
        *w++ = '.';
        std::memcpy(w, fracStart, static_cast<std::size_t>(fracEnd - fracStart));
        w += fracEnd - fracStart;
    }
    out.assign(buffer, w);
    return true;
}

}  // namespace

bool DoubleText(std::string_view text, std::string& out) {
    if (text.size() < 64 && PlainDecimal(text, out)) return true;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range ("1e999") is as much no double as a text that is no number.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) return false;
    FormatOdbcDouble(value, out);
    return true;
}

void AppendHexText(const unsigned char* data, std::size_t size, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.resize(start + 2 * size);
    char* w = out.data() + start;
    for (std::size_t i = 0; i < size; ++i) {
        *w++ = hex[data[i] >> 4];
        *w++ = hex[data[i] & 0x0F];
    }
}

void AppendUtf16AsUtf8(const char16_t* data, std::size_t units, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + 3 * units);  // a UTF-16 unit never needs more than 3 UTF-8 bytes
    char* w = out.data() + start;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = data[i];
        if (c < 0x80) {
            *w++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (data[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        w = PutUtf8(w, c);
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace quillon
