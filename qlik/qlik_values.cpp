// Text forms of numbers and date-times for the QVX and QVD formats.
#include <charconv>
#include <cmath>
#include <ctime>

#include "qlik/qlik_values_internal.h"
#include "util/ascii_text.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// For example, DayNumberFromStamp of 1970-01-02 00:00:00 gives 1 + 25569 = 25570.
constexpr double kUnixEpochDay = 25569.0;  // 1970-01-01 as a day number
constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts 29 February at the end of the year. For 1970-01-01: y=1969,
    // era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
    y -= m <= 2;
    // Floors the division for negative years, so each era spans exactly 400 years (146097 days).
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil; z=0 yields 1970, 1, 1.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days inside the 400-year era before dividing by 365, giving the year within
    // the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Puts zeros in front up to width but never cuts. 7 with width 2 gives "07"; 12345 with width 4
// stays "12345".
void AppendPadded(std::string& out, std::int64_t value, int width) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) out.push_back('0');
    out.append(buf, end);
}

// Trims only spaces and tabs, not line breaks.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits a day number into whole days since 1970 and milliseconds into the day. A
// negative day number keeps its time of day as a positive fraction, as date-times do.
bool SplitDayNumber(double days, std::int64_t& unixDays, std::int64_t& ms) {
    // Refuses non-finite values and any outside the fixed range; the caller then appends nothing.
    if (!std::isfinite(days) || days < -693593.0 || days >= 2958466.0) return false;
    double whole = std::trunc(days);
    // The fraction is rounded to whole milliseconds, so 0.5 gives 43200000. Rounding can reach a
    // full day: 1.9999999999 gives 86400000, which is carried into the whole part as day 2 at
    // 00:00.
    ms = std::llround(std::fabs(days - whole) * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        whole += days < 0 ? -1.0 : 1.0;
    }
    // Shifts to days since 1970; 25569.5 gives 0 days and 43200000 ms.
    unixDays = static_cast<std::int64_t>(whole) - static_cast<std::int64_t>(kUnixEpochDay);
    return true;
}

}  // namespace

// NaN and infinities are written as NAN, INF and -INF. Other values use the shortest text that
// reads back to the same double, such as "0.1" or "1e+20".
void AppendNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NAN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-INF" : "INF";
        return;
    }
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

// The thread_local text is reused between calls, so formatting allocates only when a longer text
// is needed, and threads do not share it.
void AppendShownNumber(std::string& out, double value) {
    thread_local std::string text;
    FormatOdbcDouble(value, text);
    out += text;
}

