// Text forms of fetched values: float format, exact decimals, dates, binary, UTF-16.
#include "util/value_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace quillon {
namespace {

// FormatOdbcDouble uses plain digits for decimal exponents from -5 to 14 and a mantissa with 'E'
// otherwise. The exponent has no plus sign and no leading zeros. Negative zero prints as 0, and
// NaN and the infinities print as upper-case words. For example, 999999999999999.9 rounds up to
// sixteen digits and so turns to 1E15.
TEST(ValueText, DoubleUsesFifteenSignificantDigitsInGeneralFormat) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {100.0, "100"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e15, "1E15"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {-1.5e-7, "-1.5E-7"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {3.14159265358979, "3.14159265358979"},
        {static_cast<double>(static_cast<float>(1.1)), "1.10000002384186"},
        {999999999999999.9, "1E15"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 7.0, "0.142857142857143"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        // Subnormal: the shortest text has fewer digits but is not the 15-digit rounding.
        {7.3713030335399493e-311, "7.37130303353995E-311"},
        // The shortest text ends in 5 at the 16th digit, but the value lies below it.
        {0.1234567890123455, "0.123456789012345"},
        // Rounding carries through fifteen nines into the next power of ten.
        {0.9999999999999998, "1"},
    };
    // Starting from leftover text shows that each call replaces the buffer rather than appending
    // to it.
    std::string out = "previous";
    for (const auto& c : cases) {
        FormatOdbcDouble(c.value, out);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

// The digits always equal the value rounded once to 15 significant digits, whichever
// way they were found.
TEST(ValueText, DoubleDigitsMatchRoundingToFifteenDigits) {
    // A fixed seed makes the 200000 values the same on every run.
    std::mt19937_64 random(12345);
    std::string out;
    for (int i = 0; i < 200000; ++i) {
        double value;
        // Raw bits read as a double cover every exponent. NaN, the infinities and zero are skipped
        // because they have no digits to compare.
        const std::uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value) || value == 0) continue;
        // Every other value is instead a 44-bit integer divided by 1000. This gives numbers with
        // at most three decimals, a shape that raw bits almost never produce.
        if (i % 2 == 0) value = static_cast<double>(static_cast<std::int64_t>(bits >> 20)) / 1000.0;
        char reference[40];
        // %.14e rounds the double once to 15 significant digits. The digits before 'e' with
        // trailing zeros dropped form the reference; for example 2.50000000000000e+00 becomes
        // "25".
        std::snprintf(reference, sizeof reference, "%.14e", value);
        std::string expected;
        for (const char* p = reference; *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') expected += *p;
        while (expected.size() > 1 && expected.back() == '0') expected.pop_back();
        FormatOdbcDouble(value, out);
        // Only the digits before any 'E' are collected, so the sign and the point are skipped.
        // Leading zeros of fixed forms such as 0.00123 are removed, keeping one digit for zero,
        // and so are trailing zeros. Fixed and exponent outputs then compare against the same
        // digit string.
        std::string digits;
        const std::size_t e = out.find('E');
        for (std::size_t k = 0; k < (e == std::string::npos ? out.size() : e); ++k)
            if (out[k] >= '0' && out[k] <= '9') digits += out[k];
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        ASSERT_EQ(digits, expected) << reference << " -> " << out;
    }
}

// NormalizeDecimalText keeps every digit, so 39-digit values stay exact. It trims blanks, a plus
// sign, leading zeros and trailing fraction zeros, completes bare points and resolves exponents
// into plain digits. Negative zero becomes 0, and text it does not read, such as NaN, Infinity,
// 1e999 or the empty string, is left as written.
TEST(ValueText, DecimalTextKeepsEveryDigitAndDropsTrailingZeros) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"10.50", "10.5"},
        {"100.000", "100"},
        {"100", "100"},
        {"-0.00", "0"},
        {"0", "0"},
        {".5", "0.5"},
        {"-.5", "-0.5"},
        {"+7", "7"},
        {"007.10", "7.1"},
        {"12345678901234567890123456789.0123456789", "12345678901234567890123456789.0123456789"},
        {"-9999999999999999999999999999.9999999999", "-9999999999999999999999999999.9999999999"},
        {"1.5E+3", "1500"},
        {"1.5e-3", "0.0015"},
        {"-2E2", "-200"},
        {"12.", "12"},
        {" 42 ", "42"},
        {"NaN", "NaN"},
        {"Infinity", "Infinity"},
        {"", ""},
        {"1e999", "1e999"},
        // Already in the written form.
        {"16229756.79", "16229756.79"},
        {"-0.5", "-0.5"},
        {"0", "0"},
        {"0.05", "0.05"},
        {"-7", "-7"},
        {"-0", "0"},
        {"0.0", "0"},
        {"10.0", "10"},
        {"01", "1"},
    };
    std::string out;
    for (const auto& c : cases) {
        NormalizeDecimalText(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// The lowest int64 is checked because its magnitude does not fit in int64.
TEST(ValueText, IntegersKeepTheirFullRange) {
    std::string out;
    FormatOdbcInteger(std::numeric_limits<std::int64_t>::min(), out);
    EXPECT_EQ(out, "-9223372036854775808");
}

// Fractions are passed in nanoseconds. Time stamps show at least three fraction digits and trim
// zeros beyond them: 120000000 gives .120, 1000 gives .000001 and 123456789 keeps all nine. Times
// drop a zero fraction entirely but otherwise keep the same three-digit minimum.
TEST(ValueText, TimestampsAndTimes) {
    std::string out;
    EXPECT_TRUE(FormatOdbcTimestamp(2012, 9, 1, 0, 0, 0, 0, out));
    EXPECT_EQ(out, "2012-09-01 00:00:00.000");
    EXPECT_TRUE(FormatOdbcTimestamp(1, 1, 1, 23, 59, 59, 123456789, out));
    EXPECT_EQ(out, "0001-01-01 23:59:59.123456789");
    EXPECT_TRUE(FormatOdbcTimestamp(2020, 1, 2, 3, 4, 5, 120000000, out));
    EXPECT_EQ(out, "2020-01-02 03:04:05.120");
    EXPECT_TRUE(FormatOdbcTimestamp(2020, 1, 2, 3, 4, 5, 1000, out));
    EXPECT_EQ(out, "2020-01-02 03:04:05.000001");
    EXPECT_TRUE(FormatOdbcTime(7, 8, 9, 0, out));
    EXPECT_EQ(out, "07:08:09");
    EXPECT_TRUE(FormatOdbcTime(7, 8, 9, 500000000, out));
    EXPECT_EQ(out, "07:08:09.500");

    // Each row breaks one rule: 29 February in a non-leap year, month 0, year 0, hour 24, 31
    // April, and minute 60. The call must return false and leave out unchanged.
    const struct {
        int y, mo, d, h, mi, s;
    } invalid[] = {{2023, 2, 29, 0, 0, 0}, {2020, 0, 1, 0, 0, 0},  {0, 1, 1, 0, 0, 0},
                   {2020, 1, 1, 24, 0, 0}, {2020, 4, 31, 0, 0, 0}, {2020, 1, 1, 0, 60, 0}};
    for (const auto& c : invalid) {
        out = "kept";
        EXPECT_FALSE(FormatOdbcTimestamp(c.y, c.mo, c.d, c.h, c.mi, c.s, 0, out)) << c.y << "-" << c.mo;
        EXPECT_EQ(out, "kept");
    }
    EXPECT_FALSE(FormatOdbcTime(25, 0, 0, 0, out));
}

// The drivers' texts of dates, time stamps and times: the usual ones in the fixed form,
// every other one refused so that it is delivered as written.
TEST(ValueText, DateAndTimeTexts) {
    // DateTimeText accepts a date alone, a space or 'T' before the time, a time without seconds,
    // and one to nine fraction digits, writing them as FormatOdbcTimestamp does. Zero dates,
    // infinities, BC suffixes, five-digit years, offsets, one-digit fields and impossible dates
    // are refused.
    const struct {
        const char* in;
        const char* out;  // nullptr: no date (or time)
    } dates[] = {
        {"2012-09-01", "2012-09-01 00:00:00.000"},
        {"2020-02-29 23:59:58", "2020-02-29 23:59:58.000"},
        {"2020-02-29 23:59:58.123", "2020-02-29 23:59:58.123"},
        {"2020-02-29 23:59:58.5", "2020-02-29 23:59:58.500"},
        {"2020-01-02 03:04:05.123456", "2020-01-02 03:04:05.123456"},
        {"2020-01-02 03:04:05.123456789", "2020-01-02 03:04:05.123456789"},
        {"2020-01-02T03:04:05", "2020-01-02 03:04:05.000"},
        {"2020-01-02 03:04", "2020-01-02 03:04:00.000"},
        {"0001-01-01 00:00:00", "0001-01-01 00:00:00.000"},
        {"9999-12-31 23:59:59", "9999-12-31 23:59:59.000"},
        // What drivers make of PostgreSQL's infinities and BC dates, MariaDB's zero date,
        // years beyond 9999, and texts of other shapes.
        {"infinity", nullptr},
        {"-infinity", nullptr},
        {"0000-00-00", nullptr},
        {"0000-00-00 00:00:00", nullptr},
        {"9999-01-01 00:00:00 BC", nullptr},
        {"1234-00-00", nullptr},
        {"12345-01-01", nullptr},
        {"2021-02-29", nullptr},
        {"2020-01-02 24:00:00", nullptr},
        {"2020-01-02 03:04:05.1234567890", nullptr},
        {"2020-01-02 03:04:05.", nullptr},
        {"2020-01-02 03:04:05+02", nullptr},
        {"2020-1-2", nullptr},
        {"", nullptr},
    };
    std::string out;
    for (const auto& c : dates) {
        // Presetting "kept" shows that a refused text leaves the buffer as it was.
        out = "kept";
        EXPECT_EQ(DateTimeText(c.in, out), c.out != nullptr) << c.in;
        EXPECT_EQ(out, c.out != nullptr ? c.out : "kept") << c.in;
    }
    // TimeText takes hours 0 to 23 only, so signed, 24 and larger hour counts are refused. A zero
    // fraction is dropped, as in FormatOdbcTime.
    const struct {
        const char* in;
        const char* out;
    } times[] = {
        {"13:45:59", "13:45:59"},         {"00:00:00", "00:00:00"},       {"13:45", "13:45:00"},
        {"12:34:56.789", "12:34:56.789"}, {"23:59:59.5", "23:59:59.500"}, {"12:34:56.000", "12:34:56"},
        {"-838:59:59", nullptr},          {"25:00:00.5", nullptr},        {"24:00:00", nullptr},
        {"838:59:59", nullptr},           {"12:34:56+02", nullptr},       {"", nullptr},
    };
    for (const auto& c : times) {
        out = "kept";
        EXPECT_EQ(TimeText(c.in, out), c.out != nullptr) << c.in;
        EXPECT_EQ(out, c.out != nullptr ? c.out : "kept") << c.in;
    }
}

// However a driver writes a double (15 or 17 digits, fixed or with an exponent), its
// text gives what the float format gives for the double itself.
TEST(ValueText, DoubleTextMatchesTheFloatFormatOfItsValue) {
    // Four kinds of value take turns: raw bits over the whole range, integers scaled by 1e-9 or by
    // 1/100, and a number below a million times a power of ten from 1e-40 to 1e23.
    std::mt19937_64 random(2024);
    std::string fromText, fromValue;
    for (int i = 0; i < 100000; ++i) {
        double value;
        const std::uint64_t bits = random();
        switch (i % 4) {
            case 0:
                std::memcpy(&value, &bits, sizeof value);
                break;
            case 1:
                value = static_cast<double>(static_cast<std::int64_t>(bits >> 24)) / 1e9;
                break;
            case 2:
                value = static_cast<double>(static_cast<std::int64_t>(bits >> 30)) / 100.0;
                break;
            default:
                value = static_cast<double>(bits % 1000000) * std::pow(10.0, static_cast<int>(bits >> 58) - 40);
        }
        // Raw bits can be NaN or infinite; only finite values are used.
        if (!std::isfinite(value)) continue;
        FormatOdbcDouble(value, fromValue);
        // to_chars without a format writes the shortest text that reads back to the same double.
        // One byte is held back for the terminating zero written at ptr.
        char shortest[40];
        *std::to_chars(shortest, shortest + sizeof shortest - 1, value).ptr = '\0';
        // Each format is one way a driver might write the value: 15, 16 or 17 significant digits,
        // 6, 2 or 20 fixed decimals, or the shortest text. Fixed forms lose digits of small
        // values, so the expected string comes from the double parsed back from the text, not from
        // value.
        for (const char* format : {"%.15g", "%.16g", "%.17g", "%.6f", "%.2f", "%.20f", "shortest"}) {
            char text[400];
            if (std::strcmp(format, "shortest") == 0)
                std::strcpy(text, shortest);
            else
                std::snprintf(text, sizeof text, format, value);
            double back = 0;
            std::from_chars(text, text + std::strlen(text), back);
            FormatOdbcDouble(back, fromValue);
            // Both steps must hold: DoubleText accepts the text and gives the same string as
            // formatting the double the text denotes.
            ASSERT_TRUE(DoubleText(text, fromText)) << text;
            ASSERT_EQ(fromText, fromValue) << text;
        }
    }
}

// A double's text reads back as the float format of the same double.
TEST(ValueText, DoubleTexts) {
    // DoubleText reads the whole text as a double and formats it like FormatOdbcDouble, so the
    // 15-digit rounding follows the nearest double rather than the digits as written. Leading
    // blanks, trailing characters, unreadable text and an exponent out of range make it return
    // false.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"1.5", "1.5"},
        {"1.0e+20", "1E20"},
        {"1.23456789012346e+17", "1.23456789012346E17"},
        {"1.2345678901234567", "1.23456789012346"},
        {"0.1", "0.1"},
        {"-0", "0"},
        {"1e-07", "1E-7"},
        {"-1.5e-7", "-1.5E-7"},
        {"1.2345678901234567e+19", "1.23456789012346E19"},
        // halfway at the 15th digit: the double itself decides (.25 is exact, .35 is not)
        {"12345678901234.25", "12345678901234.2"},
        {"12345678901234.35", "12345678901234.3"},
        // the text lies on the boundary and the double just above or below it
        {"302395.1445244865", "302395.144524487"},
        {"75905.70407004235", "75905.7040700424"},
        {"-635144.8329782975", "-635144.832978297"},
        {"99999999999999.99", "100000000000000"},
        {"0.000012345678901234567", "0.0000123456789012346"},
        {"-0.1000000000000000055511151231257827", "-0.1"},
        {"Infinity", "INF"},
        {"-Infinity", "-INF"},
        {"NaN", "NAN"},
        {"abc", nullptr},
        {"1.5x", nullptr},
        {" 1.5", nullptr},
        {"1e999", nullptr},
        {"", nullptr},
    };
    std::string out;
    for (const auto& c : cases) {
        out = "kept";
        EXPECT_EQ(DoubleText(c.in, out), c.out != nullptr) << c.in;
        EXPECT_EQ(out, c.out != nullptr ? c.out : "kept") << c.in;
    }
}

// AppendHexText writes two lower-case digits per byte and keeps the leading zero of bytes such as
// 00 and 0f.
TEST(ValueText, BinaryAsLowercaseHexAndUtf16AsUtf8) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xab, 0xff, 0x10};
    std::string out;
    AppendHexText(bytes, sizeof bytes, out);
    EXPECT_EQ(out, "000fabff10");

    // The pair 0xd83d 0xde00 becomes one four-byte character. 0xdc00, a low surrogate with no high
    // one before it, becomes the three-byte replacement.
    const char16_t text[] = {u'a', 0x00e9, 0x20ac, 0xd83d, 0xde00, 0xdc00, u'z'};
    out.clear();
    // The count is in UTF-16 units, here the whole array of seven.
    AppendUtf16AsUtf8(text, 7, out);
    EXPECT_EQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbdz");
}

}  // namespace
}  // namespace quillon
