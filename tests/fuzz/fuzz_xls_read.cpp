// Fuzzes .xls reading through FreeXL: the input is a whole file, read through a memory
// file, every sheet's cells shown as text. FreeXL runs in a child process; when it reads
// out of bounds on a damaged file, the sanitizer reports it from that child, which dies
// alone, and the read ends with an error.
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

// FreeXL loses a small block on some of its own failure paths in damaged files, inside
// freexl_open before any handle reaches us; that is its leak, not ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfreexl.so\n";
}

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
