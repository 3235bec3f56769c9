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

// libgsf loses the directory entries of some damaged containers inside
// gsf_infile_msole_new, before any object reaches us; that is its leak, not ours. GLib is
// built without frame pointers, so the quick unwinder often stops in GLib's allocator:
// in this target every GLib block is libgsf's.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgsf-1.so\nleak:libglib-2.0.so\n";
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
