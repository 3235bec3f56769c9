// Format codes compiled to token lists, and the rendering of numbers, dates and texts
// through them. Numbers are rounded from their 15-significant-digit decimal form, halves
// away from zero, so 2.675 in "0.00" shows 2.68 as the spreadsheet shows it.
#include "workbook/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "util/ascii_text.h"

namespace quillon {

namespace {

// Kind of a token. Tokenize produces Digit, and Classify later turns it into IntDigit, FracDigit,
// ExpDigit, NumDigit, DenDigit or Literal; in a date section it may also turn Month into Minute.
enum class TKind : std::uint8_t {
    Literal,
    Digit,  // 0 # ? before classification
    IntDigit,
    FracDigit,
    ExpDigit,
    NumDigit,
    DenDigit,
    Point,
    Comma,
    ExpMark,
    Slash,
    Text,
    General,
    Year2,
    Year4,
    Month,
    Minute,
    Day,
    Hour,
    Second,
    SecFrac,
    ElapsedH,
    ElapsedM,
    ElapsedS,
    AmPm,
    EraName,  // g, gg, ggg: the Japanese era's letter, first character or name
    EraYear,  // e, ee: the year within the era
};

constexpr std::array<const char*, 12> kMonthNames{"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

// Largest number of digits a double has before its point, with room for a long format.
constexpr int kMaxDigits = 400;
// Most fraction digits a number is rounded to and shown with; a section's FracCount is cut to
// this.
constexpr int kMaxDecimals = 30;

// A finite double as at most 15 significant decimal digits: value = 0.D1D2... x 10^Exp.
struct TDecimal {
    // ASCII digits with no terminating null. to_chars at precision 14 writes at most 15
    // significant digits.
    char Digits[20];
    int Count = 0;  // 0: the value is zero
    int Exp = 0;
};

// Builds the digits from the scientific text of |v|. For example, 2.675 gives
// "2.67500000000000e+00", so Digits is "267500000000000" and the exponent is 0. Exp becomes 1 and
// the trailing zeros are dropped, leaving Count 3 ("267"). Zero, infinities and NaN give Count 0.
TDecimal ToDecimal(double v) {
    TDecimal d;
    v = std::fabs(v);
    if (v == 0 || !std::isfinite(v)) return d;
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const char* p = buf;
    d.Digits[d.Count++] = *p++;
    if (*p == '.') ++p;
    while (p < r.ptr && *p != 'e') d.Digits[d.Count++] = *p++;
    int e = 0;
    // Skips the 'e' and any '+', which from_chars does not take before a number.
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);
    // One more than the scientific exponent, since the digits are read as 0.D1D2... and not
    // D1.D2...
    d.Exp = e + 1;
    while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
    return d;
}

// Rounds d to `decimals` places, halves away from zero; intDigits gets the digits
// before the point without leading zeros ("" for zero), fracDigits exactly `decimals`.
void FixedParts(TDecimal d, int decimals, char* intDigits, int& intLen, char* fracDigits) {
    // keep is the number of digits left standing: Exp places before the point plus decimals after
    // it. For example, 9.96 to one place has "996" with Exp 1, so keep is 2. Digits[2] is '6',
    // which rounds up. Both 9s become 0 and the carry falls off the front, giving "1" with Exp 2,
    // which reads as 10.0.
    const int keep = d.Exp + decimals;
    if (d.Count > 0 && keep < d.Count) {
        // Every digit lies beyond the last place shown. For example, 0.0004 to two places has Exp
        // -3 and keep -1, so the value becomes zero. When keep is 0, the first digit alone
        // decides: 0.005 rounds up to 0.01.
        if (keep < 0) {
            d.Count = 0;
        } else {
            const bool up = d.Digits[keep] >= '5';
            d.Count = keep;
            if (up) {
                int i = keep - 1;
                while (i >= 0 && d.Digits[i] == '9') d.Digits[i--] = '0';
                if (i >= 0) {
                    ++d.Digits[i];
                } else {
                    std::memmove(d.Digits + 1, d.Digits, static_cast<std::size_t>(d.Count));
                    d.Digits[0] = '1';
                    ++d.Count;
                    ++d.Exp;
                }
            }
            while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
        }
    }
    intLen = 0;
    if (d.Count > 0)
        for (int i = 0; i < d.Exp && intLen < kMaxDigits; ++i) intDigits[intLen++] = i < d.Count ? d.Digits[i] : '0';
    for (int i = 0; i < decimals; ++i) {
        const int at = d.Exp + i;
        // Fraction place i holds digit Exp+i. Places before the first digit, or after the last,
        // are '0'.
        fracDigits[i] = (d.Count > 0 && at >= 0 && at < d.Count) ? d.Digits[at] : '0';
    }
}

// Pads with leading zeros up to width; a width of 0 or 1 adds none.
void AppendInt(std::string& out, long long v, int width) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out += '0';
    out.append(buf, r.ptr);
}

// Civil date of a day count from 1970-01-01.
void CivilFromDays(long long z, int& y, int& m, int& d) {
    // Counts days in years that start in March, so the leap day ends its year. An era is 400 years
    // of 146097 days, and the division floors for negative counts.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March (0) to February (11). January and February belong to the next
    // civil year, hence the (m <= 2) added to y.
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

long long DaysFromCivil(int y, int m, int d) {
    // Inverse of CivilFromDays: January and February are taken as months 10 and 11 of the year
    // before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The eras of the Japanese calendar with the day each began, newest last; a date shows
// the era it falls in and the year counted from 1 in that era.
struct TJapaneseEra {
    int Year, Month, Day;
    const char* Letter;
    const char* Short;  // the first character of the name
    const char* Name;
};
constexpr std::array<TJapaneseEra, 5> kJapaneseEras{{
    {1868, 9, 8, "M", "\xE6\x98\x8E", "\xE6\x98\x8E\xE6\xB2\xBB"},    // Meiji
    {1912, 7, 30, "T", "\xE5\xA4\xA7", "\xE5\xA4\xA7\xE6\xAD\xA3"},   // Taisho
    {1926, 12, 25, "S", "\xE6\x98\xAD", "\xE6\x98\xAD\xE5\x92\x8C"},  // Showa
    {1989, 1, 8, "H", "\xE5\xB9\xB3", "\xE5\xB9\xB3\xE6\x88\x90"},    // Heisei
    {2019, 5, 1, "R", "\xE4\xBB\xA4", "\xE4\xBB\xA4\xE5\x92\x8C"},    // Reiwa
}};

// The era a civil date falls in, or nullptr before the first one.
const TJapaneseEra* JapaneseEraOf(int y, int m, int d) {
    // Searches from the newest era, so the first era whose start is on or before the date is the
    // one the date falls in.
    for (std::size_t i = kJapaneseEras.size(); i-- > 0;) {
        const TJapaneseEra& e = kJapaneseEras[i];
        if (y > e.Year || (y == e.Year && (m > e.Month || (m == e.Month && d >= e.Day)))) return &e;
    }
    return nullptr;
}

// 1899-12-30 and 1904-01-01 as days from 1970-01-01.
constexpr long long kEpoch1900 = -25569;
// Day 0 of the 1904 system, 1904-01-01.
constexpr long long kEpoch1904 = -24107;
// The last day the spreadsheet shows: 9999-12-31 (serial 2958465 in the 1900 system).
constexpr double kLastSerial = 2958466.0;

}  // namespace

// Width is the length of a letter run (capped per kind), the digit count of a SecFrac, or the
// length of an elapsed-time bracket. AppendInt pads to it.
struct TNumberFormat::TToken {
    TKind Kind = TKind::Literal;
    char Placeholder = 0;  // '0', '#' or '?' for digits; 'u'/'l' case of AM/PM
    std::string Text;      // literal text; the two AM/PM texts joined by '/'
    int Width = 0;
};

// One ';'-separated part of a code. Tokenize fills Tokens and the flags found while reading;
// Classify then sets the kinds, counts, Scale and Grouping.
struct TNumberFormat::TSection {
    std::vector<TToken> Tokens;
    bool HasCondition = false;
    // Comparison of a [condition]; Op[1] is '=' or '>' for <=, >= and <>.
    char Op[3] = {0, 0, 0};
    double Operand = 0;
    bool IsDate = false;
    bool HasText = false;
    bool HasNumber = false;
    bool HasGeneral = false;
    bool Grouping = false;
    int Scale = 0;    // thousands divisions
    int Percent = 0;  // multiplications by 100
    int IntCount = 0, FracCount = 0, ExpCount = 0, NumCount = 0, DenCount = 0;
    bool ExpPlus = false;
    bool Fraction = false;
    int FixedDenominator = 0;
    bool FractionHasInt = false;
    int SecDecimals = 0;
    bool TwelveHour = false;
    bool IntHasHash = false;
    bool Japanese = false;  // e counts years by the Japanese era (a g code or a Japanese locale)

    // A section without a condition (Op[0] == 0) matches every value.
    bool Matches(double v) const {
        switch (Op[0]) {
            case '<':
                return Op[1] == '=' ? v <= Operand : Op[1] == '>' ? v != Operand : v < Operand;
            case '>':
                return Op[1] == '=' ? v >= Operand : v > Operand;
            case '=':
                return v == Operand;
            default:
                return true;
        }
    }
};

namespace {

using TToken = TNumberFormat::TToken;
using TSection = TNumberFormat::TSection;

// Joins text to a literal just before it, so later passes that look at neighbouring tokens see one
// literal rather than several.
void AddLiteral(TSection& s, std::string_view text) {
    if (!s.Tokens.empty() && s.Tokens.back().Kind == TKind::Literal) {
        s.Tokens.back().Text += text;
        return;
    }
    TToken t;
    t.Kind = TKind::Literal;
    t.Text = std::string(text);
    s.Tokens.push_back(std::move(t));
}

void AddToken(TSection& s, TKind kind, int width = 0, char placeholder = 0) {
    TToken t;
    t.Kind = kind;
    t.Width = width;
    t.Placeholder = placeholder;
    s.Tokens.push_back(std::move(t));
}

// Handles the contents of one [...]: a $ currency text with a locale, a condition, or an
// elapsed-time run.
void ParseBracket(TSection& s, std::string_view inner) {
    if (inner.empty()) return;
    if (inner[0] == '$') {
        // [$text-locale]: the text is shown; of the locale only a Japanese one matters,
        // for the years of e ("411" with calendar flags above it, or "ja-JP").
        const std::size_t dash = inner.find('-');
        // The text between the '$' and the first '-' is shown; with no '-' the whole rest is
        // shown.
        AddLiteral(s, inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
        if (dash != std::string_view::npos) {
            const std::string_view locale = inner.substr(dash + 1);
            unsigned long id = 0;
            // The locale is read as hex, and only its low 16 bits are compared, so anything above
            // them does not matter.
            const auto r = std::from_chars(locale.data(), locale.data() + locale.size(), id, 16);
            if ((r.ec == std::errc() && r.ptr == locale.data() + locale.size() && (id & 0xFFFF) == 0x411) ||
                (locale.size() >= 2 && AsciiLower(locale[0]) == 'j' && AsciiLower(locale[1]) == 'a'))
                s.Japanese = true;
        }
        return;
    }
    if (inner[0] == '<' || inner[0] == '>' || inner[0] == '=') {
        // The operator, then a number. If the number cannot be read, Operand stays 0.
        std::size_t at = 1;
        s.Op[0] = inner[0];
        if (inner.size() > 1 && (inner[1] == '=' || inner[1] == '>')) s.Op[1] = inner[at++];
        double operand = 0;
        const char* first = inner.data() + at;
        std::from_chars(first, inner.data() + inner.size(), operand);
        s.Operand = operand;
        s.HasCondition = true;
        return;
    }
    const char c = AsciiLower(inner[0]);
    // Only a run of one repeated letter counts, as in [h], [mm] or [ss]. The run length becomes
    // the zero pad of the elapsed total.
    if ((c == 'h' || c == 'm' || c == 's') &&
        std::all_of(inner.begin(), inner.end(), [c](char x) { return AsciiLower(x) == c; })) {
        AddToken(s,
                 c == 'h'   ? TKind::ElapsedH
                 : c == 'm' ? TKind::ElapsedM
                            : TKind::ElapsedS,
                 static_cast<int>(inner.size()));
        s.IsDate = true;
    }
    // Colours and other tags change nothing in the text.
}

// Splits one section's code into tokens.
TSection Tokenize(std::string_view code) {
    TSection s;
    std::size_t i = 0;
    const std::size_t n = code.size();
    while (i < n) {
        const char c = code[i];
        const char lc = AsciiLower(c);
        // An unclosed quote takes the rest of the code as text.
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            AddLiteral(s, code.substr(i + 1, (end == std::string_view::npos ? n : end) - i - 1));
            i = end == std::string_view::npos ? n : end + 1;
        } else if (c == '\\') {
            if (i + 1 < n) AddLiteral(s, code.substr(i + 1, 1));
            i += 2;
        } else if (c == '_') {
            AddLiteral(s, " ");
            i += 2;
        } else if (c == '*') {
            i += 2;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i + 1);
            ParseBracket(s, code.substr(i + 1, (end == std::string_view::npos ? n : end) - i - 1));
            i = end == std::string_view::npos ? n : end + 1;
        } else if (c == '0' || c == '#' || c == '?') {
            AddToken(s, TKind::Digit, 0, c);
            s.HasNumber = true;
            ++i;
        } else if (c == '.') {
            // After seconds, ".0" to ".000" are fractions of a second.
            std::size_t zeros = 0;
            while (i + 1 + zeros < n && code[i + 1 + zeros] == '0') ++zeros;
            bool afterSeconds = false;
            for (auto it = s.Tokens.rbegin(); it != s.Tokens.rend(); ++it) {
                if (it->Kind == TKind::Literal) continue;
                afterSeconds = it->Kind == TKind::Second || it->Kind == TKind::ElapsedS;
                break;
            }
            // ".00" right after seconds, with only literals between, becomes SecFrac of width 2.
            // More than three zeros are all consumed, but the width is capped at three.
            if (afterSeconds && zeros > 0) {
                AddToken(s, TKind::SecFrac, static_cast<int>(std::min<std::size_t>(zeros, 3)));
                i += 1 + zeros;
            } else {
                AddToken(s, TKind::Point);
                ++i;
            }
        } else if (c == ',') {
            AddToken(s, TKind::Comma);
            ++i;
        } else if (c == '%') {
            ++s.Percent;
            AddLiteral(s, "%");
            ++i;
        } else if (lc == 'e' && i + 1 < n && (code[i + 1] == '+' || code[i + 1] == '-')) {
            AddToken(s, TKind::ExpMark);
            s.ExpPlus = code[i + 1] == '+';
            i += 2;
        } else if (c == '/') {
            AddToken(s, TKind::Slash);
            ++i;
        } else if (c == '@') {
            AddToken(s, TKind::Text);
            s.HasText = true;
            ++i;
        } else if (n - i >= 5 && EqualsIgnoringCase(code.substr(i, 5), "am/pm")) {
            TToken t;
            t.Kind = TKind::AmPm;
            // The case of the first letter picks the texts. Both are stored joined by '/' and
            // split when the date is rendered.
            t.Text = c == 'a' ? "am/pm" : "AM/PM";
            s.Tokens.push_back(std::move(t));
            s.TwelveHour = true;
            i += 5;
        } else if (n - i >= 3 && EqualsIgnoringCase(code.substr(i, 3), "a/p")) {
            TToken t;
            t.Kind = TKind::AmPm;
            t.Text = c == 'a' ? "a/p" : "A/P";
            s.Tokens.push_back(std::move(t));
            s.TwelveHour = true;
            i += 3;
        } else if (n - i >= 7 && EqualsIgnoringCase(code.substr(i, 7), "general")) {
            AddToken(s, TKind::General);
            s.HasGeneral = true;
            i += 7;
        } else if (lc == 'g' || lc == 'e') {
            std::size_t run = 1;
            while (i + run < n && AsciiLower(code[i + run]) == lc) ++run;
            if (lc == 'g') {
                AddToken(s, TKind::EraName, static_cast<int>(std::min<std::size_t>(run, 3)));
                s.Japanese = true;
            } else {
                AddToken(s, TKind::EraYear, static_cast<int>(std::min<std::size_t>(run, 2)));
            }
            s.IsDate = true;
            i += run;
        } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
            std::size_t run = 1;
            while (i + run < n && AsciiLower(code[i + run]) == lc) ++run;
            const int w = static_cast<int>(run);
            switch (lc) {
                case 'y':
                    // y and yy give a two-digit year; three or more y give four digits.
                    AddToken(s, run <= 2 ? TKind::Year2 : TKind::Year4);
                    break;
                case 'm':
                    // Month width: 1–2 is digits, 3 is an abbreviation, 4 is the full name, and 5
                    // is the initial.
                    AddToken(s, TKind::Month, std::min(w, 5));
                    break;
                case 'd':
                    AddToken(s, TKind::Day, std::min(w, 4));
                    break;
                case 'h':
                    AddToken(s, TKind::Hour, std::min(w, 2));
                    break;
                default:
                    AddToken(s, TKind::Second, std::min(w, 2));
                    break;
            }
            s.IsDate = true;
            i += run;
        } else {
            // Multi-byte UTF-8 characters pass through whole.
            std::size_t len = 1;
            while (i + len < n && (static_cast<unsigned char>(code[i + len]) & 0xC0) == 0x80) ++len;
            AddLiteral(s, code.substr(i, len));
            i += len;
        }
    }
    return s;
}

// Decides what each digit placeholder, comma and m-run means, once per section.
void Classify(TSection& s) {
    // Runs once per section after Tokenize, and EmitTokens and Fraction rely on its result. A date
    // section only settles minutes versus months; a number section gets digit roles, comma
    // meanings and counts.
    std::vector<TToken>& t = s.Tokens;
    if (s.IsDate) {
        // m next to hours or seconds is minutes.
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Only m and mm can be minutes; mmm and longer always stay months.
            if (t[i].Kind != TKind::Month || t[i].Width > 2) continue;
            bool minute = false;
            // Checks the nearest non-literal token before and, failing that, after. "h:mm" and
            // "mm:ss" give minutes, while "d/mm" keeps the month.
            for (std::size_t j = i; j-- > 0;) {
                if (t[j].Kind == TKind::Literal) continue;
                minute = t[j].Kind == TKind::Hour || t[j].Kind == TKind::ElapsedH;
                break;
            }
            for (std::size_t j = i + 1; j < t.size() && !minute; ++j) {
                if (t[j].Kind == TKind::Literal) continue;
                minute = t[j].Kind == TKind::Second || t[j].Kind == TKind::ElapsedS;
                break;
            }
            if (minute) t[i].Kind = TKind::Minute;
        }
        // SecDecimals is the widest SecFrac, and RenderDate rounds to it.
        for (const TToken& x : t)
            if (x.Kind == TKind::SecFrac) s.SecDecimals = std::max(s.SecDecimals, x.Width);
        // Digit placeholders and commas in a date section are shown as written.
        for (TToken& x : t) {
            if (x.Kind == TKind::Digit) {
                x.Kind = TKind::Literal;
                x.Text = std::string(1, x.Placeholder);
            } else if (x.Kind == TKind::Comma || x.Kind == TKind::Point || x.Kind == TKind::Slash ||
                       x.Kind == TKind::ExpMark) {
                const TKind k = x.Kind;
                x.Kind = TKind::Literal;
                x.Text = k == TKind::Comma ? "," : k == TKind::Point ? "." : k == TKind::Slash ? "/" : "E+";
            }
        }
        return;
    }
    // Finds the first ExpMark, the first point before it and the first slash. A slash counts only
    // if the section has digit placeholders; t.size() means none was found.
    std::size_t slash = t.size(), point = t.size(), exp = t.size();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].Kind == TKind::ExpMark && exp == t.size()) exp = i;
        if (t[i].Kind == TKind::Point && point == t.size() && i < exp) point = i;
        if (t[i].Kind == TKind::Slash && slash == t.size() && s.HasNumber) slash = i;
    }
    // Fraction: the digits right before the slash are the numerator, those after it (or
    // a written number) the denominator, earlier digits the whole part.
    if (slash < t.size()) {
        std::size_t j = slash;
        while (j > 0 && t[j - 1].Kind == TKind::Digit) --j;
        if (j < slash) {
            s.Fraction = true;
            for (std::size_t k = j; k < slash; ++k) t[k].Kind = TKind::NumDigit;
            std::size_t k = slash + 1;
            // A literal starting with 1–9 right after the slash is a fixed denominator, as in "#
            // ?/16". Its leading digits are taken until den reaches 100000, and they are removed
            // from the literal.
            if (k < t.size() && t[k].Kind == TKind::Literal && !t[k].Text.empty() && t[k].Text[0] >= '1' &&
                t[k].Text[0] <= '9') {
                int den = 0;
                std::size_t d = 0;
                while (d < t[k].Text.size() && t[k].Text[d] >= '0' && t[k].Text[d] <= '9' && den < 100000)
                    den = den * 10 + (t[k].Text[d++] - '0');
                s.FixedDenominator = den;
                t[k].Text.erase(0, d);
            }
            for (; k < t.size() && t[k].Kind == TKind::Digit; ++k) t[k].Kind = TKind::DenDigit;
            for (std::size_t m = 0; m < j; ++m)
                if (t[m].Kind == TKind::Digit) {
                    t[m].Kind = TKind::IntDigit;
                    s.FractionHasInt = true;
                }
        } else {
            // A slash with no digits before it is printed as a plain '/'.
            t[slash].Kind = TKind::Literal;
            t[slash].Text = "/";
        }
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].Kind != TKind::Digit) continue;
        // The role follows position: after the ExpMark a digit is an exponent digit, after the
        // point a fraction digit, and otherwise an integer digit. Unset markers equal t.size(), so
        // they never compare as passed.
        t[i].Kind = i > exp ? TKind::ExpDigit : i > point ? TKind::FracDigit : TKind::IntDigit;
    }
    // Commas: between integer digits they group thousands; right after the last digit
    // of the number (before the point or the end) each one divides by a thousand.
    bool afterDigit = false;  // the token before is a digit, or a comma right after one
    // "#,##0" has a comma between integer digits, which turns on grouping. In "0,," each comma
    // follows a digit (a comma does not reset afterDigit) with none after, so Scale is 2 and the
    // value is divided by a million. A comma before any digit stays as a printed ",".
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].Kind != TKind::Comma) {
            afterDigit = t[i].Kind == TKind::IntDigit || t[i].Kind == TKind::FracDigit;
            continue;
        }
        bool digitAfter = false;
        for (std::size_t j = i + 1; j < t.size(); ++j) {
            if (t[j].Kind == TKind::Comma) continue;
            digitAfter = t[j].Kind == TKind::IntDigit;
            break;
        }
        t[i].Kind = TKind::Literal;
        if (afterDigit && digitAfter) {
            s.Grouping = true;
            t[i].Text.clear();
        } else if (afterDigit) {
            ++s.Scale;
            t[i].Text.clear();
        } else {
            t[i].Text = ",";
        }
    }
    for (const TToken& x : t) {
        s.IntCount += x.Kind == TKind::IntDigit;
        s.FracCount += x.Kind == TKind::FracDigit;
        s.ExpCount += x.Kind == TKind::ExpDigit;
        s.NumCount += x.Kind == TKind::NumDigit;
        s.DenCount += x.Kind == TKind::DenDigit;
        if (x.Kind == TKind::IntDigit && x.Placeholder == '#') s.IntHasHash = true;
    }
    s.FracCount = std::min(s.FracCount, kMaxDecimals);
    // An ExpMark with no exponent digits after it is printed as text.
    if (exp < t.size() && s.ExpCount == 0) {
        t[exp].Kind = TKind::Literal;
        t[exp].Text = s.ExpPlus ? "E+" : "E-";
    }
    // Drop empty literals left by the commas.
    t.erase(
        std::remove_if(t.begin(), t.end(), [](const TToken& x) { return x.Kind == TKind::Literal && x.Text.empty(); }),
        t.end());
}

