// ASCII case and blank trimming.
#include "util/ascii_text.h"

namespace quillon {

std::string UpperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AsciiUpper(c);
    return result;
}

std::string LowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AsciiLower(c);
    return result;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Strings of different lengths never match, since each byte is compared with the byte at the
    // same position; bytes outside A to Z, including every UTF-8 byte, must be identical.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    // A text that is empty or all blanks gives an empty view; otherwise find_last_not_of always
    // finds a byte, e.g. "  ab " gives first 2 and last 3, so length 2 and "ab".
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

namespace {
bool IsBlankOrControl(char c) {
    // The cast keeps bytes 0x80 and above (parts of UTF-8 characters) from reading as negative and
    // being trimmed as controls.
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}
}  // namespace

std::string_view TrimBlanksAndControls(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace quillon
