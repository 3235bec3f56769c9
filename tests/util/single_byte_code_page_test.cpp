// Single-byte code pages: the built-in Latin-1 and Windows-1252 tables and those made
// from iconv by name.
#include "util/single_byte_code_page.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(TSingleByteCodePage, BuiltInTables) {
    std::string out;
    EXPECT_EQ(TSingleByteCodePage::Latin1().Decode("caf\xE9 \x80\xFF", out), 0u);
    EXPECT_EQ(out, "caf\xC3\xA9 \xC2\x80\xC3\xBF");
    out.clear();
    // The euro sign and curly quotes of Windows-1252; its five undefined bytes are the
    // control characters of the same value, never U+FFFD.
    EXPECT_EQ(TSingleByteCodePage::Windows1252().Decode("\x80 \x93q\x94 \xE9\x81\x9D", out), 0u);
    EXPECT_EQ(out, "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9\xC2\x81\xC2\x9D");
}

TEST(TSingleByteCodePage, ByIconvName) {
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Text;  // nullptr: the name is refused
        std::size_t Undefined;
    } cases[] = {
        {"ISO-8859-15", "\xA4 \xBD", "\xE2\x82\xAC \xC5\x93", 0},
        {"CP850", "\x82\x9C", "\xC3\xA9\xC2\xA3", 0},
        // 0xAA is no character of Windows-1253: it becomes U+FFFD and is counted.
        {"CP1253", "a\xAA\xE1", "a\xEF\xBF\xBD\xCE\xB1", 1},
        {"UTF-8", "", nullptr, 0},      // not single-byte
        {"SHIFT_JIS", "", nullptr, 0},  // not single-byte
        {"CP037", "", nullptr, 0},      // EBCDIC: ASCII is not kept
        {"NO-SUCH-CODE-PAGE", "", nullptr, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto page = TSingleByteCodePage::FromName(c.Name, error);
        if (c.Text == nullptr) {
            EXPECT_EQ(page, nullptr) << c.Name;
            EXPECT_FALSE(error.empty()) << c.Name;
            continue;
        }
        ASSERT_NE(page, nullptr) << c.Name << ": " << error;
        std::string out;
        EXPECT_EQ(page->Decode(c.Bytes, out), c.Undefined) << c.Name;
        EXPECT_EQ(out, c.Text) << c.Name;
    }
}

}  // namespace
}  // namespace quillon
