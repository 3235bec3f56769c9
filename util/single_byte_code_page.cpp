// Tables of single-byte code pages: Latin-1 and Windows-1252 built in, every other one
// asked of iconv byte by byte once.
#include "util/single_byte_code_page.h"

#include <iconv.h>

#include <cerrno>

#include "util/utf8_tools.h"

namespace quillon {

namespace {

// Windows-1252 from 0x80 to 0x9F; 0 where the code page defines no character.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// Writes code as UTF-8 into the byte's three-byte slot and takes the length from the end pointer
// that PutUtf8 returns. For example, 0xE9 in Latin-1 becomes C3 A9, with length 2.
void TSingleByteCodePage::Set(std::uint8_t byte, char32_t code) {
    char* end = PutUtf8(FUtf8[byte].data(), code);
    FLength[byte] = static_cast<std::uint8_t>(end - FUtf8[byte].data());
}

const TSingleByteCodePage& TSingleByteCodePage::Latin1() {
    // The table is built on the first call. A function-local static is initialised only once, even
    // when several threads call at the same time.
    static const TSingleByteCodePage page = [] {
        TSingleByteCodePage p;
        p.FName = "ISO-8859-1";
        for (int b = 0; b < 256; ++b) p.Set(static_cast<std::uint8_t>(b), static_cast<char32_t>(b));
        return p;
    }();
    return page;
}

const TSingleByteCodePage& TSingleByteCodePage::Windows1252() {
    static const TSingleByteCodePage page = [] {
        TSingleByteCodePage p;
        p.FName = "Windows-1252";
        for (int b = 0; b < 256; ++b) {
            char32_t code = static_cast<char32_t>(b);
            // Only bytes from 0x80 to 0x9F with a nonzero entry are remapped. For example, 0x80
            // becomes U+20AC, while 0x81 keeps code 0x81.
            if (b >= 0x80 && b < 0xA0 && kWindows1252High[b - 0x80] != 0) code = kWindows1252High[b - 0x80];
            p.Set(static_cast<std::uint8_t>(b), code);
        }
        return p;
    }();
    return page;
}

std::unique_ptr<TSingleByteCodePage> TSingleByteCodePage::FromName(std::string_view name, std::string& error) {
    const std::string codePage(name);
    // UTF-32LE gives one 4-byte unit per character, so the number of units produced is the number
    // of characters a byte decoded to.
    iconv_t cd = iconv_open("UTF-32LE", codePage.c_str());
    // iconv_open reports failure with (iconv_t)-1, not with null.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = "iconv knows no code page \"" + codePage + "\"";
        return nullptr;
    }
    std::unique_ptr<TSingleByteCodePage> page(new TSingleByteCodePage);
    page->FName = codePage;
    // The loop stops at the first fatal error. Because the loop tests error, a caller that passes
    // a non-empty error gets null without any bytes being converted.
    for (int b = 0; b < 256 && error.empty(); ++b) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial shift state for each byte
        char in = static_cast<char>(b);
        char* inPtr = &in;
        std::size_t inLeft = 1;
        char32_t out[4] = {};
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t outLeft = sizeof out;
        const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const std::size_t produced = (sizeof out - outLeft) / sizeof(char32_t);
        // EINVAL means the lone byte is an incomplete sequence, which means it starts a multi-byte
        // character.
        if (done == static_cast<std::size_t>(-1) && errno == EINVAL) {
            error = "\"" + codePage + "\" is not a single-byte code page";
        } else if (done == static_cast<std::size_t>(-1) || produced != 1) {
            page->FLength[static_cast<std::size_t>(b)] = 0;  // not defined
        } else if (b < 0x80 && out[0] != static_cast<char32_t>(b)) {
            error = "the code page \"" + codePage + "\" does not keep ASCII as it is";
        } else {
            page->Set(static_cast<std::uint8_t>(b), out[0]);
        }
    }
    // Closed before the error check, so every path that opened the descriptor also closes it.
    iconv_close(cd);
    if (!error.empty()) return nullptr;
    return page;
}

// Keeps what out already holds. It grows out by three bytes per input byte, the most that any
// entry or U+FFFD needs, writes through a pointer, then trims to what was written. For example,
// Latin-1 "a" followed by 0xE9 appends 61 C3 A9.
std::size_t TSingleByteCodePage::Decode(std::string_view bytes, std::string& out) const {
    std::size_t undefined = 0;
    const std::size_t start = out.size();
    out.resize(start + 3 * bytes.size());
    char* w = out.data() + start;
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            *w++ = c;
            continue;
        }
        const std::uint8_t n = FLength[b];
        if (n == 0) {
            w = PutUtf8(w, kReplacementCharacter);
            ++undefined;
            continue;
        }
        for (std::uint8_t i = 0; i < n; ++i) *w++ = FUtf8[b][i];
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return undefined;
}

}  // namespace quillon
