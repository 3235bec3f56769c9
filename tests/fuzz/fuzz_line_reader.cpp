// Fuzzes the line reader: byte-order marks, every terminator set, header and footer
// counts, and decoding of ill-formed UTF-8/UTF-16/UTF-32. Input: one settings byte
// (terminator names), one byte (encoding asked for, header and footer counts), then the
// file's bytes, read through a memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "textfiles/line_reader.h"
#include "util/utf8_tools.h"

namespace {

const char* const TerminatorNames[] = {"{EOF}", "{CR}", "{LF}", "{CR}+{LF}", "{LF}+{CR}", "{x}"};

std::string TerminatorList(std::uint8_t bits) {
    std::string list;
    for (int i = 0; i < 6; ++i)
        if (bits & (1u << i)) list += std::string(list.empty() ? "" : ",") + TerminatorNames[i];
    if (bits & 0x40) list = std::string(1, '\0');
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t terminators = data[0];
    const std::uint8_t settings = data[1];
    const int fd = ::memfd_create("fuzz_line_reader", 0);
    if (fd < 0) return 0;
    if (::write(fd, data + 2, size - 2) != static_cast<ssize_t>(size - 2)) {
        ::close(fd);
        return 0;
    }
    try {
        quillon::ThpxFileReader reader("/proc/self/fd/" + std::to_string(fd), 16 + (settings >> 6) * 100);
        // Every encoding, the 8-bit ones with a code page that leaves bytes undefined.
        reader.Encoding = static_cast<quillon::THpxFileEncoding>(settings % 10);
        reader.CodePage = "CP1253";
        reader.setHeaderLines((settings >> 3) & 3);
        reader.setFooterLines((settings >> 5) & 1 ? 2 : 0);
        reader.SetLineTerminator(TerminatorList(terminators));
        reader.StartReading();
        std::string line;
        std::int64_t last = reader.GetPosition();
        std::int64_t lines = 0;
        while (!reader.EndOfText()) {
            reader.ReadWideLn(line);
            if (!quillon::IsValidUtf8(line)) std::abort();
            reader.TakeNotice();
            const std::int64_t pos = reader.GetPosition();
            // Every line consumes at least one byte, so reading always ends.
            if (pos <= last || pos > reader.GetSize()) std::abort();
            last = pos;
            if (++lines > static_cast<std::int64_t>(size)) std::abort();
            reader.IsHeaderLine();
            reader.IsFooterLine();
            reader.IsLastLine();
        }
    } catch (const quillon::EReader&) {
    }
    ::close(fd);
    return 0;
}
