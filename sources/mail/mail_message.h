// One raw message (RFC 5322 / MIME) turned into the values of a mail record, with GMime:
// header texts decoded to UTF-8 (RFC 2047 words, RFC 2231 names, by their charset;
// raw 8-bit headers as UTF-8 when valid, else Windows-1252), the body text of the last
// text part, and each attachment's name and decoded bytes as lowercase hexadecimal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr int kMaxMailAttachments = 10;

struct TMailAttachment {
    std::string Name;
    std::string Content;  // hexadecimal, or "Binary data..." when contents are not read
};

struct TMailValues {
    std::string DateSent;  // local time "YYYY-MM-DD HH:NN:SS.ZZZ", empty when missing or unreadable
    std::string From;
    int Priority = 2;  // 0 highest .. 4 lowest
    std::string Subject;
    std::string Message;
    int AttachmentCount = 0;                   // every attachment part, those over the limit too
    std::vector<TMailAttachment> Attachments;  // the first kMaxMailAttachments
};

// Parses raw; readFiles false gives "Binary data..." for every attachment's content.
// Throws std::runtime_error when the bytes are not a message at all.
void ParseMailMessage(std::string_view raw, bool readFiles, TMailValues& values);

// Bytes as lowercase hexadecimal, two digits a byte.
void AppendHex(std::string& out, std::string_view bytes);

}  // namespace quillon
