// Fuzzes the text helpers that see file content: quoted-line splitting, plain splitting,
// table masks and UTF-8 decoding. Input: four NUL-separated parts (line, delimiter,
// quote, mask) after one count byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/name_tools.h"
#include "util/text_split.h"
#include "util/utf8_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The count byte is taken modulo 16, so 0x23 asks for 3 values; 0 fixes no count and skips the
    // size check below.
    const int count = data[0] % 16;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view parts[4];
    // A missing NUL leaves the rest in the current part and empty views in the later ones: "ab\0,"
    // gives line "ab", delimiter ",", empty quote and mask.
    for (auto& part : parts) {
        const std::size_t nul = rest.find('\0');
        part = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    const auto& [line, delimiter, quote, mask] = parts;

    const quillon::StringArray values = quillon::SplitQuotedLine(line, delimiter, quote, count);
    if (count > 0 && values.size() != static_cast<std::size_t>(count)) std::abort();
    std::size_t total = 0;
    for (const auto& value : values) total += value.size();
    // Quotes and delimiters may be dropped but nothing added, so the values together must not
    // outgrow the line.
    if (total > line.size()) std::abort();

    const quillon::StringArray pieces = quillon::SplitString(line, delimiter);
    // A line of n bytes yields at most n+1 pieces, as "," split at "," gives two empty ones.
    if (pieces.size() > line.size() + 1) std::abort();

    const bool matches = quillon::MatchesMask(line, mask);
    if (mask == "*" && !matches) std::abort();
    if (line.find_first_of("*?") == std::string_view::npos && mask == line && !matches) std::abort();

    // Each decode must move pos forward, or this loop would never end.
    for (std::size_t pos = 0; pos < line.size();) {
        const std::size_t before = pos;
        const char32_t code = quillon::DecodeUtf8(line, pos);
        if (pos <= before || pos > line.size() || code > 0x10FFFF) std::abort();
    }
    return 0;
}
