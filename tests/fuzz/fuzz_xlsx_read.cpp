// Fuzzes the .xlsx reader from bytes: the package, its workbook, relationships, styles,
// shared strings and every sheet (extent scan and full read with display texts).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "workbook/workbook.h"

namespace {

struct TTextSink final : quillon::TCellSink {
    const quillon::TWorkbook* Book = nullptr;
    std::string Text;
    std::size_t Cells = 0;
    bool OnCell(const quillon::TCell& cell) override {
        Text.clear();
        Book->DisplayText(cell, Text);
        return ++Cells < 100000;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto book = quillon::OpenXlsxFromMemory(bytes, "fuzz.xlsx");
        for (std::size_t i = 0; i < book->Sheets().size() && i < 8; ++i) {
            try {
                (void)book->ScanExtent(i, 1, quillon::kMaxSheetColumns);
                TTextSink sink;
                sink.Book = book.get();
                book->ReadSheet(i, sink);
            } catch (const quillon::TWorkbookError&) {
            }
        }
    } catch (const quillon::TWorkbookError&) {
    }
    return 0;
}