// Splits at ';' outside quotes and brackets. '\', '_' and '*' skip the next character, so "\;"
// does not split. There is always at least one part: "" gives one empty part.
std::vector<std::string_view> SplitSections(std::string_view code) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool quoted = false, bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            quoted = c != '"';
        } else if (bracket) {
            bracket = c != ']';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracket = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == ';') {
            parts.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(code.substr(start));
    return parts;
}

// Emits placeholder characters for digits the number does not have.
void PadDigit(std::string& out, char placeholder) {
    // '#' adds nothing for a missing digit.
    if (placeholder == '0')
        out += '0';
    else if (placeholder == '?')
        out += ' ';
}

// Best fraction num/den of x (0 <= x) with den <= maxDen, by continued fractions.
void ApproximateFraction(double x, long long maxDen, long long& num, long long& den) {
    // p1/q1 is the latest convergent. For example, 0.333 with maxDen 9 gives 0/1, then 1/3. The
    // next denominator, 1000, is over the limit, so the semiconvergent 2/7 is tried. It is farther
    // from 0.333 than 1/3, so the result stays 1/3.
    long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double r = x;
    for (int iter = 0; iter < 64; ++iter) {
        const double a = std::floor(r);
        // Stops before a huge partial quotient could overflow the long long.
        if (a > 1e15) break;
        const auto ai = static_cast<long long>(a);
        const long long q2 = q0 + ai * q1;
        if (q2 > maxDen) {
            // The best semiconvergent below the limit, if closer.
            const long long k = (maxDen - q0) / q1;
            const long long ps = p0 + k * p1, qs = q0 + k * q1;
            if (std::fabs(x - static_cast<double>(ps) / static_cast<double>(qs)) <
                std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1))) {
                p1 = ps;
                q1 = qs;
            }
            break;
        }
        const long long p2 = p0 + ai * p1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const double f = r - a;
        // The rest is practically zero, so x is exactly the current convergent.
        if (f < 1e-12) break;
        r = 1 / f;
    }
    num = p1;
    // q1 is still 0 only when the loop stopped before its first step.
    den = q1 == 0 ? 1 : q1;
}

