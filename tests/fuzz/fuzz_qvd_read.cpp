// Fuzzes QVD reading: the input is a whole QVD file (header, zero byte, symbol tables,
// index table), read through a memory file: header checks, symbols and bit-packed records.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qlik/qlik_error.h"
#include "qlik/qvd_file.h"
#include "textfiles/byte_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz_qvd_read", 0);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    try {
        quillon::TQvdFile qvd;
        qvd.setFileName("/proc/self/fd/" + std::to_string(fd));
        if (qvd.ReadHeader() && qvd.ReadValues()) {
            // Records of zero bytes are legal, so the count alone cannot bound the loop.
            const std::int64_t limit = std::min<std::int64_t>(qvd.NoOfRecords, 100000);
            std::size_t total = 0;
            for (std::int64_t r = 0; r < limit; ++r) {
                const bool more = qvd.ReadRecord();
                for (const quillon::TQvdField& f : qvd.Fields) total += f.FieldValue.size();
                if (!more) break;
            }
            (void)total;
        }
        (void)qvd.XmlHeader();
    } catch (const quillon::EQlikFileError&) {
    } catch (const quillon::EReader&) {
    }
    ::close(fd);
    return 0;
}
