// UTF-8 that follows the well-formed byte sequences of the Unicode standard. The checks
// run eight bytes at a time over ASCII, the common case of exported data.
#include "util/utf8_tools.h"

#include <cstdint>
#include <cstring>

namespace quillon {

char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char lead = byte(Pos);
    if (lead < 0x80) {
        ++Pos;
        return lead;
    }
    // Each ill-formed case returns before these are read, so every path that reaches the loop
    // below has both set.
    std::size_t length;
    char32_t code;
    // The second byte's range depends on the lead byte: this rules out overlong forms,
    // surrogates and values above U+10FFFF without decoding first.
    unsigned char low = 0x80, high = 0xBF;
    // The lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall to the
    // else branch with the stray continuation bytes 0x80 to 0xBF and the leads 0xF5 and above.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // encode a surrogate (U+D800 to U+DFFF).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // exceed U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++Pos;
        return kReplacementCharacter;
    }
    std::size_t i = Pos + 1;
    for (std::size_t n = 1; n < length; ++n, ++i) {
        if (i >= Text.size() || byte(i) < low || byte(i) > high) {
            // Pos stops on the offending byte, not past it, so that byte starts the next decode; a
            // truncated four-byte sequence consumes at most 3 bytes here.
            Pos = i;
            return kReplacementCharacter;
        }
        code = (code << 6) | (byte(i) & 0x3F);
        // Only the second byte has a narrowed range; the third and fourth take any continuation
        // byte.
        low = 0x80;
        high = 0xBF;
    }
    Pos = i;
    return code;
}

char* PutUtf8(char* Out, char32_t Code) noexcept {
    // Example: U+00E9 gives 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9.
    if (Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) Code = kReplacementCharacter;
    if (Code < 0x80) {
        *Out++ = static_cast<char>(Code);
    } else if (Code < 0x800) {
        *Out++ = static_cast<char>(0xC0 | (Code >> 6));
        *Out++ = static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        *Out++ = static_cast<char>(0xE0 | (Code >> 12));
        *Out++ = static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        *Out++ = static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        *Out++ = static_cast<char>(0xF0 | (Code >> 18));
        *Out++ = static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        *Out++ = static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        *Out++ = static_cast<char>(0x80 | (Code & 0x3F));
    }
    return Out;
}

void AppendUtf8(std::string& Target, char32_t Code) {
    char bytes[4];
    // The 4-byte stack buffer covers the longest form PutUtf8 writes, and only the bytes actually
    // written are appended.
    Target.append(bytes, static_cast<std::size_t>(PutUtf8(bytes, Code) - bytes));
}

namespace {
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Offset of the first byte >= 0x80 at or after From.
std::size_t SkipAscii(std::string_view Text, std::size_t From) noexcept {
    std::size_t i = From;
    const std::size_t n = Text.size();
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        // memcpy reads the 8 bytes without any alignment requirement; one set high bit stops the
        // word scan, and the byte loop below finds which byte it was.
        std::memcpy(&word, Text.data() + i, 8);
        if (word & kHighBits) break;
    }
    while (i < n && static_cast<unsigned char>(Text[i]) < 0x80) ++i;
    return i;
}

// Decodes at Pos; true when the sequence there is well formed (a literal U+FFFD is).
bool DecodeOne(std::string_view Text, std::size_t& Pos) noexcept {
    const std::size_t start = Pos;
    const char32_t code = DecodeUtf8(Text, Pos);
    // An error never consumes the bytes EF BF BD: a 3-byte error span always starts with a lead
    // from 0xF0 to 0xF4. So a 3-byte result equal to them is a real U+FFFD in the text.
    return code != kReplacementCharacter || (Pos - start == 3 && Text.substr(start, 3) == "\xEF\xBF\xBD");
}
}  // namespace

bool SkipUtf8Sequence(std::string_view Text, std::size_t& Pos) noexcept {
    return DecodeOne(Text, Pos);
}