// Renders a number through one non-date section. FixedParts or Fraction fill IntDigits and
// FracDigits, which EmitTokens or Fraction's own loop then read in token order.
class TRenderer {
public:
    TRenderer(const TSection& s, std::string& out) : S(s), Out(out) {}

    void Number(double v, bool negative) {
        v = std::fabs(v);
        // Percent is applied before the thousands scaling, and both before any rounding.
        for (int i = 0; i < S.Percent; ++i) v *= 100;
        for (int i = 0; i < S.Scale; ++i) v /= 1000;
        if (S.Fraction) {
            // Beyond 15 digits a fraction has nothing left to show: the number itself.
            if (v >= 1e15) {
                if (negative) Out += '-';
                FormatGeneral(v, Out);
                return;
            }
            Fraction(v, negative);
            return;
        }
        int exponent = 0;
        // With one integer placeholder, the exponent puts one digit before the point: 12345 in
        // "0.00E+00" has sci 4, so the output is 1.23E+04. With several integer placeholders
        // including '#', the exponent is a multiple of their count: "##0.0E+0" takes floor(4/3)*3
        // = 3, so it shows 12.3E+3.
        if (S.ExpCount > 0 && v != 0) {
            const TDecimal d = ToDecimal(v);
            const int sci = d.Exp - 1;
            const int intCount = std::max(S.IntCount, 1);
            if (S.IntHasHash && intCount > 1) {
                exponent = static_cast<int>(std::floor(static_cast<double>(sci) / intCount)) * intCount;
            } else {
                exponent = sci - (intCount - 1);
            }
            v = v / std::pow(10.0, exponent);
            // Rounding may carry the mantissa to one more digit.
            TDecimal m = ToDecimal(v);
            FixedParts(m, S.FracCount, IntDigits, IntLen, FracDigits);
            const int limit = S.IntHasHash && intCount > 1 ? intCount : intCount;
            if (IntLen > limit) {
                exponent += S.IntHasHash && intCount > 1 ? intCount : 1;
                v /= S.IntHasHash && intCount > 1 ? std::pow(10.0, intCount) : 10.0;
                m = ToDecimal(v);
                FixedParts(m, S.FracCount, IntDigits, IntLen, FracDigits);
            }
        } else {
            FixedParts(ToDecimal(v), S.FracCount, IntDigits, IntLen, FracDigits);
        }
        // The minus goes before every token, including any leading literal.
        if (negative) Out += '-';
        EmitTokens(exponent);
    }

private:
    // The first integer placeholder also emits the digits that have no placeholder of their own.
    // For example, 12345 in "#,##0" has IntCount 4: index 0 writes '1' and then '2' (position 3,
    // so a comma follows), and the rest write 3, 4, 5, giving "12,345".
    void EmitInteger(int placeholderIndex, char placeholder) {
        // placeholderIndex counts from the left among the integer placeholders.
        const int p = S.IntCount - 1 - placeholderIndex;  // position from the right
        if (placeholderIndex == 0) {
            for (int pos = IntLen - 1; pos > p; --pos) EmitDigitAt(pos, IntDigits[IntLen - 1 - pos]);
        }
        if (p < IntLen) {
            EmitDigitAt(p, IntDigits[IntLen - 1 - p]);
        } else if (placeholder == '0') {
            EmitDigitAt(p, '0');
        } else if (placeholder == '?') {
            Out += ' ';
        }
    }

