// Fuzzes a raw message to the values of a mail record: whatever the bytes, every text
// value is UTF-8, attachments are hex of even length, at most ten are kept, and the
// count covers every one.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "sources/mail/mail_message.h"
#include "util/utf8_tools.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool IsHex(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return text.size() % 2 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    quillon::TMailValues values;
    try {
        quillon::ParseMailMessage(raw, true, values);
    } catch (const std::runtime_error&) {
        return 0;
    }
    Check(quillon::IsValidUtf8(values.From));
    Check(quillon::IsValidUtf8(values.Subject));
    Check(quillon::IsValidUtf8(values.Message));
    Check(values.Priority >= 0 && values.Priority <= 4);
    Check(values.Attachments.size() <= quillon::kMaxMailAttachments);
    Check(values.AttachmentCount >= static_cast<int>(values.Attachments.size()));
    for (const quillon::TMailAttachment& a : values.Attachments) {
        Check(quillon::IsValidUtf8(a.Name));
        Check(IsHex(a.Content));
    }
    return 0;
}
