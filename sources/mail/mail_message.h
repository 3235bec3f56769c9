// One raw message (RFC 5322 / MIME) turned into the values of a mail record. The
// structure is read from the bytes themselves (any boundary length, part headers without
// their blank line, a message without headers, nesting bounded); GMime decodes header
// texts to UTF-8 (RFC 2047 words, RFC 2231 names, by their charset; raw 8-bit headers as
// UTF-8 when valid, else Windows-1252) and transfer encodings. The body text is the last
// plain or HTML part; every other part is an attachment (its other forms in a
// multipart/alternative aside), named part-N.<extension of its type> when it has no
// name, its decoded bytes as lowercase hexadecimal; an attached message is its bytes as
// the mailbox holds them.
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
    std::vector<std::string> Notices;          // what was read other than written, for the log
};

// Parses raw; readFiles false gives "Binary data..." for every attachment's content.
// Any bytes are a message; throws std::runtime_error only for one of 4 GiB or more.
void ParseMailMessage(std::string_view raw, bool readFiles, TMailValues& values);

// Bytes as lowercase hexadecimal, two digits a byte.
void AppendHex(std::string& out, std::string_view bytes);

}  // namespace quillon