    // position counts from the right from 0; with grouping, a comma follows every digit whose
    // position is a nonzero multiple of 3.
    void EmitDigitAt(int position, char digit) {
        Out += digit;
        if (S.Grouping && position > 0 && position % 3 == 0) Out += ',';
    }

    void EmitTokens(int exponent) {
        int intIndex = 0, fracIndex = 0, expIndex = 0;
        char expDigits[8];
        int expLen = 0;
        if (S.ExpCount > 0) {
            const auto r = std::to_chars(expDigits, expDigits + sizeof expDigits, std::abs(exponent));
            expLen = static_cast<int>(r.ptr - expDigits);
        }
        // With no integer placeholder, the integer digits go before the point or, failing that, at
        // the end.
        bool integerDone = S.IntCount > 0;
        for (const TToken& t : S.Tokens) {
            switch (t.Kind) {
                case TKind::IntDigit:
                    EmitInteger(intIndex++, t.Placeholder);
                    break;
                case TKind::Point:
                    if (!integerDone) {
                        // No integer placeholder: the integer digits go before the point.
                        Out.append(IntDigits, static_cast<std::size_t>(IntLen));
                        integerDone = true;
                    }
                    Out += '.';
                    break;
                case TKind::FracDigit: {
                    if (fracIndex >= kMaxDecimals) break;
                    // A '#' or '?' place shows its digit unless it and every place after it are
                    // zero. 1.5 in "0.0#" has digits "50", which gives "1.5"; with '?' a space
                    // stands for the 0.
                    bool restZero = true;
                    for (int k = fracIndex; k < S.FracCount; ++k) restZero = restZero && FracDigits[k] == '0';
                    if (!restZero || t.Placeholder == '0')
                        Out += FracDigits[fracIndex];
                    else if (t.Placeholder == '?')
                        Out += ' ';
                    ++fracIndex;
                    break;
                }
                case TKind::ExpMark:
                    Out += 'E';
                    if (exponent < 0)
                        Out += '-';
                    else if (S.ExpPlus)
                        Out += '+';
                    break;
                case TKind::ExpDigit: {
                    // Exponent digits line up from the right like integer digits, and the first
                    // placeholder writes any extra ones.
                    const int p = S.ExpCount - 1 - expIndex;
                    if (expIndex == 0)
                        for (int pos = expLen - 1; pos > p; --pos) Out += expDigits[expLen - 1 - pos];
                    if (p < expLen)
                        Out += expDigits[expLen - 1 - p];
                    else
                        PadDigit(Out, t.Placeholder);
                    ++expIndex;
                    break;
                }
                case TKind::Literal:
                    Out += t.Text;
                    break;
                case TKind::Text:
                    break;
                default:
                    break;
            }
        }
        // Reached when the section has integer digits to show but neither an integer placeholder
        // nor a point.
        if (!integerDone) Out.append(IntDigits, static_cast<std::size_t>(IntLen));
    }