bool AppendUtf16BytesAsUtf8(std::string& Target, std::string_view Bytes, bool BigEndian) {
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(Bytes[2 * i]);
        const auto b = static_cast<unsigned char>(Bytes[2 * i + 1]);
        return BigEndian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
    };
    const std::size_t units = Bytes.size() / 2;
    bool whole = true;
    const std::size_t start = Target.size();
    // A unit never takes more than 3 bytes of UTF-8, and a pair of them 4.
    Target.resize(start + 3 * units + (Bytes.size() % 2 != 0 ? 3 : 0));
    char* w = Target.data() + start;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unit(i);
        // A high surrogate is combined only with an immediately following low one. Example: D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and both units are consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacementCharacter;
            whole = false;
        }
        w = PutUtf8(w, c);
    }
    if (Bytes.size() % 2 != 0) {
        w = PutUtf8(w, kReplacementCharacter);
        whole = false;
    }
    // Shrinks the over-allocation from the resize above to the bytes PutUtf8 actually wrote.
    Target.resize(static_cast<std::size_t>(w - Target.data()));
    return whole;
}

std::size_t Utf8SequenceLength(std::string_view Text) noexcept {
    if (Text.empty()) return 0;
    std::size_t pos = 0;
    // DecodeOne still advances pos over an ill-formed prefix, but only a well-formed length is
    // returned.
    return DecodeOne(Text, pos) ? pos : 0;
}

bool IsAscii(std::string_view Text) noexcept {
    return SkipAscii(Text, 0) == Text.size();
}

namespace {
// Length of the well-formed sequence that starts with the byte >= 0x80 at p (n bytes
// left), 0 when it is ill-formed: the same ranges as DecodeUtf8, without the decoding.
inline std::size_t WellFormedLength(const unsigned char* p, std::size_t n) noexcept {
    const unsigned char lead = p[0];
    const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    // Unlike DecodeUtf8 this gives only yes or no, so a truncated or broken sequence is simply 0,
    // with no prefix length.
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return n >= 2 && continuation(p[1]) ? 2 : 0;
    if (lead < 0xF0) {
        if (n < 3 || !continuation(p[2])) return 0;
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        // For three- and four-byte leads the range test on p[1] also serves as its continuation
        // check, since low and high lie within 0x80 to 0xBF.
        return p[1] >= low && p[1] <= high ? 3 : 0;
    }
    if (lead < 0xF5) {
        if (n < 4 || !continuation(p[2]) || !continuation(p[3])) return 0;
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high ? 4 : 0;
    }
    return 0;
}
}  // namespace

bool IsValidUtf8(std::string_view Text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t n = Text.size();
    std::size_t i = 0;
    for (;;) {
        i = SkipAscii(Text, i);
        // Text outside ASCII mostly stays outside it: take its sequences one after another.
        while (i < n && p[i] >= 0x80) {
            const std::size_t length = WellFormedLength(p + i, n - i);
            if (length == 0) return false;
            i += length;
        }
        // Reaching here means the inner loop stopped on an ASCII byte or at the end; the outer
        // loop resumes the fast ASCII scan.
        if (i >= n) return true;
    }
}

bool RepairUtf8(std::string& Text, std::size_t From, std::string& Scratch) {
    const std::string_view view(Text);
    std::size_t i = From;
    std::size_t bad = std::string::npos;
    for (;;) {
        // The first pass only looks for the first bad sequence, so text that is already well
        // formed is neither copied nor changed.
        i = SkipAscii(view, i);
        if (i >= view.size()) break;
        const std::size_t at = i;
        if (!DecodeOne(view, i)) {
            bad = at;
            break;
        }
    }
    if (bad == std::string::npos) return true;
    // Bytes before the first bad one, including all of [0, From), are copied as they are.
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
            AppendUtf8(Scratch, kReplacementCharacter);
    }
    // The swap leaves the old buffer in Scratch for the caller's next repair.
    Text.swap(Scratch);
    return false;
}

void AppendLatin1AsUtf8(std::string& Target, std::string_view Bytes) {
    // Bytes 0x80 to 0xFF become two bytes each; for example 0xE9 becomes C3 A9.
    for (const char c : Bytes) AppendUtf8(Target, static_cast<unsigned char>(c));
}

void CodePointOffsets(std::string_view Text, std::vector<std::size_t>& Offsets) {
    Offsets.clear();
    for (std::size_t i = 0; i < Text.size(); ++i)
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) Offsets.push_back(i);
    Offsets.push_back(Text.size());
}

}  // namespace quillon
