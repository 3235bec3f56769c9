// The words by which users write delimiters, line terminators and Booleans in settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// The line terminator of a text source. The ordinals are stored by hosts.
enum TReaderEOLType : std::uint8_t {
    eolEOF = 0,
    eolEOFAtEOF = 1,
    eolCR = 2,
    eolLF = 3,
    eolCRLF = 4,
    eolLFCR = 5,
    eolZERO = 6,
};

// "SPACE", "TAB", "CR+LF", "CR", "LF" (exact case, trailing blanks ignored) become the
// characters they name; an empty name a blank; any other name is the delimiter itself.
std::string DecodeDelimiterName(const std::string& Name);

// "{CR}+{LF}", "{LF}", "{CR}", "{EOF}", "{LF}+{CR}" (exact case) and a single NUL
// character name their terminators; anything else, the empty text included, is CR LF.
TReaderEOLType DecodeLineTerminator(std::string_view Text);

inline std::string BoolToText(bool Value) {
    return Value ? "True" : "False";
}

// Value with bit number Bit (modulo 32, 0 the least significant) cleared.
constexpr std::uint32_t ClearBit(std::uint32_t Value, unsigned Bit) {
    return Value & ~(1u << (Bit % 32));
}

}  // namespace quillon