    // Example: 1.75 in "# ?/?" gives whole 1 and part 0.75. One denominator placeholder allows
    // denominators up to 9, so the part becomes 3/4 and the result is "1 3/4".
    void Fraction(double v, bool negative) {
        long long whole = 0, num = 0, den = 1;
        double part = v;
        if (S.FractionHasInt) {
            whole = static_cast<long long>(std::floor(v));
            part = v - static_cast<double>(whole);
        }
        if (S.FixedDenominator > 0) {
            den = S.FixedDenominator;
            num = std::llround(part * static_cast<double>(den));
        } else {
            long long maxDen = 1;
            for (int i = 0; i < std::min(S.DenCount, 6); ++i) maxDen *= 10;
            ApproximateFraction(part, std::max(1LL, maxDen - 1), num, den);
        }
        // A part that rounds up to den/den carries into the whole: 0.999 in "# ?/?" becomes 1 with
        // no fraction.
        if (S.FractionHasInt && num == den) {
            ++whole;
            num = 0;
        }
        // No minus is written when the result shows as zero.
        if (negative && (whole != 0 || num != 0)) Out += '-';
        IntLen = 0;
        if (whole > 0) {
            const auto r = std::to_chars(IntDigits, IntDigits + kMaxDigits, whole);
            IntLen = static_cast<int>(r.ptr - IntDigits);
        }
        char numDigits[24], denDigits[24];
        const int numLen = static_cast<int>(std::to_chars(numDigits, numDigits + 24, num).ptr - numDigits);
        const int denLen = static_cast<int>(std::to_chars(denDigits, denDigits + 24, den).ptr - denDigits);
        // For a whole result, the fraction is replaced by spaces of the same width so that columns
        // line up; 2 in "# ?/?" gives "2" followed by spaces. A result of zero prints '0' in the
        // last integer place.
        const bool hideFraction = S.FractionHasInt && num == 0;
        const bool showZeroWhole = S.FractionHasInt && whole == 0 && num == 0;
        int intIndex = 0, numIndex = 0, denIndex = 0;
        bool afterSlash = false;
        for (const TToken& t : S.Tokens) {
            switch (t.Kind) {
                case TKind::IntDigit:
                    if (showZeroWhole && intIndex == S.IntCount - 1) {
                        Out += '0';
                        ++intIndex;
                    } else {
                        EmitInteger(intIndex++, t.Placeholder);
                    }
                    break;
                case TKind::NumDigit: {
                    const int p = S.NumCount - 1 - numIndex;
                    if (hideFraction) {
                        Out += ' ';
                    } else {
                        if (numIndex == 0)
                            for (int pos = numLen - 1; pos > p; --pos) Out += numDigits[numLen - 1 - pos];
                        if (p < numLen)
                            Out += numDigits[numLen - 1 - p];
                        else
                            PadDigit(Out, t.Placeholder);
                    }
                    ++numIndex;
                    break;
                }
                case TKind::Slash:
                    Out += hideFraction ? ' ' : '/';
                    afterSlash = true;
                    if (S.FixedDenominator > 0) {
                        if (hideFraction)
                            Out.append(static_cast<std::size_t>(denLen), ' ');
                        else
                            Out.append(denDigits, static_cast<std::size_t>(denLen));
                    }
                    break;
                case TKind::DenDigit:
                    if (hideFraction) {
                        Out += ' ';
                    } else if (denIndex < denLen) {
                        // Denominator digits are written from the left. The last placeholder
                        // appends any digits left over, and missing ones become spaces ('0' is
                        // treated as '?').
                        Out += denDigits[denIndex];
                        if (denIndex == S.DenCount - 1)
                            Out.append(denDigits + denIndex + 1, static_cast<std::size_t>(denLen - denIndex - 1));
                    } else {
                        PadDigit(Out, t.Placeholder == '0' ? '?' : t.Placeholder);
                    }
                    ++denIndex;
                    break;
                case TKind::Literal:
                    // The blank between the whole part and the fraction goes with the fraction.
                    if (hideFraction && !afterSlash && numIndex == 0 && intIndex > 0)
                        Out.append(t.Text.size(), ' ');
                    else
                        Out += t.Text;
                    break;
                default:
                    break;
            }
        }
    }

