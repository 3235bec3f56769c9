// The Excel source: one sheet or one named range of a workbook per table, every row a
// record of the cells' display texts.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeExcelSource();

}  // namespace quillon
