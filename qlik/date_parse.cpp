// Reading dates and times from text by a user-written format.
#include "qlik/date_parse.h"

#include <array>
#include <ctime>

#include "util/utf8_tools.h"

namespace quillon {

namespace {

// Month names and the PM designator are fixed English: output never depends on the
// user's locale.
constexpr std::array<std::string_view, 12> kMonthNames = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                                          "MAY",       "JUNE",     "JULY",     "AUGUST",
                                                          "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
// A marker whose upper-cased text starts with this adds 12 to an hour below 12.
constexpr char32_t kPmFirstChar = U'P';
// With currentYear 2024 the window starts at 1974: "80" becomes 1980, while "10" first gives 1910,
// which is before 1974 and so becomes 2010.
constexpr int kTwoDigitYearWindow = 50;
constexpr std::u32string_view kLetters = U"YMDHNSFT";
// The position of a letter in kLetters is its slot in items, so this order must match that string.
enum { kYear, kMonth, kDay, kHour, kMinute, kSecond, kFraction, kMarker };

// Only a to z change; letters of other scripts keep their case.
char32_t AsciiUpper(char32_t c) {
    return (c >= U'a' && c <= U'z') ? c - 32 : c;
}

// Decodes UTF-8 into code points, upper-casing a to z; a byte that starts no valid
// sequence stands for itself so nothing is lost from the error text.
std::u32string DecodeUpper(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes comes from the lead byte's high bits: 110xxxxx has 1,
        // 1110xxxx has 2, 11110xxx has 3, and a stray continuation byte or 0xF8 and above gives
        // -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The whole sequence must lie inside s.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cb & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out.push_back(b);
            ++i;
            continue;
        }
        out.push_back(AsciiUpper(cp));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) AppendUtf8(out, c);
    return out;
}

bool IsWhiteSpace(char32_t c) {
    return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Collects one letter's part: value from its digits, StrValue from non-digit text (month names,
// AM/PM), and digits with the count of digits taken.
struct TDTItem {
    std::uint16_t value = 0;
    std::u32string StrValue;
    std::uint8_t digits = 0;
    bool parsed = false;

    void AddDigit(char32_t c) {
        // The digits "2024" accumulate as 2, 20, 202, 2024.
        value = static_cast<std::uint16_t>(value * 10 + static_cast<unsigned>(c - U'0'));
        ++digits;
        parsed = true;
    }
};

}  // namespace

int MonthFromName(std::string_view Text) {
    const std::string upper = EncodeUtf8(DecodeUpper(Text));
    for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
        // Any prefix matches, and the first month wins: "MA" gives 3 (March, before May) and "JU"
        // gives 6.
        if (kMonthNames[m].substr(0, upper.size()) == upper && upper.size() <= kMonthNames[m].size())
            return static_cast<int>(m) + 1;
    }
    return 0;
}

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX reentrant form, filling local instead of a shared buffer.
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

TSQLTimeStamp ParseDateTimeByFormat(std::string_view Value, std::string_view Format) {
    return ParseDateTimeByFormat(Value, Format, CurrentYear());
}

