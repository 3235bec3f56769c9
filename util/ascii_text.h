// ASCII case and blank trimming: the locale-free forms used for keys, names and
// settings (never for user data, which is UTF-8 and keeps its case).
#pragma once

#include <string>
#include <string_view>

namespace quillon {

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
// Equal when ASCII letters are compared without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Without leading and trailing blanks (" ").
std::string_view TrimBlanks(std::string_view text);
// Without leading and trailing blanks and control characters (bytes up to " ", DEL).
std::string_view TrimBlanksAndControls(std::string_view text);

}  // namespace quillon
