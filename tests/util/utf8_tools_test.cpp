// UTF-8 decoding of well-formed and malformed sequences.
#include "util/utf8_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

// Decodes the whole text by calling DecodeUtf8 until pos reaches the end; the loop ends only
// because each call moves pos forward, malformed bytes included.
std::u32string DecodeAll(std::string_view text) {
    std::u32string result;
    for (std::size_t pos = 0; pos < text.size();) result += DecodeUtf8(text, pos);
    return result;
}

// Malformed input decodes to U+FFFD, and the counts show how many bytes each replacement covers.
// An overlong, surrogate or out-of-range sequence gives one replacement per byte. A valid but
// truncated prefix, such as E2 82 before 'x', gives a single replacement.
TEST(DecodeUtf8, WellFormedAndMalformed) {
    const std::pair<std::string, std::u32string> cases[] = {
        {"a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E4\u20AC\U0001F600"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82x", U"\uFFFDx"},                          // truncated: one replacement for the prefix
        {"\xF0\x9F\x98", U"\uFFFD"},                        // truncated at the end
        {"\x80z", U"\uFFFDz"},                              // stray continuation byte
        {"\xFF", U"\uFFFD"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(DecodeAll(text), expected);
}

// Writes one code point of each UTF-8 length from one to four bytes, plus the highest code point.
// Decoding must return the code point and consume exactly the bytes written.
TEST(AppendUtf8, RoundTripsEveryLength) {
    for (const char32_t code : {U'\u0041', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
        std::string text;
        AppendUtf8(text, code);
        std::size_t pos = 0;
        EXPECT_EQ(DecodeUtf8(text, pos), code);
        EXPECT_EQ(pos, text.size());
    }
    // A lone surrogate has no UTF-8 form, so AppendUtf8 writes the three-byte replacement
    // character instead.
    std::string bad;
    AppendUtf8(bad, 0xD800);
    EXPECT_EQ(bad, "\xEF\xBF\xBD");
}

// Gives the byte count of the sequence at the start of the text, or 0 when that sequence is
// malformed or cut short. The last case is the two-byte prefix of a three-byte character.
TEST(Utf8SequenceLength, AcceptsOnlyValidSequences) {
    EXPECT_EQ(Utf8SequenceLength("a"), 1u);
    EXPECT_EQ(Utf8SequenceLength("\xC3\xA9"), 2u);
    EXPECT_EQ(Utf8SequenceLength("\xE6\x9D\xB1"), 3u);
    EXPECT_EQ(Utf8SequenceLength("\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(Utf8SequenceLength("\xC0\x80"), 0u);          // overlong
    EXPECT_EQ(Utf8SequenceLength("\xED\xA0\x80"), 0u);      // surrogate
    EXPECT_EQ(Utf8SequenceLength("\xF4\x90\x80\x80"), 0u);  // above U+10FFFF
    EXPECT_EQ(Utf8SequenceLength("\x80"), 0u);
    EXPECT_EQ(Utf8SequenceLength("\xE6\x9D"), 0u);
}

// The quick check and the decoder agree on every lead byte, every second byte and the
// edges of the ranges for the bytes after it.
TEST(IsValidUtf8, AgreesWithTheDecoder) {
    // Third and fourth bytes are taken from four values: ASCII, the lowest and highest
    // continuation byte, and the first byte above the continuation range. Together they cross each
    // range edge from both sides.
    const unsigned char edges[] = {0x41, 0x80, 0xBF, 0xC0};
    // The reference verdict walks the text with SkipUtf8Sequence and fails at the first sequence
    // it rejects.
    auto decoderSaysValid = [](std::string_view text) {
        for (std::size_t pos = 0; pos < text.size();)
            if (!SkipUtf8Sequence(text, pos)) return false;
        return true;
    };
    std::string text(4, '\0');
    // Leads below 0x80 are plain ASCII and are left out. 128 leads × 256 second bytes × 16 edge
    // pairs × 4 prefix lengths gives 2,097,152 comparisons.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int second = 0; second <= 0xFF; ++second) {
            for (unsigned char third : edges) {
                for (unsigned char fourth : edges) {
                    text[0] = static_cast<char>(lead);
                    text[1] = static_cast<char>(second);
                    text[2] = static_cast<char>(third);
                    text[3] = static_cast<char>(fourth);
                    // Every prefix length is compared, so truncated sequences are covered as well
                    // as complete ones.
                    for (std::size_t length = 1; length <= 4; ++length) {
                        const std::string_view t(text.data(), length);
                        // ASSERT stops at the first disagreement and prints the four bytes in hex
                        // with the prefix length.
                        ASSERT_EQ(IsValidUtf8(t), decoderSaysValid(t))
                            << std::hex << lead << " " << second << " " << int{third} << " " << int{fourth} << " /"
                            << length;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(IsValidUtf8("plain ascii, then \xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80 and ascii again"));
}

// The third argument picks the byte order: false reads the low byte of each pair first and true
// the high byte first. The same characters in both orders must give the same text.
TEST(AppendUtf16BytesAsUtf8, BothByteOrdersAndWhatIsNotUtf16) {
    std::string out;
    // The last four bytes form a surrogate pair that becomes one four-byte UTF-8 character.
    EXPECT_TRUE(AppendUtf16BytesAsUtf8(out, std::string_view("A\0\xE9\0\x3D\xD8\x00\xDE", 8), false));
    EXPECT_TRUE(AppendUtf16BytesAsUtf8(out, std::string_view("\0A\xD8\x3D\xDE\x00", 6), true));
    EXPECT_EQ(out, "A\u00E9\U0001F600A\U0001F600");
    out.clear();
    // An unpaired surrogate and a lone last byte.
    EXPECT_FALSE(AppendUtf16BytesAsUtf8(out, std::string_view("\x00\xDCx\0y", 5), false));
    EXPECT_EQ(out, "\uFFFDx\uFFFD");
}

}  // namespace
}  // namespace quillon
