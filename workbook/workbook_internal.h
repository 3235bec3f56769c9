// What the workbook readers share inside this library.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quillon {

class TWorkbook;

std::unique_ptr<TWorkbook> OpenXlsxFile(const std::string& path);
std::unique_ptr<TWorkbook> OpenXlsFile(const std::string& path);

// Appends text to out with the package's escapes decoded: "_xHHHH_" is the UTF-16 code
// unit HHHH (pairs of surrogates joined), so "_x000D_" is a carriage return and
// "_x005F_" a literal underscore.
void DecodeEscapedText(std::string_view text, std::string& out);

}  // namespace quillon
