// Fuzzes IMAP modified UTF-7: a name that decodes encodes back to the same bytes, and
// any UTF-8 text survives encoding and decoding (ill-formed sequences as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sources/mail/imap_utf7.h"
#include "util/utf8_tools.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string utf8;
    if (quillon::DecodeImapUtf7(input, utf8)) {
        Check(quillon::IsValidUtf8(utf8));
        Check(quillon::EncodeImapUtf7(utf8) == input);
    }
    std::string text(input), scratch;
    quillon::RepairUtf8(text, 0, scratch);
    std::string back;
    Check(quillon::DecodeImapUtf7(quillon::EncodeImapUtf7(text), back));
    Check(back == text);
    return 0;
}
