// Checks and repairs of UTF-8 text at the edges where bytes from files become values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// True when Text is well-formed UTF-8 (no overlong form, surrogate, value above
// U+10FFFF or truncated sequence).
bool IsValidUtf8(std::string_view Text) noexcept;

// Makes Text[From..] well-formed UTF-8, every ill-formed sequence becoming U+FFFD.
// Returns false when something was replaced. Scratch is working space kept by the
// caller so that a repair allocates nothing once warm.
bool RepairUtf8(std::string& Text, std::size_t From, std::string& Scratch);

// Appends Bytes with each byte taken as the code point of the same value (ISO-8859-1):
// a reversible mapping that keeps every byte of text that is not UTF-8.
void AppendLatin1AsUtf8(std::string& Target, std::string_view Bytes);

// Fills Offsets with the byte offset of every code point of the well-formed UTF-8 Text,
// followed by Text.size(); Offsets[i] is where character i + 1 (1-based) begins.
void CodePointOffsets(std::string_view Text, std::vector<std::size_t>& Offsets);

// True when every byte of Text is below 0x80.
bool IsAscii(std::string_view Text) noexcept;

}  // namespace quillon
