// What the workbook readers share inside this library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillon {

class TWorkbook;
class TNumberFormat;
struct TCell;
enum class TDateSystem : std::uint8_t;

std::unique_ptr<TWorkbook> OpenXlsxFile(const std::string& path);
std::unique_ptr<TWorkbook> OpenXlsFile(const std::string& path);

// Appends text to out with the package's escapes decoded: "_xHHHH_" is the UTF-16 code
// unit HHHH (pairs of surrogates joined), so "_x000D_" is a carriage return and
// "_x005F_" a literal underscore.
void DecodeEscapedText(std::string_view text, std::string& out);

// Appends what the spreadsheet shows for the cell in the format: numbers (and ISO dates)
// through it, texts through its text section, TRUE/FALSE, error texts as they are.
void AppendCellText(const TCell& cell, const TNumberFormat& format, TDateSystem system, std::string& out);

}  // namespace quillon