// Letters d, h, m, s and f (either case) select units; brackets are dropped and any other
// character is copied. Returns false, with out untouched, for a non-finite value or one too large
// to count. Example: 1.5 days with "[h]:mm:ss" gives total 129600 seconds and "36:00:00".
bool AppendDaysAsInterval(std::string& out, double days, std::string_view format) {
    // Units from the largest: days, hours, minutes, seconds, then the fraction.
    constexpr std::int64_t kSeconds[] = {86400, 3600, 60, 1};
    auto unitOf = [](char c) {
        switch (c) {
            case 'D':
            case 'd':
                return 0;
            case 'h':
            case 'H':
                return 1;
            case 'm':
            case 'M':
                return 2;
            case 's':
            case 'S':
                return 3;
            case 'f':
            case 'F':
                return 4;
            default:
                return -1;
        }
    };
    bool present[5] = {};
    int fractionDigits = 0;
    auto scan = [&](std::string_view f) {
        bool any = false;
        for (const char c : f) {
            const int unit = unitOf(c);
            if (unit < 0) continue;
            present[unit] = any = true;
            if (unit == 4) ++fractionDigits;
        }
        return any;
    };
    // A format without any unit letter falls back to hours, minutes and seconds.
    if (!scan(format)) {
        format = "[h]:mm:ss";
        scan(format);
    }
    if (!std::isfinite(days)) return false;
    // Everything is counted in the smallest unit shown, rounded once.
    int smallest = 0;
    for (int u = 0; u < 5; ++u)
        if (present[u]) smallest = u;
    const int shownDigits = std::min(fractionDigits, 9);
    std::int64_t perSecond = 1;
    for (int i = 0; i < shownDigits; ++i) perSecond *= 10;
    const double scale =
        smallest == 4 ? 86400.0 * static_cast<double>(perSecond) : 86400.0 / static_cast<double>(kSeconds[smallest]);
    const double scaled = std::fabs(days) * scale;
    // Keeps the rounded count within int64 range. Returning here happens before any character is
    // appended.
    if (!(scaled < 9.0e18)) return false;
    const auto total = static_cast<std::int64_t>(std::llround(scaled));
    // The size of each unit in smallest units; the fraction's is one.
    std::int64_t size[5];
    // Unit sizes in counting units. With minutes smallest, a day is 1440, an hour 60 and a minute
    // 1.
    for (int u = 0; u < 4; ++u) size[u] = smallest == 4 ? kSeconds[u] * perSecond : kSeconds[u] / kSeconds[smallest];
    size[4] = 1;
    // At least one unit is present, because the scan above guaranteed it, so this loop stops.
    int largest = 0;
    while (!present[largest]) ++largest;
    // The largest unit shown is not wrapped; each smaller one is taken modulo its ratio to the
    // next larger unit shown. With "d hh" and 1.5 days: total 36 hours, d=1 and hh=36%24=12.
    auto valueOf = [&](int unit) {
        const std::int64_t whole = total / size[unit];
        if (unit == largest) return whole;
        int larger = unit - 1;
        while (!present[larger]) --larger;
        return whole % (size[larger] / size[unit]);
    };
    // The sign is written once, at the front. It is left out when rounding gives zero, so a tiny
    // negative value prints as zero without a minus.
    if (days < 0 && total != 0) out.push_back('-');
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        const int unit = unitOf(c);
        if (unit < 0) {
            if (c != '[' && c != ']') out.push_back(c);
            ++i;
            continue;
        }
        // A run of the same letter is one field; its width is the run length, capped at 2, so
        // "[h]" pads to one digit and "hhh" to two.
        std::size_t run = 1;
        while (i + run < format.size() && unitOf(format[i + run]) == unit) ++run;
        i += run;
        if (unit == 4) {
            // The digits of the fraction, from the tenths; digits past nine are zeros.
            const std::int64_t fraction = total % perSecond;
            AppendPadded(out, fraction, shownDigits);
            for (std::size_t k = static_cast<std::size_t>(shownDigits); k < run; ++k) out.push_back('0');
            continue;
        }
        AppendPadded(out, valueOf(unit), static_cast<int>(std::min<std::size_t>(run, 2)));
    }
    return true;
}