TSQLTimeStamp ParseDateTimeByFormat(std::string_view Value, std::string_view Format, int currentYear) {
    const std::u32string value = DecodeUpper(Value);
    const std::u32string format = DecodeUpper(Format);
    std::array<TDTItem, 8> items{};

    std::size_t i = 0;
    while (i < value.size() && value[i] == U' ') ++i;
    std::size_t p = 0;
    bool good = true;
    bool singleQuoted = false;
    bool doubleQuoted = false;
    // Stops at the end of either text: format letters left over stay unparsed, and value text left
    // over is ignored.
    while (good && i < value.size() && p < format.size()) {
        const char32_t c = format[p++];
        // Quotes consume nothing; letters inside them keep their meaning and ':' is the
        // time separator ':' either way, so quoting only needs tracking for the quotes.
        if (c == U'\'' && !doubleQuoted) {
            singleQuoted = !singleQuoted;
            continue;
        }
        if (c == U'"' && !singleQuoted) {
            doubleQuoted = !doubleQuoted;
            continue;
        }
        const char32_t v = value[i];
        const std::size_t letter = kLetters.find(c);
        if (letter != std::u32string_view::npos) {
            // An M once the hour has digits is a minute, as in "HH:MM".
            const std::size_t slot =
                (letter == kMonth && items[kHour].parsed) ? static_cast<std::size_t>(kMinute) : letter;
            TDTItem& item = items[slot];
            if (IsDigit(v)) {
                item.AddDigit(v);
                // Only a letter not repeated next in the format may take a second digit: with
                // "D/M", "5/12" gives day 5 and "15/12" gives day 15. In "DD" each D takes exactly
                // one digit.
                const bool writtenOnce = p >= format.size() || format[p] != c;
                if (item.digits == 1 && writtenOnce && i + 1 < value.size() && IsDigit(value[i + 1])) {
                    item.AddDigit(value[i + 1]);
                    ++i;
                }
            } else if (slot == kMonth || slot == kMarker) {
                item.StrValue.push_back(v);
            } else {
                good = false;
            }
        } else if (c != v && !(IsWhiteSpace(c) && IsWhiteSpace(v))) {
            good = false;
        }
        // i stays put on failure, and the loop ends there.
        if (good) ++i;
    }

    TDTItem& month = items[kMonth];
    // A month name that matches no month gives 0, which the month check below rejects.
    if (!month.StrValue.empty()) month.value = static_cast<std::uint16_t>(MonthFromName(EncodeUtf8(month.StrValue)));
    TDTItem& hour = items[kHour];
    // "03 PM" gives 15; 12 PM stays 12, and AM leaves the hour as it is.
    if (!items[kMarker].StrValue.empty() && items[kMarker].StrValue[0] == kPmFirstChar && hour.value < 12)
        hour.value = static_cast<std::uint16_t>(hour.value + 12);

    auto quotedText = [&] { return "'" + EncodeUtf8(value) + "'"; };
    if (!good) {
        const TDTItem& day = items[kDay];
        const TDTItem& minute = items[kMinute];
        // A mismatch is still accepted when month and day, or hour and minute, were both read and
        // neither pair is half read: "DD/MM HH:NN" against "31/12 XX" returns the 31st of December
        // at midnight.
        const bool accepted = ((month.parsed && day.parsed) || (hour.parsed && minute.parsed)) &&
                              month.parsed == day.parsed && hour.parsed == minute.parsed;
        if (!accepted)
            throw EDateTimeFormatError(quotedText() +
                                       " is not a valid date and/or time (format: " + EncodeUtf8(format) + ")");
    }

    TDTItem& year = items[kYear];
    TDTItem& day = items[kDay];
    // Date parts are checked and the year filled only when some date part is set; a time-only text
    // keeps a zero date.
    if (year.value != 0 || month.value != 0 || day.value != 0) {
        if (month.value < 1 || month.value > 12)
            throw EDateTimeFormatError(quotedText() + " wrong month (format: " + EncodeUtf8(format) + ")");
        if (year.digits == 0) {
            year.value = static_cast<std::uint16_t>(currentYear);
        } else if (year.value < 100) {
            const int windowStart = currentYear - kTwoDigitYearWindow;
            int full = year.value + (windowStart / 100) * 100;
            if (full < windowStart) full += 100;
            year.value = static_cast<std::uint16_t>(full);
        }
    } else {
        year.value = month.value = day.value = 0;
    }

    TSQLTimeStamp result;
    result.Year = year.value;
    result.Month = month.value;
    result.Day = day.value;
    result.Hour = hour.value;
    result.Minute = items[kMinute].value;
    result.Second = items[kSecond].value;
    // Fractions is the integer the F digits spell: ".050" with FFF gives 50.
    result.Fractions = items[kFraction].value;
    return result;
}

}  // namespace quillon
