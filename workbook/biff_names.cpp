/*
 * Turns a defined name's parsed formula into absolute, sheet-qualified range text. RangeFormula
 * folds the first token byte to its base code, then decodes one of four reference shapes (area or
 * cell, with or without a sheet index) in either the BIFF8 layout or the older, longer one. The
 * sheet comes from the EXTERNSHEET map, from the older layout's own sheet fields, or from the
 * name's local sheet; QuotedSheet then wraps its name.
 */
#include "workbook/biff_names.h"

#include "workbook/biff_records.h"
#include "workbook/cell_range.h"

namespace quillon::biff {

namespace {

// Wraps the name in single quotes and doubles each quote inside it: it's becomes 'it''s'.
std::string QuotedSheet(const std::string& name) {
    std::string q = "'";
    for (char c : name) {
        q += c;
        if (c == '\'') q += '\'';
    }
    return q + "'";
}

}  // namespace

std::string RangeFormula(std::string_view rgce, bool biff8, int localSheet, const std::vector<int>& xtiSheets,
                         const std::vector<TSheetInfo>& sheets) {
    if (rgce.empty()) return {};
    const auto ptg = static_cast<unsigned char>(rgce[0]);
    // Token codes from 0x20 up differ by class only in bits 5 and 6; keeping the low five bits and
    // setting 0x20 maps 0x5B and 0x7B both to 0x3B.
    const unsigned base = ptg < 0x20 ? ptg : ((ptg & 0x1Fu) | 0x20u);
    const std::string_view d = rgce.substr(1);
    int sheet = localSheet;
    std::uint32_t r1 = 0, r2 = 0, c1 = 0, c2 = 0;
    // Older row fields are cut to 14 bits; the mask also stands for the last row when a
    // whole-column range is recognised below.
    const std::uint32_t rowMask = biff8 ? 0xFFFF : 0x3FFF;
    if (biff8 && base == 0x3B && d.size() == 10) {
        const std::size_t xti = Le16(d, 0);
        sheet = xti < xtiSheets.size() ? xtiSheets[xti] : -1;
        // Columns keep only the low 14 bits of their 16-bit field.
        r1 = Le16(d, 2), r2 = Le16(d, 4), c1 = Le16(d, 6) & 0x3FFF, c2 = Le16(d, 8) & 0x3FFF;
    } else if (biff8 && base == 0x3A && d.size() == 6) {
        const std::size_t xti = Le16(d, 0);
        sheet = xti < xtiSheets.size() ? xtiSheets[xti] : -1;
        r1 = r2 = Le16(d, 2), c1 = c2 = Le16(d, 4) & 0x3FFF;
    } else if (biff8 && base == 0x25 && d.size() == 8) {
        r1 = Le16(d, 0), r2 = Le16(d, 2), c1 = Le16(d, 4) & 0x3FFF, c2 = Le16(d, 6) & 0x3FFF;
    } else if (biff8 && base == 0x24 && d.size() == 4) {
        r1 = r2 = Le16(d, 0), c1 = c2 = Le16(d, 2) & 0x3FFF;
    } else if (!biff8 && base == 0x3B && d.size() == 20) {
        const auto ixals = static_cast<std::int16_t>(Le16(d, 0));
        // Only a negative first field with equal sheet numbers at offsets 10 and 12 gives one
        // sheet; anything else yields -1 and so an empty result.
        sheet = ixals < 0 && Le16(d, 10) == Le16(d, 12) ? Le16(d, 10) : -1;
        r1 = Le16(d, 14) & rowMask, r2 = Le16(d, 16) & rowMask;
        c1 = static_cast<unsigned char>(d[18]), c2 = static_cast<unsigned char>(d[19]);
    } else if (!biff8 && base == 0x3A && d.size() == 17) {
        const auto ixals = static_cast<std::int16_t>(Le16(d, 0));
        sheet = ixals < 0 && Le16(d, 10) == Le16(d, 12) ? Le16(d, 10) : -1;
        r1 = r2 = Le16(d, 14) & rowMask, c1 = c2 = static_cast<unsigned char>(d[16]);
    } else if (!biff8 && base == 0x25 && d.size() == 6) {
        r1 = Le16(d, 0) & rowMask, r2 = Le16(d, 2) & rowMask;
        c1 = static_cast<unsigned char>(d[4]), c2 = static_cast<unsigned char>(d[5]);
    } else if (!biff8 && base == 0x24 && d.size() == 3) {
        r1 = r2 = Le16(d, 0) & rowMask, c1 = c2 = static_cast<unsigned char>(d[2]);
    } else {
        return {};  // not one rectangle
    }
    // A sheet outside the list or a reversed rectangle gives "".
    if (sheet < 0 || static_cast<std::size_t>(sheet) >= sheets.size() || r1 > r2 || c1 > c2) return {};
    std::string text = QuotedSheet(sheets[static_cast<std::size_t>(sheet)].Name) + "!";
    const auto column = [](std::uint32_t c) { return "$" + ColumnLetters(c + 1); };
    // Rows from 0 to the mask cover whole columns, so the rows are left out, as in
    // "'Sheet1'!$A:$C".
    if (r1 == 0 && r2 == rowMask) return text + column(c1) + ":" + column(c2);
    text += column(c1) + "$" + std::to_string(r1 + 1);
    // A single cell has no second corner: row 2, column 1 gives "$B$3".
    if (r1 != r2 || c1 != c2) text += ":" + column(c2) + "$" + std::to_string(r2 + 1);
    return text;
}

}  // namespace quillon::biff