    const TSection& S;
    std::string& Out;
    char IntDigits[kMaxDigits + 2];
    int IntLen = 0;
    char FracDigits[kMaxDecimals + 2];
};

// Splits the serial into a day count and a time of day, turns the day count into a civil date for
// the chosen system, then writes each token.
void RenderDate(const TSection& s, double serial, TDateSystem system, std::string& out) {
    long long scale = 86400;
    for (int i = 0; i < s.SecDecimals; ++i) scale *= 10;
    // Rounded to the finest unit shown, then cut: 23:59:59.7 in h:mm:ss is the next day's 0:00:00.
    const long long total = std::llround(serial * static_cast<double>(scale));
    const long long days = total / scale;
    const long long inDay = total % scale;
    long long fraction = inDay;
    long long secondsInDay = inDay;
    long long fracScale = 1;
    for (int i = 0; i < s.SecDecimals; ++i) fracScale *= 10;
    secondsInDay = inDay / fracScale;
    fraction = inDay % fracScale;
    // inDay is below scale, so hours run from 0 to 23.
    const long long hour = secondsInDay / 3600, minute = secondsInDay / 60 % 60, second = secondsInDay % 60;

    int y = 1900, m = 1, d = 0;
    int weekday = 0;
    if (system == TDateSystem::Excel1900) {
        // Serial 60 is 29 February 1900, a day the calendar never had; serials before it
        // count from 31 December 1899, so serial 1 is 1 January 1900 and serial 0 its day 0.
        if (days == 0) {
            d = 0;
        } else if (days < 60) {
            CivilFromDays(kEpoch1900 + days + 1, y, m, d);
        } else if (days == 60) {
            m = 2;
            d = 29;
        } else {
            CivilFromDays(kEpoch1900 + days, y, m, d);
        }
        // Serial 1 gives weekday 0, Sunday in kDayNames. In the 1904 system, serial 0 gives 5,
        // Friday.
        weekday = static_cast<int>((days + 6) % 7);
    } else {
        CivilFromDays(kEpoch1904 + days, y, m, d);
        weekday = static_cast<int>((days + 5) % 7);
    }
    // Day 0 is looked up as day 1 so that it still finds an era.
    const TJapaneseEra* era = s.Japanese ? JapaneseEraOf(y, m, d == 0 ? 1 : d) : nullptr;

    for (const TToken& t : s.Tokens) {
        switch (t.Kind) {
            case TKind::Literal:
                out += t.Text;
                break;
            case TKind::Year2:
                AppendInt(out, y % 100, 2);
                break;
            case TKind::Year4:
                AppendInt(out, y, 4);
                break;
            case TKind::Month:
                // m and mm are digits; 3 gives the first three letters of the name; 4 the whole
                // name; 5 its initial.
                if (t.Width <= 2)
                    AppendInt(out, m, t.Width);
                else if (t.Width == 3)
                    out.append(kMonthNames[static_cast<std::size_t>(m - 1)], 3);
                else if (t.Width == 4)
                    out += kMonthNames[static_cast<std::size_t>(m - 1)];
                else
                    out += kMonthNames[static_cast<std::size_t>(m - 1)][0];
                break;
            case TKind::Day:
                if (t.Width <= 2)
                    AppendInt(out, d, t.Width);
                else if (t.Width == 3)
                    out.append(kDayNames[static_cast<std::size_t>(weekday)], 3);
                else
                    out += kDayNames[static_cast<std::size_t>(weekday)];
                break;
            case TKind::Hour: {
                long long h = hour;
                // On the 12-hour clock, hours 0 and 12 both show as 12.
                if (s.TwelveHour) {
                    h %= 12;
                    if (h == 0) h = 12;
                }
                AppendInt(out, h, t.Width);
                break;
            }
            case TKind::Minute:
                AppendInt(out, minute, t.Width);
                break;
            case TKind::Second:
                AppendInt(out, second, t.Width);
                break;
            case TKind::SecFrac: {
                out += '.';
                char digits[8];
                long long f = fraction;
                // The fraction is written as exactly SecDecimals digits with leading zeros; a
                // token narrower than that shows the first Width of them.
                for (int i = s.SecDecimals - 1; i >= 0; --i) {
                    digits[i] = static_cast<char>('0' + f % 10);
                    f /= 10;
                }
                out.append(digits, static_cast<std::size_t>(t.Width));
                break;
            }
            case TKind::ElapsedH:
                // Elapsed totals do not wrap: serial 1.5 in [h] shows 36.
                AppendInt(out, days * 24 + hour, t.Width);
                break;
            case TKind::ElapsedM:
                AppendInt(out, (days * 24 + hour) * 60 + minute, t.Width);
                break;
            case TKind::ElapsedS:
                AppendInt(out, ((days * 24 + hour) * 60 + minute) * 60 + second, t.Width);
                break;
            case TKind::EraName:
                if (era != nullptr) out += t.Width == 1 ? era->Letter : t.Width == 2 ? era->Short : era->Name;
                break;
            case TKind::EraYear:
                // Without a Japanese calendar, e is the year of the common era.
                AppendInt(out, era != nullptr ? y - era->Year + 1 : y, t.Width);
                break;
            case TKind::AmPm: {
                const std::size_t slash = t.Text.find('/');
                const bool pm = hour >= 12;
                // The text before '/' is used before noon and the text after it from 12:00 on.
                out += pm ? std::string_view(t.Text).substr(slash + 1) : std::string_view(t.Text).substr(0, slash);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

// The default format is the compiled "General".
TNumberFormat::TNumberFormat() : TNumberFormat(std::string_view("General")) {}
TNumberFormat::~TNumberFormat() = default;
TNumberFormat::TNumberFormat(const TNumberFormat&) = default;
TNumberFormat::TNumberFormat(TNumberFormat&&) noexcept = default;
TNumberFormat& TNumberFormat::operator=(const TNumberFormat&) = default;
TNumberFormat& TNumberFormat::operator=(TNumberFormat&&) noexcept = default;

// Each part is tokenized and then classified, since Classify needs the whole token list. Only the
// first four sections are kept.
TNumberFormat::TNumberFormat(std::string_view code) {
    for (std::string_view part : SplitSections(code)) {
        TSection s = Tokenize(part);
        Classify(s);
        FSections.push_back(std::move(s));
        if (FSections.size() == 4) break;
    }
}

// Only the first section decides whether the format counts as a date or time.
bool TNumberFormat::IsDateTime() const {
    return !FSections.empty() && FSections[0].IsDate;
}

// Chooses a section, then renders the value as a date, as General, as literals only, or through
// TRenderer.
void TNumberFormat::FormatNumber(double value, TDateSystem system, std::string& out) const {
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "#NUM!" : "#NUM!";
        return;
    }
    // Which section: explicit conditions first, else positive;negative;zero.
    const std::size_t count = std::min<std::size_t>(FSections.size(), 3);
    const TSection* chosen = &FSections[0];
    bool dropSign = false;
    const bool conditional = FSections[0].HasCondition || (count > 1 && FSections[1].HasCondition);
    if (conditional) {
        if (FSections[0].Matches(value)) {
            chosen = &FSections[0];
        } else if (count > 1 && FSections[1].HasCondition && FSections[1].Matches(value)) {
            chosen = &FSections[1];
        } else if (count > 1 && !FSections[1].HasCondition) {
            chosen = &FSections[1];
        } else if (count > 2) {
            chosen = &FSections[2];
        }
        // A section kept for negative numbers shows them without their sign.
        dropSign = chosen->HasCondition && chosen->Op[0] == '<' && chosen->Operand <= 0;
        // An unconditioned second section chosen for a negative value also drops the sign, as the
        // plain negative section does.
        if (!chosen->HasCondition && chosen != &FSections[0] && value < 0 && count > 1) dropSign = true;
    } else if (count >= 2 && value < 0) {
        chosen = &FSections[1];
        dropSign = true;
    } else if (count >= 3 && value == 0) {
        chosen = &FSections[2];
    }
    const TSection& s = *chosen;
    if (s.IsDate) {
        // Before serial 0 or after 9999-12-31 there is no date to show.
        if (value < 0 || value >= kLastSerial) {
            // Outside the calendar the spreadsheet shows: the number itself, never a lost value.
            FormatGeneral(value, out);
            return;
        }
        RenderDate(s, value, system, out);
        return;
    }
    const bool negative = value < 0 && !dropSign;
    // Example: 12.5 in "General\" kg\"" gives "12.5 kg". A section with '@' but no digits, or a
    // single empty code, also falls back to General.
    if (s.HasGeneral || (!s.HasNumber && s.HasText) || (s.Tokens.empty() && FSections.size() == 1)) {
        // General, possibly with literals around it ("General" kg); "@" on a number is General.
        bool done = false;
        for (const TToken& t : s.Tokens) {
            if (t.Kind == TKind::Literal) {
                out += t.Text;
            } else if ((t.Kind == TKind::General || t.Kind == TKind::Text) && !done) {
                FormatGeneral(dropSign ? std::fabs(value) : value, out);
                done = true;
            }
        }
        if (!done) FormatGeneral(dropSign ? std::fabs(value) : value, out);
        return;
    }
    // A section of literals only shows its text, with a minus for a negative value whose sign was
    // not dropped.
    if (!s.HasNumber) {
        if (negative) out += '-';
        for (const TToken& t : s.Tokens)
            if (t.Kind == TKind::Literal) out += t.Text;
        return;
    }
    TRenderer(s, out).Number(value, negative);
}

// Uses the fourth section if there is one, else the first if it has '@'; otherwise the text is
// written unchanged. Each '@' is replaced by the whole text.
void TNumberFormat::FormatText(std::string_view text, std::string& out) const {
    const TSection* s = nullptr;
    if (FSections.size() >= 4)
        s = &FSections[3];
    else if (FSections[0].HasText)
        s = &FSections[0];
    if (s == nullptr) {
        out += text;
        return;
    }
    for (const TToken& t : s->Tokens) {
        if (t.Kind == TKind::Literal)
            out += t.Text;
        else if (t.Kind == TKind::Text)
            out += text;
    }
}

// Shows up to 15 significant digits. Scientific form, with at least two exponent digits, is used
// when the decimal exponent is 15 or more or below -9. For example, 1e20 gives "1E+20", 0.5 gives
// "0.5" and 1e-10 gives "1E-10".
void FormatGeneral(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "#NUM!";
        return;
    }
    const TDecimal d = ToDecimal(value);
    if (d.Count == 0) {
        out += '0';
        return;
    }
    if (value < 0) out += '-';
    const int sci = d.Exp - 1;
    if (sci >= 15 || sci < -9) {
        out += d.Digits[0];
        if (d.Count > 1) {
            out += '.';
            out.append(d.Digits + 1, static_cast<std::size_t>(d.Count - 1));
        }
        out += sci < 0 ? "E-" : "E+";
        AppendInt(out, std::abs(sci), 2);
        return;
    }
    if (d.Exp <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.Exp), '0');
        out.append(d.Digits, static_cast<std::size_t>(d.Count));
        return;
    }
    for (int i = 0; i < d.Exp; ++i) out += i < d.Count ? d.Digits[i] : '0';
    if (d.Count > d.Exp) {
        out += '.';
        out.append(d.Digits + d.Exp, static_cast<std::size_t>(d.Count - d.Exp));
    }
}