// 24 bytes hold any 64-bit value, sign included.
void AppendNumber(std::string& out, std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

void AppendNumber(std::string& out, std::uint64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

// Writes "YYYY-MM-DD HH:NN:SS.mmm"; 25569.5 gives "1970-01-01 12:00:00.000". Returns false,
// appending nothing, when the value is refused or falls outside years 1 to 9999.
bool AppendDayNumberAsDateTime(std::string& out, double days) {
    std::int64_t unixDays = 0;
    std::int64_t ms = 0;
    if (!SplitDayNumber(days, unixDays, ms)) return false;
    std::int64_t y = 0;
    unsigned m = 0;
    unsigned d = 0;
    CivilFromDays(unixDays, y, m, d);
    // The year is checked before any character is appended, so a refused value leaves out
    // unchanged.
    if (y < 1 || y > 9999) return false;
    AppendPadded(out, y, 4);
    out.push_back('-');
    AppendPadded(out, m, 2);
    out.push_back('-');
    AppendPadded(out, d, 2);
    out.push_back(' ');
    AppendPadded(out, ms / 3600000, 2);
    out.push_back(':');
    AppendPadded(out, ms / 60000 % 60, 2);
    out.push_back(':');
    AppendPadded(out, ms / 1000 % 60, 2);
    out.push_back('.');
    AppendPadded(out, ms % 1000, 3);
    return true;
}

// Truncates to whole seconds, with a one-microsecond tolerance that absorbs floating error just
// below a second boundary. It then drops the ".mmm". 25569.5 gives "1970-01-01 12:00:00"; a
// refused value gives an empty string.
std::string DayNumberToStampText(double days) {
    std::string text;
    if (!AppendDayNumberAsDateTime(text, std::floor(days * 86400.0 + 1e-6) / 86400.0)) return {};
    text.resize(19);
    return text;
}

// An all-zero date means a time alone, taken as a fraction of a day: 06:00:00 gives 0.25.
// Otherwise, a stamp of 1970-01-02 06:00:00 gives 25570.25.
double DayNumberFromStamp(const TSQLTimeStamp& s) {
    if (s.Year == 0 && s.Month == 0 && s.Day == 0) return (s.Hour * 3600.0 + s.Minute * 60.0 + s.Second) / 86400.0;
    const std::int64_t days = DaysFromCivil(s.Year, s.Month, s.Day);
    return static_cast<double>(days) + kUnixEpochDay + (s.Hour * 3600.0 + s.Minute * 60.0 + s.Second) / 86400.0;
}

// Local time, in whole seconds.
double NowAsDayNumber() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    TSQLTimeStamp s;
    s.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
    s.Month = static_cast<std::uint16_t>(local.tm_mon + 1);
    s.Day = static_cast<std::uint16_t>(local.tm_mday);
    s.Hour = static_cast<std::uint16_t>(local.tm_hour);
    s.Minute = static_cast<std::uint16_t>(local.tm_min);
    s.Second = static_cast<std::uint16_t>(local.tm_sec);
    return DayNumberFromStamp(s);
}

// Strips one leading '+', which from_chars would refuse. The whole trimmed text must be consumed:
// " +2 " gives 2, while "1.5x" fails. An out-of-range value such as "1e400" also fails.
bool ParseNumber(std::string_view text, double& value) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "1.0" fails because the '.' is left unread, and a value beyond int64 range fails through the
// error code.
bool ParseInteger(std::string_view text, std::int64_t& value) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "2" gives true and "0" gives false; "yes" returns false. On failure, value is left unchanged.
bool ParseBoolean(std::string_view text, bool& value) {
    text = Trim(text);
    auto equalsNoCase = [&](std::string_view word) { return EqualsIgnoringCase(text, word); };
    if (equalsNoCase("true")) {
        value = true;
        return true;
    }
    if (equalsNoCase("false")) {
        value = false;
        return true;
    }
    std::int64_t number = 0;
    if (!ParseInteger(text, number)) return false;
    value = number != 0;
    return true;
}

// Accepts "YYYY-MM-DD", optionally followed by " HH:NN:SS", optionally followed by '.' and one or
// more digits. Any other shape returns false with days unchanged.
bool ParseDateTimeText(std::string_view text, double& days) {
    text = Trim(text);
    // Reads exactly count digits at pos; running past the end of the text or meeting a non-digit
    // fails.
    auto digits = [&](std::size_t pos, std::size_t count, int& out) {
        if (pos + count > text.size()) return false;
        out = 0;
        for (std::size_t i = pos; i < pos + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits(0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' ||
        !digits(8, 2, d))
        return false;
    double fraction = 0;
    if (text.size() > 10) {
        if (text.size() < 19 || text[10] != ' ' || !digits(11, 2, h) || text[13] != ':' || !digits(14, 2, mi) ||
            text[16] != ':' || !digits(17, 2, s))
            return false;
        if (text.size() > 19) {
            // A '.' with no digits after it is refused.
            if (text[19] != '.' || text.size() == 20) return false;
            double scale = 0.1;
            // Each digit is weighted one tenth of the previous, so ".25" adds 0.25 seconds.
            for (std::size_t i = 20; i < text.size(); ++i, scale /= 10) {
                if (text[i] < '0' || text[i] > '9') return false;
                fraction += (text[i] - '0') * scale;
            }
        }
    }
    // Fields are range-checked only after the whole shape has been read.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    // For example, "1970-01-02 06:00:00" gives 1 + 25569 + 0.25 = 25570.25.
    days = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d))) + kUnixEpochDay +
           (h * 3600.0 + mi * 60.0 + s + fraction) / 86400.0;
    return true;
}

// Only &, < and > are replaced. Quotes are copied as they are, which element content allows.
void AppendXmlEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
}

// ("Tag", "a<b") appends "<Tag>a&lt;b</Tag>" and CR LF. The tag itself is not escaped.
void AddElement(std::string& out, std::string_view tag, std::string_view value) {
    out += '<';
    out += tag;
    out += '>';
    AppendXmlEscaped(out, value);
    out += "</";
    out += tag;
    out += ">\r\n";
}

// Trims space, tab, CR and LF before comparing. Returns the first matching index, or -1 when none
// matches.
int FindHeaderName(std::span<const std::string_view> names, std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    for (std::size_t k = 0; k < names.size(); ++k) {
        // The names are in capitals: any case of the text matches.
        if (EqualsIgnoringCase(text, names[k])) return static_cast<int>(k);
    }
    return -1;
}

}  // namespace quillon
