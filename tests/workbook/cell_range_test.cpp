// Cell references, column letters and defined-name ranges.
#include "workbook/cell_range.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// ParseCellReference gives a one-based column and row and accepts $ markers. It rejects columns
// past XFD (16384), rows past 1048576, row 0, and digits before letters. ColumnLetters counts in
// base 26 with no zero digit, so 26 is Z and 27 is AA.
TEST(CellRange, ReferencesAndLetters) {
    std::uint32_t c = 0, r = 0;
    ASSERT_TRUE(ParseCellReference("B3", c, r));
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(r, 3u);
    ASSERT_TRUE(ParseCellReference("$XFD$1048576", c, r));
    EXPECT_EQ(c, 16384u);
    EXPECT_EQ(r, 1048576u);
    EXPECT_FALSE(ParseCellReference("XFE1", c, r));
    EXPECT_FALSE(ParseCellReference("A1048577", c, r));
    EXPECT_FALSE(ParseCellReference("A0", c, r));
    EXPECT_FALSE(ParseCellReference("3B", c, r));
    EXPECT_EQ(ColumnLetters(1), "A");
    EXPECT_EQ(ColumnLetters(26), "Z");
    EXPECT_EQ(ColumnLetters(27), "AA");
    EXPECT_EQ(ColumnLetters(16384), "XFD");
}

// ParseSheetRange splits a defined name's formula into a sheet and a range. Quotes around the
// sheet are removed and doubled quotes inside become one. Reversed corners are swapped so that Top
// <= Bottom and Left <= Right. A column-only range spans rows 1 to 1048576 and sets WholeColumns.
// Unions, functions, #REF! and plain numbers are refused.
TEST(CellRange, DefinedNameFormulas) {
    struct TCase {
        const char* Formula;
        bool Ok;
        const char* Sheet;
        std::uint32_t Top, Left, Bottom, Right;
        bool Whole;
    };
    const TCase cases[] = {
        {"Sheet1!$B$3:$D$10", true, "Sheet1", 3, 2, 10, 4, false},
        {"'My ''data'''!$A$1", true, "My 'data'", 1, 1, 1, 1, false},
        {"Data!$A:$C", true, "Data", 1, 1, 1048576, 3, true},
        {"Data!$D$10:$B$3", true, "Data", 3, 2, 10, 4, false},
        {"Sheet1!$A$1:$B$2,Sheet1!$C$3", false, "", 0, 0, 0, 0, false},
        {"SUM(Sheet1!$A$1:$A$3)", false, "", 0, 0, 0, 0, false},
        {"Sheet1!#REF!", false, "", 0, 0, 0, 0, false},
        {"42", false, "", 0, 0, 0, 0, false},
    };
    for (const TCase& t : cases) {
        std::string sheet;
        TCellRange range;
        ASSERT_EQ(ParseSheetRange(t.Formula, sheet, range), t.Ok) << t.Formula;
        // The outputs of a refused formula are not compared.
        if (!t.Ok) continue;
        EXPECT_EQ(sheet, t.Sheet);
        EXPECT_EQ(range.Top, t.Top) << t.Formula;
        EXPECT_EQ(range.Left, t.Left) << t.Formula;
        EXPECT_EQ(range.Bottom, t.Bottom) << t.Formula;
        EXPECT_EQ(range.Right, t.Right) << t.Formula;
        EXPECT_EQ(range.WholeColumns, t.Whole) << t.Formula;
    }
}

}  // namespace
}  // namespace quillon
