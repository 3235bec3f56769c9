// Parsing of cell references and one-rectangle ranges.
#include "workbook/cell_range.h"

#include <algorithm>

#include "util/ascii_text.h"
#include "workbook/workbook.h"

namespace quillon {

// Reads a run of letters at the start of text as a base-26 column that has no zero digit, so A is
// 1, Z is 26 and AA is 27. Case is ignored, and used gets the number of letters read. The result
// is 0 when there are no letters, or as soon as the value passes kMaxSheetColumns. For example,
// "AB3" gives 28 with used 2.
std::uint32_t ParseColumnLetters(std::string_view text, std::size_t& used) {
    std::uint32_t column = 0;
    used = 0;
    while (used < text.size()) {
        const char c = AsciiUpper(text[used]);
        if (c < 'A' || c > 'Z') break;
        column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
        // The limit is checked after each letter, so a long run of letters stops early instead of
        // overflowing the 32-bit value.
        if (column > kMaxSheetColumns) return 0;
        ++used;
    }
    return column;
}

// A '$' is optional before the letters and before the digits, and may stand nowhere else.
bool ParseCellReference(std::string_view text, std::uint32_t& column, std::uint32_t& row) {
    if (!text.empty() && text[0] == '$') text.remove_prefix(1);
    std::size_t used = 0;
    column = ParseColumnLetters(text, used);
    if (column == 0) return false;
    text.remove_prefix(used);
    if (!text.empty() && text[0] == '$') text.remove_prefix(1);
    // More than seven digits is rejected before the loop, which keeps the row inside 32 bits; the
    // sheet's own limit is checked after it.
    if (text.empty() || text.size() > 7) return false;
    row = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        row = row * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return row >= 1 && row <= kMaxSheetRows;
}

// Inverse of ParseColumnLetters. Subtracting 1 before each step makes 26 come out as "Z" rather
// than carrying. For example, 28 gives r 1 ('B'), then column 1 gives 'A', so the result is "AB".
// A column of 0 gives "".
std::string ColumnLetters(std::uint32_t column) {
    std::string letters;
    while (column > 0) {
        const std::uint32_t r = (column - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + r));
        column = (column - 1) / 26;
    }
    return letters;
}

namespace {

// "$A" alone (a whole column).
bool ParseWholeColumn(std::string_view text, std::uint32_t& column) {
    if (!text.empty() && text[0] == '$') text.remove_prefix(1);
    std::size_t used = 0;
    column = ParseColumnLetters(text, used);
    // Nothing may follow the letters, so "A1" fails here and is left to ParseCellReference.
    return column != 0 && used == text.size();
}

}  // namespace

// Tries a pair of cell references first and a pair of whole columns second. A lone reference gives
// a one-cell rectangle, and the corners are put in order.
bool ParseSheetRange(std::string_view formula, std::string& sheet, TCellRange& range) {
    if (!formula.empty() && formula[0] == '=') formula.remove_prefix(1);
    sheet.clear();
    std::size_t at = 0;
    if (!formula.empty() && formula[0] == '\'') {
        // Quoted sheet name; '' stands for one quote.
        for (at = 1; at < formula.size(); ++at) {
            if (formula[at] == '\'') {
                if (at + 1 < formula.size() && formula[at + 1] == '\'') {
                    sheet += '\'';
                    ++at;
                    continue;
                }
                break;
            }
            sheet += formula[at];
        }
        if (at >= formula.size() || at + 1 >= formula.size() || formula[at + 1] != '!') return false;
        at += 2;
    } else {
        const std::size_t bang = formula.find('!');
        if (bang == std::string_view::npos || bang == 0) return false;
        sheet = std::string(formula.substr(0, bang));
        at = bang + 1;
    }
    std::string_view ref = formula.substr(at);
    // Any of these characters means several areas, a function call or a second sheet, so the text
    // is not one rectangle.
    if (ref.find_first_of(",; ()!") != std::string_view::npos) return false;
    const std::size_t colon = ref.find(':');
    const std::string_view first = ref.substr(0, colon);
    // Without a colon the second corner is the first, so "Sheet1!B3" gives Top == Bottom and Left
    // == Right.
    const std::string_view second = colon == std::string_view::npos ? first : ref.substr(colon + 1);
    std::uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    if (ParseCellReference(first, c1, r1) && ParseCellReference(second, c2, r2)) {
        range.WholeColumns = false;
    } else if (colon != std::string_view::npos && ParseWholeColumn(first, c1) && ParseWholeColumn(second, c2)) {
        r1 = 1;
        r2 = kMaxSheetRows;
        range.WholeColumns = true;
    } else {
        return false;
    }
    // The corners are sorted, so "D10:B3" gives the same range as "B3:D10".
    range.Top = std::min(r1, r2);
    range.Bottom = std::max(r1, r2);
    range.Left = std::min(c1, c2);
    range.Right = std::max(c1, c2);
    return true;
}

}  // namespace quillon