std::string_view BuiltInFormatCode(int id) {
    switch (id) {
        case 0:
            return "General";
        case 1:
            return "0";
        case 2:
            return "0.00";
        case 3:
            return "#,##0";
        case 4:
            return "#,##0.00";
        case 5:
            return "$#,##0_);($#,##0)";
        case 6:
            return "$#,##0_);[Red]($#,##0)";
        case 7:
            return "$#,##0.00_);($#,##0.00)";
        case 8:
            return "$#,##0.00_);[Red]($#,##0.00)";
        case 9:
            return "0%";
        case 10:
            return "0.00%";
        case 11:
            return "0.00E+00";
        case 12:
            return "# ?/?";
        case 13:
            return "# ?\?/?\?";
        case 14:
            return "m/d/yyyy";
        case 15:
            return "d-mmm-yy";
        case 16:
            return "d-mmm";
        case 17:
            return "mmm-yy";
        case 18:
            return "h:mm AM/PM";
        case 19:
            return "h:mm:ss AM/PM";
        case 20:
            return "h:mm";
        case 21:
            return "h:mm:ss";
        case 22:
            return "m/d/yyyy h:mm";
        case 37:
            return "#,##0 ;(#,##0)";
        case 38:
            return "#,##0 ;[Red](#,##0)";
        case 39:
            return "#,##0.00;(#,##0.00)";
        case 40:
            return "#,##0.00;[Red](#,##0.00)";
        case 45:
            return "mm:ss";
        case 46:
            return "[h]:mm:ss";
        case 47:
            return "mmss.0";
        case 48:
            return "##0.0E+0";
        case 49:
            return "@";
        default:
            return {};
    }
}

