// Text forms of fetched values: float format, exact decimals, dates, binary, UTF-16.
#include "odbc/odbc_value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace quillon {
namespace {

TEST(OdbcValueText, DoubleUsesFifteenSignificantDigitsInGeneralFormat) {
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
    // out starts non-empty so the checks prove that FormatOdbcDouble replaces the text rather than
    // appending to it.
    std::string out = "previous";
    for (const auto& c : cases) {
        FormatOdbcDouble(c.value, out);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

// The digits always equal the value rounded once to 15 significant digits, whichever
// way they were found.
TEST(OdbcValueText, DoubleDigitsMatchRoundingToFifteenDigits) {
    // A fixed seed makes any failing value come back on every run.
    std::mt19937_64 random(12345);
    std::string out;
    for (int i = 0; i < 200000; ++i) {
        double value;
        const std::uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value) || value == 0) continue;
        // Every even step becomes a value of up to 44 bits divided by 1000, so short decimal
        // fractions are tested as well as raw bit patterns.
        if (i % 2 == 0) value = static_cast<double>(static_cast<std::int64_t>(bits >> 20)) / 1000.0;
        char reference[40];
        // %.14e prints one digit before the point and 14 after, which is 15 significant digits
        // rounded once by the C library from the exact binary value.
        std::snprintf(reference, sizeof reference, "%.14e", value);
        std::string expected;
        // Only the mantissa's digits are kept; the sign, the point and the exponent are skipped.
        for (const char* p = reference; *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') expected += *p;
        while (expected.size() > 1 && expected.back() == '0') expected.pop_back();
        FormatOdbcDouble(value, out);
        std::string digits;
        const std::size_t e = out.find('E');
        for (std::size_t k = 0; k < (e == std::string::npos ? out.size() : e); ++k)
            if (out[k] >= '0' && out[k] <= '9') digits += out[k];
        // Leading zeros from plain forms such as "0.00001" are dropped, leaving "1", but one digit
        // is always kept.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        ASSERT_EQ(digits, expected) << reference << " -> " << out;
    }
}

// Digits are never rounded. A plus sign, leading integer zeros and trailing fraction zeros are
// removed. Surrounding spaces are trimmed and an exponent is expanded, so "1.5E+3" becomes "1500".
// Text that is not a finite number in range, such as NaN, "" or 1e999, passes through unchanged.
TEST(OdbcValueText, DecimalTextKeepsEveryDigitAndDropsTrailingZeros) {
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
    };
    std::string out;
    for (const auto& c : cases) {
        NormalizeDecimalText(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(OdbcValueText, IntegersKeepTheirFullRange) {
    std::string out;
    // The smallest int64 has no positive counterpart, so formatting by negating it would overflow;
    // all 19 digits must come out.
    FormatOdbcInteger(std::numeric_limits<std::int64_t>::min(), out);
    EXPECT_EQ(out, "-9223372036854775808");
}

// The fraction is in nanoseconds and always shows at least three digits, with trailing zeros past
// them dropped: 120000000 gives ".120", 1000 gives ".000001" and 0 gives ".000". The year is
// padded to four digits.
TEST(OdbcValueText, TimestampsAndTimes) {
    std::string out;
    FormatOdbcTimestamp(2012, 9, 1, 0, 0, 0, 0, out);
    EXPECT_EQ(out, "2012-09-01 00:00:00.000");
    FormatOdbcTimestamp(1, 1, 1, 23, 59, 59, 123456789, out);
    EXPECT_EQ(out, "0001-01-01 23:59:59.123456789");
    FormatOdbcTimestamp(2020, 1, 2, 3, 4, 5, 120000000, out);
    EXPECT_EQ(out, "2020-01-02 03:04:05.120");
    FormatOdbcTimestamp(2020, 1, 2, 3, 4, 5, 1000, out);
    EXPECT_EQ(out, "2020-01-02 03:04:05.000001");
    FormatOdbcTimestamp(2024, 2, 29, 12, 5, 7, 999999999, out);
    EXPECT_EQ(out, "2024-02-29 12:05:07.999999999");
    FormatOdbcTime(7, 8, 9, out);
    EXPECT_EQ(out, "07:08:09");

    // Each case is out of range: February 29 in a year that is not a leap year, month 0, year 0,
    // hour 24, April 31 and minute 60.
    const struct {
        int y, mo, d, h, mi, s;
    } invalid[] = {{2023, 2, 29, 0, 0, 0}, {2020, 0, 1, 0, 0, 0},  {0, 1, 1, 0, 0, 0},
                   {2020, 1, 1, 24, 0, 0}, {2020, 4, 31, 0, 0, 0}, {2020, 1, 1, 0, 60, 0}};
    for (const auto& c : invalid)
        EXPECT_THROW(FormatOdbcTimestamp(c.y, c.mo, c.d, c.h, c.mi, c.s, 0, out), EOdbcValueError)
            << c.y << "-" << c.mo;
    EXPECT_THROW(FormatOdbcTime(25, 0, 0, out), EOdbcValueError);
}

TEST(OdbcValueText, BinaryAsLowercaseHexAndUtf16AsUtf8) {
    // Each byte becomes two lowercase hex digits, with no separators or prefix.
    const unsigned char bytes[] = {0x00, 0x0f, 0xab, 0xff, 0x10};
    std::string out;
    AppendHexText(bytes, sizeof bytes, out);
    EXPECT_EQ(out, "000fabff10");

    // The surrogate pair 0xd83d, 0xde00 must become one four-byte sequence, and the unpaired
    // 0xdc00 becomes U+FFFD instead of ending the conversion.
    const char16_t text[] = {u'a', 0x00e9, 0x20ac, 0xd83d, 0xde00, 0xdc00, u'z'};
    out.clear();
    // The length is passed explicitly, so the array needs no terminating zero.
    AppendUtf16AsUtf8(text, 7, out);
    EXPECT_EQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbdz");
}

}  // namespace
}  // namespace quillon
