// The formula of a defined name in the binary format, as the text of the range it
// names ("'Sheet1'!$B$3:$D$10", "'Sheet1'!$A:$C") when it is one rectangle on one sheet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workbook/workbook.h"

namespace quillon::biff {

// rgce: the name's parsed formula (one area or cell reference, 3-D or on the name's own
// sheet); xtiSheets: the sheet of each EXTERNSHEET entry (-1 outside this workbook).
// "" for anything else.
std::string RangeFormula(std::string_view rgce, bool biff8, int localSheet, const std::vector<int>& xtiSheets,
                         const std::vector<TSheetInfo>& sheets);

}  // namespace quillon::biff
