// UTF-8 decoding that follows the well-formed byte sequences of the Unicode standard.
#include "util/utf8_tools.h"

namespace quillon {

char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char lead = byte(Pos);
    if (lead < 0x80) {
        ++Pos;
        return lead;
    }
    std::size_t length;
    char32_t code;
    // The second byte's range depends on the lead byte: this rules out overlong forms,
    // surrogates and values above U+10FFFF without decoding first.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++Pos;
        return ReplacementCharacter;
    }
    std::size_t i = Pos + 1;
    for (std::size_t n = 1; n < length; ++n, ++i) {
        if (i >= Text.size() || byte(i) < low || byte(i) > high) {
            Pos = i;
            return ReplacementCharacter;
        }
        code = (code << 6) | (byte(i) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    Pos = i;
    return code;
}

void AppendUtf8(std::string& Target, char32_t Code) {
    if (Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) Code = ReplacementCharacter;
    if (Code < 0x80) {
        Target.push_back(static_cast<char>(Code));
    } else if (Code < 0x800) {
        Target.push_back(static_cast<char>(0xC0 | (Code >> 6)));
        Target.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else if (Code < 0x10000) {
        Target.push_back(static_cast<char>(0xE0 | (Code >> 12)));
        Target.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Target.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else {
        Target.push_back(static_cast<char>(0xF0 | (Code >> 18)));
        Target.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
        Target.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Target.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
}

}  // namespace quillon
