// Cell references and rectangular ranges as workbooks write them ("B3", "$B$3:$D$10",
// "'My sheet'!$A:$C"), and column letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

struct TCellRange {
    std::uint32_t Top = 0, Left = 0, Bottom = 0, Right = 0;  // from 1
    // Whole columns ("A:C"): Bottom is the last row of the sheet until resolved.
    bool WholeColumns = false;
};

// Parses "B3" or "$B$3" into column and row (from 1); false when it is not a cell
// reference inside the sheet's limits.
bool ParseCellReference(std::string_view text, std::uint32_t& column, std::uint32_t& row);

// The column part of a reference ("B3" -> 2); 0 when there is none.
std::uint32_t ParseColumnLetters(std::string_view text, std::size_t& used);

// "A", "B", ..., "Z", "AA", ...
std::string ColumnLetters(std::uint32_t column);

// A defined name's formula as one rectangle on one sheet: "Sheet1!$B$3:$D$10",
// "'It''s'!$A$1", "Sheet1!$A:$C". false for anything else (several areas, a
// formula, a constant, a reference error).
bool ParseSheetRange(std::string_view formula, std::string& sheet, TCellRange& range);

}  // namespace quillon
