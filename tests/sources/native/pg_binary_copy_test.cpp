// The binary COPY stream splitter on streams built by hand: rows cut anywhere across
// messages come out whole, malformed streams are errors; and the value conversions on
// forms the server never sends (wrong lengths, bad digits).
#include "sources/native/pg_binary_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/native/pg_binary_values.h"

namespace quillon {
namespace {

std::string Be16(int v) {
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string Be32(long long v) {
    return Be16(static_cast<int>((v >> 16) & 0xFFFF)) + Be16(static_cast<int>(v & 0xFFFF));
}
std::string Header(long long flags = 0, const std::string& extension = "") {
    return std::string("PGCOPY\n\377\r\n\0", 11) + Be32(flags) + Be32(static_cast<long long>(extension.size())) +
           extension;
}
std::string Value(const std::string& bytes) {
    return Be32(static_cast<long long>(bytes.size())) + bytes;
}
const std::string kNull = Be32(-1);
const std::string kTrailer = Be16(0xFFFF);

// Every row of `stream` fed as the given messages, as "a|b|<null>" lines; "error: ..."
// for a stream the decoder refuses, "unended" when it stops before the end marker.
std::vector<std::string> Rows(const std::vector<std::string>& messages, std::size_t fields) {
    TPgBinaryCopyDecoder decoder;
    decoder.Start(fields);
    std::vector<std::string> rows;
    for (const std::string& message : messages) {
        decoder.Take(message);
        for (;;) {
            const auto step = decoder.Next();
            if (step == TPgBinaryCopyDecoder::TStep::Error) {
                rows.push_back("error: " + decoder.Error() + " (" + std::to_string(decoder.ErrorField()) + ")");
                return rows;
            }
            if (step != TPgBinaryCopyDecoder::TStep::Row) break;
            std::string row;
            for (std::size_t i = 0; i < fields; ++i)
                row += (i > 0 ? "|" : "") + (decoder.Field(i).Null ? "<null>" : std::string(decoder.Field(i).Bytes));
            rows.push_back(row);
        }
    }
    if (!decoder.Ended()) rows.emplace_back("unended");
    return rows;
}

TEST(PgBinaryCopy, RowsCutAnywhereAcrossMessagesComeOutWhole) {
    const std::string stream = Header(0, "ext") + Be16(2) + Value("ab") + kNull + Be16(2) + Value("") +
                               Value(std::string("x\0y", 3)) + kTrailer;
    const std::vector<std::string> expected = {"ab|<null>", std::string("|x\0y", 4)};
    EXPECT_EQ(Rows({stream}, 2), expected);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut)
        EXPECT_EQ(Rows({stream.substr(0, cut), stream.substr(cut)}, 2), expected) << "cut at " << cut;
    std::vector<std::string> bytes;
    for (char c : stream) bytes.emplace_back(1, c);
    EXPECT_EQ(Rows(bytes, 2), expected);
    // No rows at all: the header and the end marker in one message.
    EXPECT_EQ(Rows({Header() + kTrailer}, 3), std::vector<std::string>{});
}

TEST(PgBinaryCopy, MalformedStreamsAreErrors) {
    const std::string row = Be16(1) + Value("v");
    const struct {
        const char* name;
        std::string stream;
        const char* result;
    } cases[] = {
        {"csv instead of binary", "1,abc\n", "error: the COPY data does not start with the binary signature (0)"},
        {"row OIDs", Header(0x00010000) + row + kTrailer, "error: the COPY data carries row OIDs (0)"},
        {"unknown critical flag", Header(0x00020000) + row + kTrailer,
         "error: the COPY data has header flags this reader does not know (0)"},
        {"field count", Header() + Be16(2) + Value("a") + Value("b") + kTrailer,
         "error: a row has another number of fields than the columns described (0)"},
        {"negative length", Header() + Be16(1) + Be32(-2) + kTrailer, "error: a value has a negative length (0)"},
        {"cut short", Header() + row + Be16(1) + Be32(10) + "abc", "unended"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows({c.stream}, 1).back(), c.result) << c.name;
    // A flag the reader does not know in the low half is no reason to stop.
    EXPECT_EQ(Rows({Header(0x00000004) + row + kTrailer}, 1), std::vector<std::string>{"v"});
}

TEST(PgBinaryValues, FormsTheServerNeverSendsAreRefusedWithAReason) {
    std::string out;
    EXPECT_STREQ(BinaryInt32(std::string("\0\0\1", 3), out), "the value has the wrong length for its type");
    EXPECT_STREQ(BinaryNumeric(Be16(1) + Be16(0) + Be16(0) + Be16(0) + Be16(10000), out),
                 "the value has a numeric digit beyond 9999");
    EXPECT_STREQ(BinaryNumeric(Be16(2) + Be16(0) + Be16(0) + Be16(0) + Be16(1), out),
                 "the value has the wrong length for its type");
    EXPECT_STREQ(BinaryNumeric(Be16(0) + Be16(0) + Be16(0x8000) + Be16(0), out),
                 "the value has an unknown numeric sign");
    EXPECT_STREQ(BinaryText("\xc3(", out), "the value holds bytes that are no UTF-8");
    EXPECT_STREQ(BinaryJsonb("\x02{}", out), "the jsonb value has an unknown format version");
    EXPECT_STREQ(BinaryTime(Be32(0x7FFFFFFF) + Be32(0), out), "the time of day is outside one day");
    // A numeric whose digits reach past its display scale is written to that scale (the
    // server rounds to it before it sends): 1.2345 with scale 2.
    ASSERT_EQ(BinaryNumeric(Be16(2) + Be16(0) + Be16(0) + Be16(2) + Be16(1) + Be16(2345), out), nullptr);
    EXPECT_EQ(out, "1.23");
}

}  // namespace
}  // namespace quillon
