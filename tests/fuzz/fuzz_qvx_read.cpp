// Fuzzes QVX reading: the input is a whole QVX file (header, zero byte, records), read
// through a memory file with every field layout the header may declare.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "qlik/qlik_error.h"
#include "qlik/qvx_file.h"
#include "textfiles/byte_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz_qvx_read", 0);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    try {
        quillon::TQVXFile qvx;
        qvx.FileName = "/proc/self/fd/" + std::to_string(fd);
        if (qvx.ReadHeader()) {
            // Every record takes at least one byte, so this ends with the file.
            std::size_t records = 0;
            while (!qvx.AtEndOfData() && records <= size) {
                const bool more = qvx.ReadRecord();
                for (quillon::TQwField& f : qvx.Fields) (void)f.ValueText().size();
                ++records;
                (void)qvx.SourceFilePosition();
                if (!more) break;
            }
        }
        (void)qvx.XmlHeader();
    } catch (const quillon::EQlikFileError&) {
    } catch (const quillon::EReader&) {
    }
    ::close(fd);
    return 0;
}
