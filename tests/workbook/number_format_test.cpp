// Display texts: one table of (format code, value, date system, text the spreadsheet shows).
#include "workbook/number_format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon {
namespace {

// One table row: the format code, the cell value, the date system its serial counts from, and the
// exact text expected.
struct TFormatCase {
    const char* Code;
    double Value;
    TDateSystem System;
    const char* Text;
};

// Short names for the two date systems. For the same date, a 1904 serial is 1462 smaller, as the
// paired cases with 45000 and 45000 - 1462 show.
constexpr TDateSystem k1900 = TDateSystem::Excel1900;
constexpr TDateSystem k1904 = TDateSystem::Excel1904;

// The double 2.675 lies just below 2.675, yet "0.00" shows 2.68 because rounding starts from the
// 15-digit form and rounds halves away from zero. Each trailing comma divides by 1000, so "0.0,,"
// shows 1234567 as 1.2. In the 1900 system serial 60 is 29 February 1900 and 0 shows as 1/0/1900.
// 0.99999652777 of a day rounds to 86400 seconds and wraps to 0:00:00. Values too large for a
// fraction fall back to exponent form.
const TFormatCase kCases[] = {
    // General: 15 significant digits, no trailing zeros.
    {"General", 0, k1900, "0"},
    {"General", 1.5, k1900, "1.5"},
    {"General", -42, k1900, "-42"},
    {"General", 0.1 + 0.2, k1900, "0.3"},
    {"General", 123456789012345.0, k1900, "123456789012345"},
    {"General", 1234567890123456789.0, k1900, "1.23456789012346E+18"},
    {"General", 0.000001234, k1900, "0.000001234"},
    {"General", 1e-12, k1900, "1E-12"},
    {"General", 1.0 / 3, k1900, "0.333333333333333"},
    // Fixed decimals, rounding halves away from zero from the 15-digit form.
    {"0.00", 2.675, k1900, "2.68"},
    {"0.00", -2.675, k1900, "-2.68"},
    {"0", 0.5, k1900, "1"},
    {"0", 2.5, k1900, "3"},
    {"0.000", 1, k1900, "1.000"},
    {"#.##", 0.5, k1900, ".5"},
    {"#,##0", 1234567.4, k1900, "1,234,567"},
    {"#,##0.00", -1234.5, k1900, "-1,234.50"},
    {"0.0,,", 1234567, k1900, "1.2"},
    {"#,##0,", 12345678, k1900, "12,346"},
    {"00000", 42, k1900, "00042"},
    {"000-0000", 5551234, k1900, "555-1234"},
    {"0%", 0.256, k1900, "26%"},
    {"0.00%", 0.12345, k1900, "12.35%"},
    {"0.0?", 1.5, k1900, "1.5 "},
    {".00", 1.5, k1900, "1.50"},
    // Sections, conditions, literals, blanks and fills.
    {"0.00;(0.00)", -3.5, k1900, "(3.50)"},
    {"0;-0;\"zero\"", 0, k1900, "zero"},
    {"#,##0 ;(#,##0)", 1000, k1900, "1,000 "},
    {"$#,##0_);($#,##0)", -1234, k1900, "($1,234)"},
    {"[Red]0.0;[Blue]-0.0", -2, k1900, "-2.0"},
    {"[>=100]\"big\";[<0]\"neg\";0", 150, k1900, "big"},
    {"[>=100]\"big\";[<0]\"neg\";0", -5, k1900, "neg"},
    {"[>=100]\"big\";[<0]\"neg\";0", 7, k1900, "7"},
    {"* #,##0", 5, k1900, "5"},
    {"0\" kg\"", 12, k1900, "12 kg"},
    {"\\$0", 3, k1900, "$3"},
    {"[$\xE2\x82\xAC-407] #,##0.00", 9.5, k1900, "\xE2\x82\xAC 9.50"},
    {"General\" units\"", 4, k1900, "4 units"},
    {"@", 12.5, k1900, "12.5"},
    // Scientific.
    {"0.00E+00", 12345, k1900, "1.23E+04"},
    {"0.00E+00", 0.00012345, k1900, "1.23E-04"},
    {"##0.0E+0", 12345, k1900, "12.3E+3"},
    {"0E+0", 9.99, k1900, "1E+1"},
    // Fractions.
    {"# ?/?", 1.5, k1900, "1 1/2"},
    {"# ?\?/?\?", 3.14159, k1900, "3 14/99"},
    {"?/8", 0.375, k1900, "3/8"},
    {"# ?/?", 2, k1900, "2    "},
    {"?/?", 1.25, k1900, "5/4"},
    {"# ?/?", 1e300, k1900, "1E+300"},
    {"?/8", -2e20, k1900, "-2E+20"},
    // Dates: both systems, the phantom 29 February 1900, names.
    {"m/d/yyyy", 45000, k1900, "3/15/2023"},
    {"m/d/yyyy", 45000 - 1462, k1904, "3/15/2023"},
    {"yyyy-mm-dd", 60, k1900, "1900-02-29"},
    {"yyyy-mm-dd", 59, k1900, "1900-02-28"},
    {"yyyy-mm-dd", 61, k1900, "1900-03-01"},
    {"yyyy-mm-dd", 1, k1900, "1900-01-01"},
    {"yyyy-mm-dd", 0, k1904, "1904-01-01"},
    {"m/d/yyyy", 0, k1900, "1/0/1900"},
    {"dddd, mmmm d, yyyy", 45000, k1900, "Wednesday, March 15, 2023"},
    {"ddd d-mmm-yy", 45000, k1900, "Wed 15-Mar-23"},
    {"mmmmm", 45000, k1900, "M"},
    {"m/d/yyyy h:mm", 45000.75, k1900, "3/15/2023 18:00"},
    {"d-mmm-yy", 36526, k1900, "1-Jan-00"},
    // Times: rounding carried up, elapsed hours, AM/PM.
    {"h:mm:ss", 0.99999652777, k1900, "0:00:00"},
    {"h:mm:ss", 0.5 + 1.0 / 86400, k1900, "12:00:01"},
    {"hh:mm", 0.25, k1900, "06:00"},
    {"h:mm", 10.0 / 24 + 29.0 / 1440 + 45.0 / 86400, k1900, "10:29"},
    {"h:mm AM/PM", 0.75, k1900, "6:00 PM"},
    {"h:mm AM/PM", 0, k1900, "12:00 AM"},
    {"h:mm a/p", 0.25, k1900, "6:00 a"},
    {"[h]:mm:ss", 1.5, k1900, "36:00:00"},
    {"[mm]:ss", 0.5 / 24, k1900, "30:00"},
    {"mm:ss.0", 1.0 / 86400 * 61.25, k1900, "01:01.3"},
    {"h:mm:ss.000", 0.5 + 0.1234 / 86400, k1900, "12:00:00.123"},
    // Dates outside the calendar keep their value.
    {"m/d/yyyy", -1, k1900, "-1"},
    // Japanese eras: the year counts from 1 on the day an era begins.
    {"ggge\xE5\xB9\xB4m\xE6\x9C\x88"
     "d\xE6\x97\xA5",
     45292, k1900,
     "\xE4\xBB\xA4\xE5\x92\x8C"
     "6\xE5\xB9\xB4"
     "1\xE6\x9C\x88"
     "1\xE6\x97\xA5"},
    {"[$-411]ge.m.d", 32515, k1900, "S64.1.7"},
    {"[$-411]ge.m.d", 32516, k1900, "H1.1.8"},
    {"gg ee", 43585, k1900, "\xE5\xB9\xB3 31"},
    {"gg ee", 43586, k1900, "\xE4\xBB\xA4 01"},
    {"ggg e", 4594, k1900, "\xE6\x98\x8E\xE6\xB2\xBB 45"},
    {"ggg e", 4595, k1900, "\xE5\xA4\xA7\xE6\xAD\xA3 1"},
    {"[$-ja-JP]e/m/d", 9856, k1900, "1/12/25"},
    {"[$-ja-JP]e/m/d", 45292 - 1462, k1904, "6/1/1"},
    {"e/mm", 45292, k1900, "2024/01"},
};

// Each case builds its format from the code and writes into a fresh string, so no case sees
// another's output.
TEST(NumberFormat, DisplayTexts) {
    for (const TFormatCase& c : kCases) {
        std::string out;
        TNumberFormat(c.Code).FormatNumber(c.Value, c.System, out);
        EXPECT_EQ(out, c.Text) << "format " << c.Code << " value " << c.Value;
    }
}

// BuiltInFormatCode maps predefined format ids to codes: 14 is a date and 22 a date with time. Id
// 164 has no built-in code and gives an empty string.
TEST(NumberFormat, BuiltInIdsAndTextSections) {
    std::string out;
    TNumberFormat(BuiltInFormatCode(14)).FormatNumber(45000, k1900, out);
    EXPECT_EQ(out, "3/15/2023");
    out.clear();
    TNumberFormat(BuiltInFormatCode(22)).FormatNumber(45000.5, k1900, out);
    EXPECT_EQ(out, "3/15/2023 12:00");
    EXPECT_TRUE(BuiltInFormatCode(164).empty());
    EXPECT_TRUE(TNumberFormat(BuiltInFormatCode(14)).IsDateTime());

    // FormatText places the text at the @ of the fourth section. A code without a text section
    // passes the text through unchanged.
    out.clear();
    TNumberFormat("0;-0;0;\"<\"@\">\"").FormatText("abc", out);
    EXPECT_EQ(out, "<abc>");
    out.clear();
    TNumberFormat("0.00").FormatText("as is", out);
    EXPECT_EQ(out, "as is");
}

// Malformed codes must format numbers and text without throwing: empty sections, unclosed brackets
// and quotes, dangling exponents or fractions, and huge scale or decimal counts. Their output is
// not checked, so out is simply reused.
TEST(NumberFormat, OddCodesNeverFail) {
    for (const char* code : {"", ";;;", "[", "\"open", "0.0E+", "#/", "[h", "yyyy\\", "0,,,,,,,,,,,,,,,,,,,,,,,",
                             "0.000000000000000000000000000000000000000000"}) {
        std::string out;
        TNumberFormat format(code);
        for (double v : {0.0, -1.5, 1e308, -1e-308, 123.456}) format.FormatNumber(v, k1900, out);
        format.FormatText("x", out);
    }
    std::string out;
    // A NaN value formatted with code "0" gives the #NUM! error text.
    TNumberFormat("0").FormatNumber(std::nan(""), k1900, out);
    EXPECT_EQ(out, "#NUM!");
}

// SerialFromIsoText turns ISO date, date-time or time text into a serial in the given system. Days
// form the whole part and the time of day the fraction, so 18:00 adds 0.75 and 06:00 alone is
// 0.25. 1900-01-01 is 1 in the 1900 system, and 1904-01-02 is 1 in the 1904 system. Other shapes
// and empty text return false.
TEST(NumberFormat, IsoDateTexts) {
    double serial = 0;
    ASSERT_TRUE(SerialFromIsoText("2023-03-15", k1900, serial));
    EXPECT_DOUBLE_EQ(serial, 45000);
    ASSERT_TRUE(SerialFromIsoText("2023-03-15T18:00:00", k1900, serial));
    EXPECT_DOUBLE_EQ(serial, 45000.75);
    ASSERT_TRUE(SerialFromIsoText("1900-01-01", k1900, serial));
    EXPECT_DOUBLE_EQ(serial, 1);
    ASSERT_TRUE(SerialFromIsoText("1904-01-02", k1904, serial));
    EXPECT_DOUBLE_EQ(serial, 1);
    ASSERT_TRUE(SerialFromIsoText("06:00:00", k1900, serial));
    EXPECT_DOUBLE_EQ(serial, 0.25);
    EXPECT_FALSE(SerialFromIsoText("15/03/2023", k1900, serial));
    EXPECT_FALSE(SerialFromIsoText("", k1900, serial));
}

}  // namespace
}  // namespace quillon