// Takes "YYYY-MM-DD", an optional 'T' or space, and a time "hh:mm", optionally with ":ss", a
// fraction and a 'Z'. Either the date or the time may be left out; a time alone gives just a
// fraction of a day.
bool SerialFromIsoText(std::string_view text, TDateSystem system, double& serial) {
    const auto number = [&](std::size_t at, std::size_t len, int& v) {
        if (at + len > text.size()) return false;
        v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + (text[i] - '0');
        }
        return true;
    };
    double days = 0;
    std::size_t at = 0;
    int y = 0, mo = 0, d = 0;
    if (number(0, 4, y) && text.size() >= 10 && text[4] == '-' && number(5, 2, mo) && text[7] == '-' &&
        number(8, 2, d)) {
        // Only the month (1–12) and the day (1–31) are checked.
        if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
        const long long civil = DaysFromCivil(y, mo, d);
        if (system == TDateSystem::Excel1904) {
            days = static_cast<double>(civil - kEpoch1904);
        } else {
            days = static_cast<double>(civil - kEpoch1900);
            // Days before 1 March 1900 sit one lower, below the phantom 29 February.
            if (days < 61) days -= 1;
        }
        at = 10;
        if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) ++at;
    }
    int h = 0, mi = 0, s = 0;
    double frac = 0;
    if (at < text.size()) {
        if (!number(at, 2, h) || at + 2 >= text.size() || text[at + 2] != ':' || !number(at + 3, 2, mi)) return false;
        at += 5;
        if (at < text.size() && text[at] == ':') {
            if (!number(at + 1, 2, s)) return false;
            at += 3;
            if (at < text.size() && text[at] == '.') {
                double scale = 0.1;
                for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
                    frac += (text[at] - '0') * scale;
            }
        }
        if (at < text.size() && text[at] == 'Z') ++at;
        // All of the text must be used; up to 24 hours and 60 seconds are accepted.
        if (at != text.size() || h > 24 || mi > 59 || s > 60) return false;
    } else if (at == 0) {
        // Neither a date nor a time was read, as with empty text.
        return false;
    }
    // For example, "2000-01-01T12:00" gives 36526 + 0.5 in the 1900 system.
    serial = days + (h * 3600.0 + mi * 60.0 + s + frac) / 86400.0;
    return true;
}

}  // namespace quillon
