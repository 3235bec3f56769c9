// Decoding and encoding single UTF-8 code points, shared by the writers, masks and names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes the code point at Text[Pos] and moves Pos past it. A malformed sequence
// (overlong, surrogate, above U+10FFFF, truncated) gives U+FFFD and Pos moves past its
// longest valid prefix, at least one byte, so every byte is consumed exactly once.
// Pos must be less than Text.size().
char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos) noexcept;

// Appends the UTF-8 form of Code (U+FFFD for a surrogate or a value above U+10FFFF).
void AppendUtf8(std::string& Target, char32_t Code);

}  // namespace quillon
