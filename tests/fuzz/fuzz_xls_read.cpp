// Fuzzes .xls reading: the input is a whole file (a compound file around a BIFF5/8
// workbook stream, or a bare BIFF2-4 worksheet), read through a memory file, every
// sheet's cells shown as text. Damage must end in TWorkbookError, never in a read
// outside a buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "workbook/workbook.h"

namespace {

struct TTextSink final : quillon::TCellSink {
    const quillon::TWorkbook* Book = nullptr;
    std::string Text;
    bool OnCell(const quillon::TCell& cell) override {
        Text.clear();
        Book->DisplayText(cell, Text);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz_xls_read", 0);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        try {
            const auto book = quillon::OpenWorkbook("/proc/self/fd/" + std::to_string(fd));
            for (std::size_t i = 0; i < book->Sheets().size() && i < 8; ++i) {
                TTextSink sink;
                sink.Book = book.get();
                book->ReadSheet(i, sink);
            }
        } catch (const quillon::TWorkbookError&) {
        }
    }
    ::close(fd);
    return 0;
}
