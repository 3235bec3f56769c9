// UTF-8 checks run eight bytes at a time over ASCII, the common case of exported data.
#include "textfiles/text_decoding.h"

#include <cstring>

#include "util/utf8_tools.h"

namespace quillon {

namespace {
// The top bit of each of eight bytes; a word that has none of them set holds only ASCII.
constexpr std::uint64_t HighBits = 0x8080808080808080ull;

// Offset of the first byte >= 0x80 at or after From.
std::size_t SkipAscii(std::string_view Text, std::size_t From) noexcept {
    std::size_t i = From;
    const std::size_t n = Text.size();
    // Whole words are tested while eight bytes remain, with memcpy avoiding any alignment need; a
    // word with a high byte stops the loop, and the byte loop below finds its exact offset or
    // walks the shorter tail.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, Text.data() + i, 8);
        if (word & HighBits) break;
    }
    while (i < n && static_cast<unsigned char>(Text[i]) < 0x80) ++i;
    return i;
}

// Decodes at Pos; true when the sequence there is well formed (a literal U+FFFD is).
bool DecodeOne(std::string_view Text, std::size_t& Pos) noexcept {
    const std::size_t start = Pos;
    const char32_t code = DecodeUtf8(Text, Pos);
    // DecodeUtf8 gives U+FFFD for ill-formed input, so that result is an error unless the three
    // bytes consumed are EF BF BD, a real U+FFFD in the text.
    return code != ReplacementCharacter || (Pos - start == 3 && Text.substr(start, 3) == "\xEF\xBF\xBD");
}
}  // namespace

bool IsAscii(std::string_view Text) noexcept {
    return SkipAscii(Text, 0) == Text.size();
}

bool IsValidUtf8(std::string_view Text) noexcept {
    std::size_t i = 0;
    for (;;) {
        i = SkipAscii(Text, i);
        if (i >= Text.size()) return true;
        if (!DecodeOne(Text, i)) return false;
    }
}

bool RepairUtf8(std::string& Text, std::size_t From, std::string& Scratch) {
    const std::string_view view(Text);
    std::size_t i = From;
    std::size_t bad = std::string::npos;
    for (;;) {
        i = SkipAscii(view, i);
        if (i >= view.size()) break;
        const std::size_t at = i;
        if (!DecodeOne(view, i)) {
            bad = at;
            break;
        }
    }
    if (bad == std::string::npos) return true;
    // The prefix before the first bad sequence is copied untouched; well-formed text returns above
    // and never reaches this copy.
    Scratch.assign(Text, 0, bad);
    i = bad;
    while (i < view.size()) {
        const std::size_t runEnd = SkipAscii(view, i);
        Scratch.append(view.data() + i, runEnd - i);
        i = runEnd;
        if (i >= view.size()) break;
        const std::size_t at = i;
        if (DecodeOne(view, i))
            Scratch.append(view.data() + at, i - at);
        else
            AppendUtf8(Scratch, ReplacementCharacter);
    }
    // The swap leaves the old buffer in Scratch for the next repair.
    Text.swap(Scratch);
    return false;
}

void AppendLatin1AsUtf8(std::string& Target, std::string_view Bytes) {
    for (const char c : Bytes) AppendUtf8(Target, static_cast<unsigned char>(c));
}

void CodePointOffsets(std::string_view Text, std::vector<std::size_t>& Offsets) {
    Offsets.clear();
    for (std::size_t i = 0; i < Text.size(); ++i)
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) Offsets.push_back(i);
    Offsets.push_back(Text.size());
}

}  // namespace quillon
