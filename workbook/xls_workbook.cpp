// .xls workbooks through FreeXL. FreeXL gives no number formats and no defined names:
// numbers show in General, dates and times as FreeXL's ISO texts.
#include <freexl.h>

#include <string>

#include "workbook/workbook.h"
#include "workbook/workbook_internal.h"

namespace quillon {

namespace {

std::string FreeXlReason(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND:
            return "the file does not exist";
        case FREEXL_INSUFFICIENT_MEMORY:
            return "out of memory";
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR:
        case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
        case FREEXL_CFBF_EMPTY_FAT_CHAIN:
            return "the compound file is damaged";
        case FREEXL_BIFF_INVALID_BOF:
        case FREEXL_BIFF_INVALID_SST:
        case FREEXL_BIFF_ILLEGAL_SST_INDEX:
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return "no readable .xls workbook in the file (an encrypted .xlsx is a compound file too)";
        default:
            return "FreeXL error " + std::to_string(code);
    }
}

class TXlsWorkbook final : public TWorkbook {
public:
    explicit TXlsWorkbook(const std::string& path) {
        FFileName = path;
        const int rc = freexl_open(path.c_str(), &FHandle);
        if (rc != FREEXL_OK) {
            if (FHandle != nullptr) freexl_close(FHandle);
            FHandle = nullptr;
            throw TWorkbookError(path + ": " + FreeXlReason(rc));
        }
        unsigned int crypted = 0, count = 0;
        if (freexl_get_info(FHandle, FREEXL_BIFF_PASSWORD, &crypted) == FREEXL_OK &&
            crypted == FREEXL_BIFF_OBFUSCATED) {
            freexl_close(FHandle);
            FHandle = nullptr;
            throw TWorkbookError(path + ": the workbook is encrypted");
        }
        freexl_get_info(FHandle, FREEXL_BIFF_SHEET_COUNT, &count);
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            TSheetInfo info;
            if (freexl_get_worksheet_name(FHandle, static_cast<unsigned short>(i), &name) == FREEXL_OK &&
                name != nullptr)
                info.Name = name;
            FSheets.push_back(std::move(info));
        }
    }
    ~TXlsWorkbook() override {
        if (FHandle != nullptr) freexl_close(FHandle);
    }
    TXlsWorkbook(const TXlsWorkbook&) = delete;
    TXlsWorkbook& operator=(const TXlsWorkbook&) = delete;

    void ReadSheet(std::size_t index, TCellSink& sink) override {
        if (index >= FSheets.size()) throw TWorkbookError(FFileName + ": no sheet " + std::to_string(index + 1));
        if (freexl_select_active_worksheet(FHandle, static_cast<unsigned short>(index)) != FREEXL_OK)
            throw TWorkbookError(FFileName + ": sheet \"" + FSheets[index].Name + "\" cannot be selected");
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(FHandle, &rows, &columns) != FREEXL_OK)
            throw TWorkbookError(FFileName + ": sheet \"" + FSheets[index].Name + "\": no dimensions");
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(FHandle, r, c, &value) != FREEXL_OK) continue;
                TCell cell;
                cell.Row = r + 1;
                cell.Column = static_cast<std::uint32_t>(c) + 1;
                switch (value.type) {
                    case FREEXL_CELL_INT:
                        cell.Kind = TCellKind::Number;
                        cell.Number = value.value.int_value;
                        break;
                    case FREEXL_CELL_DOUBLE:
                        cell.Kind = TCellKind::Number;
                        cell.Number = value.value.double_value;
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        cell.Kind = TCellKind::Text;
                        cell.Text = value.value.text_value != nullptr ? value.value.text_value : "";
                        break;
                    default:
                        continue;
                }
                if (!sink.OnCell(cell)) return;
            }
        }
    }

    void DisplayText(const TCell& cell, std::string& out) const override {
        if (cell.Kind == TCellKind::Number)
            FormatGeneral(cell.Number, out);
        else
            out += cell.Text;
    }

private:
    const void* FHandle = nullptr;
};

}  // namespace

std::unique_ptr<TWorkbook> OpenXlsFile(const std::string& path) {
    return std::make_unique<TXlsWorkbook>(path);
}

}  // namespace quillon
