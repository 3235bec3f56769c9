// What the Excel source reads of the connection, taken from it in one place.
#pragma once

#include <cstdint>
#include <string>

#include "model/connection.h"

namespace quillon {

struct TExcelSettings {
    // The workbook as the connection names it (for messages) and the path opened.
    std::string SourceFile;
    std::string Path;
    // The sheet, or sheet.range, read (TABLE without its quotes).
    std::string Table;
    // Rows skipped at the top and at the bottom of the sheet or range.
    std::uint32_t HeaderLines = 0;
    std::uint32_t FooterLines = 0;
    // The most records read of a sheet; -1: every one.
    std::int64_t RecordLimit = -1;
};

TExcelSettings ExcelSettingsOf(const TReaderConnection& connection);

}  // namespace quillon
