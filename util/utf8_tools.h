// UTF-8: single code points decoded and encoded, and the checks and repairs of text at
// the edges where bytes from files and drivers become values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at Text[Pos] and moves Pos past it. A malformed sequence
// (overlong, surrogate, above U+10FFFF, truncated) gives U+FFFD and Pos moves past its
// longest valid prefix, at least one byte, so every byte is consumed exactly once.
// Pos must be less than Text.size().
char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos) noexcept;

// Appends the UTF-8 form of Code (U+FFFD for a surrogate or a value above U+10FFFF).
void AppendUtf8(std::string& Target, char32_t Code);
// Writes the UTF-8 form of Code (at most 4 bytes) at Out and returns the end.
char* PutUtf8(char* Out, char32_t Code) noexcept;

// Length of the well-formed sequence at the start of Text, 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view Text) noexcept;

// True when Text is well-formed UTF-8 (no overlong form, surrogate, value above
// U+10FFFF or truncated sequence).
bool IsValidUtf8(std::string_view Text) noexcept;

// Makes Text[From..] well-formed UTF-8, every ill-formed sequence becoming U+FFFD.
// Returns false when something was replaced. Scratch is working space kept by the
// caller so that a repair allocates nothing once warm.
bool RepairUtf8(std::string& Text, std::size_t From, std::string& Scratch);

// Moves Pos past the sequence at Text[Pos] (Pos < Text.size()) and returns whether it was
// well formed; an ill-formed one is passed over by its longest valid prefix, at least one
// byte, the span that one U+FFFD stands for.
bool SkipUtf8Sequence(std::string_view Text, std::size_t& Pos) noexcept;

// Appends UTF-16 text given as bytes in the byte order named, as UTF-8. An unpaired
// surrogate and a lone last byte become U+FFFD; returns false when something was replaced.
bool AppendUtf16BytesAsUtf8(std::string& Target, std::string_view Bytes, bool BigEndian);

// Appends Bytes with each byte taken as the code point of the same value (ISO-8859-1):
// a reversible mapping that keeps every byte of text that is not UTF-8.
void AppendLatin1AsUtf8(std::string& Target, std::string_view Bytes);

// Fills Offsets with the byte offset of every code point of the well-formed UTF-8 Text,
// followed by Text.size(); Offsets[i] is where character i + 1 (1-based) begins.
void CodePointOffsets(std::string_view Text, std::vector<std::size_t>& Offsets);

// True when every byte of Text is below 0x80.
bool IsAscii(std::string_view Text) noexcept;

}  // namespace quillon
