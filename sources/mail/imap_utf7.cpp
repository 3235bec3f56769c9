// IMAP modified UTF-7 in both directions.
#include "sources/mail/imap_utf7.h"

#include <cstdint>
#include <vector>

#include "util/utf8_tools.h"

namespace quillon {

namespace {

// The index of each character is its 6-bit value: the standard base64 order, with "," at 63 where
// "/" would be.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// The inverse of kAlphabet: the 6-bit value of a run character, or -1 for anything outside the
// alphabet, which includes "-" and "=".
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == ',') return 63;
    return -1;
}

bool DirectlyEncoded(char32_t c) {
    return c >= 0x20 && c <= 0x7e;
}

// Writes "&", the UTF-16 units as 6-bit digits with the highest bits first, then "-". For U+00FC
// (0x00FC) the 16 bits give "A" and "P" with 4 bits left over, and those 4 bits padded with two
// zeros give "w", so the result is "&APw-".
void AppendRun(std::string& out, const std::vector<std::uint16_t>& units) {
    out += '&';
    std::uint32_t bits = 0;
    int count = 0;
    for (const std::uint16_t unit : units) {
        bits = (bits << 16) | unit;
        count += 16;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 0x3f];
        }
        // Only the bits not yet written are kept, so at most 4 + 16 = 20 bits are ever held and
        // the shift never overflows 32 bits.
        bits &= (1u << count) - 1;
    }
    // The leftover bits are padded with zeros on the right, and no "=" follows.
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3f];
    out += '-';
}

}  // namespace

std::string EncodeImapUtf7(std::string_view utf8) {
    std::string out;
    std::vector<std::uint16_t> units;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t c = DecodeUtf8(utf8, pos);
        if (DirectlyEncoded(c)) {
            // A pending run is closed before any direct character, so a run never holds printable
            // ASCII.
            if (!units.empty()) {
                AppendRun(out, units);
                units.clear();
            }
            out += static_cast<char>(c);
            if (c == '&') out += '-';
            continue;
        }
        // Characters above the BMP become a surrogate pair. For U+1F600, v is 0xF600, which gives
        // 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xd800 + (v >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xdc00 + (v & 0x3ff)));
        } else {
            units.push_back(static_cast<std::uint16_t>(c));
        }
    }
    if (!units.empty()) AppendRun(out, units);
    return out;
}

// Everything is built in a local string, and `utf8` is assigned only on success, so a false result
// leaves it as it was.
bool DecodeImapUtf7(std::string_view utf7, std::string& utf8) {
    std::string out;
    std::size_t i = 0;
    bool afterRun = false;
    while (i < utf7.size()) {
        const char c = utf7[i];
        // Only printable ASCII stands for itself; controls and 8-bit bytes must be encoded.
        if (!DirectlyEncoded(static_cast<unsigned char>(c))) return false;
        if (c != '&') {
            out += c;
            ++i;
            afterRun = false;
            continue;
        }
        // The first "-" ends the run, since "-" is not a base64 digit.
        const std::size_t end = utf7.find('-', i + 1);
        if (end == std::string_view::npos) return false;
        if (end == i + 1) {
            out += '&';
            i = end + 1;
            afterRun = false;
            continue;
        }
        // Two runs in a row are one run written twice: not a form any encoder makes.
        if (afterRun) return false;
        std::uint32_t bits = 0;
        int count = 0;
        char32_t high = 0;
        // This reverses AppendRun: 6 bits go in per digit, and a 16-bit unit comes out once 16 are
        // held. At most 21 bits are held at any time.
        for (std::size_t k = i + 1; k < end; ++k) {
            const int s = Sextet(utf7[k]);
            if (s < 0) return false;
            bits = (bits << 6) | static_cast<std::uint32_t>(s);
            count += 6;
            if (count < 16) continue;
            count -= 16;
            const auto unit = static_cast<char32_t>((bits >> count) & 0xffff);
            bits &= (1u << count) - 1;
            // A high surrogate waits for the next unit, which must be a low surrogate.
            if (high != 0) {
                if (unit < 0xdc00 || unit > 0xdfff) return false;
                AppendUtf8(out, 0x10000 + ((high - 0xd800) << 10) + (unit - 0xdc00));
                high = 0;
            } else if (unit >= 0xd800 && unit <= 0xdbff) {
                high = unit;
            } else if (unit >= 0xdc00 && unit <= 0xdfff) {
                return false;
            } else {
                // Printable ASCII must stand for itself, never inside a run.
                if (DirectlyEncoded(unit)) return false;
                AppendUtf8(out, unit);
            }
        }
        // What is left must be fewer than 6 zero bits, with no half surrogate pending.
        if (high != 0 || count >= 6 || bits != 0) return false;
        i = end + 1;
        afterRun = true;
    }
    utf8 = std::move(out);
    return true;
}

}  // namespace quillon
