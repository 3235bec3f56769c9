// IMAP's modified UTF-7 for mailbox names (RFC 3501, 5.1.3): printable ASCII stands for
// itself ("&" as "&-"), everything else is UTF-16 in a base64 run between "&" and "-",
// with "," in place of "/" and no padding.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// The modified UTF-7 form of a UTF-8 name (ill-formed UTF-8 becomes U+FFFD).
std::string EncodeImapUtf7(std::string_view utf8);

// The UTF-8 form of a modified UTF-7 name; false (and `utf8` unchanged) when the name is
// not well formed: an unterminated or empty run, a bad base64 character, a run that
// holds printable ASCII, a run right after another, an odd byte count, an unpaired surrogate, a raw control or
// 8-bit byte.
bool DecodeImapUtf7(std::string_view utf7, std::string& utf8);

}  // namespace quillon
