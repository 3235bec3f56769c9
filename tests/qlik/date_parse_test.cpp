// Dates and times read by a user-written format.
#include "qlik/date_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

// A case whose format has no date part expects year, month and day 0, and an empty or blank value
// expects every field 0.
struct TDateCase {
    const char* value;
    const char* format;
    int year, month, day, hour, minute, second, fractions;
};

// Every case runs with the current year pinned to 2012.
const TDateCase kGoodCases[] = {
    {"5/1/12", "D/M/YY", 2012, 1, 5, 0, 0, 0, 0},
    {"15/11/12", "D/M/YY", 2012, 11, 15, 0, 0, 0, 0},
    {"20120105", "YYYYMMDD", 2012, 1, 5, 0, 0, 0, 0},
    {"31/12/2012", "DD/MM/YYYY HH:NN:SS", 2012, 12, 31, 0, 0, 0, 0},
    {"31/12/2012 10:00", "DD/MM/YYYY", 2012, 12, 31, 0, 0, 0, 0},
    {"05-jan-2012", "DD-MMM-YYYY", 2012, 1, 5, 0, 0, 0, 0},
    {"05-DEC-12", "dd-mmm-yy", 2012, 12, 5, 0, 0, 0, 0},
    {"10:30:00 PM", "HH:NN:SS TT", 0, 0, 0, 22, 30, 0, 0},
    {"11:15:00 pm", "HH:NN:SS TT", 0, 0, 0, 23, 15, 0, 0},
    {"12:00:00 PM", "HH:NN:SS TT", 0, 0, 0, 12, 0, 0, 0},
    {"10:30:00 AM", "HH:NN:SS TT", 0, 0, 0, 10, 30, 0, 0},
    {"10:30:15", "HH:NN:SS", 0, 0, 0, 10, 30, 15, 0},
    {"", "DD/MM/YYYY", 0, 0, 0, 0, 0, 0, 0},
    {"   ", "DD/MM/YYYY", 0, 0, 0, 0, 0, 0, 0},
    {"12/25", "MM/DD", 2012, 12, 25, 0, 0, 0, 0},
    {"15.5", "SS.FFF", 0, 0, 0, 0, 0, 15, 5},
    {"  2012-01-05 07:08:09", "YYYY-MM-DD HH:NN:SS", 2012, 1, 5, 7, 8, 9, 0},
    {"2012-01-05 07:08:09.123", "YYYY-MM-DD HH:NN:SS.FFF", 2012, 1, 5, 7, 8, 9, 123},
    {"2012-01-05\t07:08", "YYYY-MM-DD HH:NN", 2012, 1, 5, 7, 8, 0, 0},
    // Two-digit years: 00..61 are 2000..2061, 62..99 are 1962..1999 in 2012; "0000" too.
    {"01/01/61", "DD/MM/YY", 2061, 1, 1, 0, 0, 0, 0},
    {"01/01/62", "DD/MM/YY", 1962, 1, 1, 0, 0, 0, 0},
    {"01/01/0000", "DD/MM/YYYY", 2000, 1, 1, 0, 0, 0, 0},
    // A quoted literal consumes nothing of the text.
    {"2012-01-05T07:08", "YYYY-MM-DD'T'HH:NN", 2012, 1, 5, 7, 8, 0, 0},
    // An M after the hour is a minute.
    {"07:45", "HH:MM", 0, 0, 0, 7, 45, 0, 0},
    // The walk stops at a mismatch but keeps a usable time.
    {"10:30x", "HH:NN:SS", 0, 0, 0, 10, 30, 0, 0},
};

// The third argument passes 2012 as the current year, which fills in a missing year. The cases
// also show that leading blanks are skipped, a blank in the format matches a tab, and text past
// the end of the format is dropped. They also show that FFF keeps the digits as given, so ".5"
// gives Fractions 5 and ".123" gives 123.
TEST(ParseDateTimeByFormat, ReadsEachElementAsTheFormatSays) {
    for (const TDateCase& c : kGoodCases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.format);
        const TSQLTimeStamp t = ParseDateTimeByFormat(c.value, c.format, 2012);
        EXPECT_EQ(t.Year, c.year);
        EXPECT_EQ(t.Month, c.month);
        EXPECT_EQ(t.Day, c.day);
        EXPECT_EQ(t.Hour, c.hour);
        EXPECT_EQ(t.Minute, c.minute);
        EXPECT_EQ(t.Second, c.second);
        EXPECT_EQ(t.Fractions, static_cast<std::uint32_t>(c.fractions));
    }
}

// Messages upper-case the value and the format, as in '05-XYZ-2012' and DD/MM/YYYY from
// dd/mm/yyyy, but leave é untouched. A month out of range or unknown by name gets its own message,
// and any other mismatch gets the general one.
TEST(ParseDateTimeByFormat, ReportsTextsThatDoNotFitTheirFormat) {
    const struct {
        const char* value;
        const char* format;
        const char* message;
    } cases[] = {
        {"31.12.2012", "DD/MM/YYYY", "'31.12.2012' is not a valid date and/or time (format: DD/MM/YYYY)"},
        {"01/13/2012", "dd/mm/yyyy", "'01/13/2012' wrong month (format: DD/MM/YYYY)"},
        {"05-xyz-2012", "DD-MMM-YYYY", "'05-XYZ-2012' wrong month (format: DD-MMM-YYYY)"},
        {"abc", "HH:NN", "'ABC' is not a valid date and/or time (format: HH:NN)"},
        {"1é", "D/M", "'1é' is not a valid date and/or time (format: D/M)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Returning without an exception counts as a failure, so every row must raise
        // EDateTimeFormatError.
        try {
            ParseDateTimeByFormat(c.value, c.format, 2012);
            ADD_FAILURE() << "no error";
        } catch (const EDateTimeFormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Without the third argument the year comes from CurrentYear(), which the second check requires to
// be 2024 or later.
TEST(ParseDateTimeByFormat, MissingYearIsTheCurrentOne) {
    const TSQLTimeStamp t = ParseDateTimeByFormat("12/25", "MM/DD");
    EXPECT_EQ(t.Year, CurrentYear());
    EXPECT_GE(CurrentYear(), 2024);
}

// Any prefix of an English month name matches, with case ignored, and the first month in calendar
// order wins, so "Ma" is March rather than May. A text longer than the full name, or one matching
// none, gives 0.
TEST(MonthFromName, MatchesEnglishNamesByPrefix) {
    EXPECT_EQ(MonthFromName("jan"), 1);
    EXPECT_EQ(MonthFromName("Ma"), 3);
    EXPECT_EQ(MonthFromName("MAY"), 5);
    EXPECT_EQ(MonthFromName("december"), 12);
    EXPECT_EQ(MonthFromName("decembers"), 0);
    EXPECT_EQ(MonthFromName("xyz"), 0);
}

// The formats are one comma-separated string, so 20 commas mean 21 entries, YYYYMMDD among them
// twice in a row.
TEST(kPredefinedDateFormats, ListsTwentyOneFormats) {
    std::size_t commas = 0;
    for (char c : kPredefinedDateFormats) commas += c == ',';
    EXPECT_EQ(commas, 20u);
    EXPECT_TRUE(kPredefinedDateFormats.starts_with("D/M/YY,DD/MM/YY,"));
    EXPECT_TRUE(kPredefinedDateFormats.ends_with(",YYYYMMDD,YYYYMMDD,YYYY-MM-DD HH:NN:SS.FFF"));
}

}  // namespace
}  // namespace quillon
