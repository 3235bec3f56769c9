// Single-byte code pages decoded to UTF-8: ISO-8859-1, Windows-1252, and any other
// single-byte code page that iconv knows by name, each through a table of 256 entries
// made once, so that decoding a line is one table look-up per byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillon {

class TSingleByteCodePage {
public:
    // ISO-8859-1: every byte is the code point of the same value.
    static const TSingleByteCodePage& Latin1();
    // Windows-1252; the five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
    // are the control characters of the same value, as Windows itself decodes them.
    static const TSingleByteCodePage& Windows1252();
    // A code page by its iconv name ("ISO-8859-15", "CP850"). Null, with the reason in
    // `error`, for a name iconv does not know, a code page that is not single-byte, or
    // one whose bytes below 0x80 are not ASCII (lines could not be found in it).
    static std::unique_ptr<TSingleByteCodePage> FromName(std::string_view name, std::string& error);

    const std::string& Name() const { return FName; }
    // Appends the UTF-8 form of bytes to out; returns how many bytes the code page does
    // not define (each became U+FFFD).
    std::size_t Decode(std::string_view bytes, std::string& out) const;

private:
    TSingleByteCodePage() = default;
    void Set(std::uint8_t byte, char32_t code);

    std::string FName;
    // The UTF-8 bytes of each byte's character (at most 3: every character of a
    // single-byte code page lies in the Basic Multilingual Plane) and their count, 0
    // for a byte the code page does not define.
    std::array<std::array<char, 3>, 256> FUtf8{};
    std::array<std::uint8_t, 256> FLength{};
};

}  // namespace quillon
