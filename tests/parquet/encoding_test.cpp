// The byte-level encodings of Parquet files: Thrift's compact protocol and the RLE /
// bit-packed hybrid, against bytes worked out by hand from the formats' rules.
#include <gtest/gtest.h>

#include "parquet/rle_hybrid.h"
#include "parquet/thrift_compact.h"

namespace quillon {
namespace {

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[(static_cast<unsigned char>(c) >> 4) & 15];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

TEST(ThriftCompact, FieldDeltasLongIdsNestingListsAndStops) {
    TCompactWriter w;
    w.I32Field(1, 5);        // short header, zigzag 10
    w.I32Field(20, -1);      // delta 19: type byte, then the id as zigzag varint
    w.BoolField(21, true);   // the value is the header's type
    w.BeginStructField(22);  // ids restart inside
    w.I64Field(1, 300);      // zigzag 600: two varint bytes
    w.EndStruct();           // back to id 22 outside
    w.BinaryField(23, "ab");
    w.ListField(24, TThriftType::I32, 2);
    w.I32Element(1);
    w.I32Element(2);
    w.ListField(25, TThriftType::Struct, 20);  // 15 or more: the size follows
    w.EndMessage();
    EXPECT_EQ(Hex(w.Bytes()), "15 0a 05 28 01 11 1c 16 d8 04 00 18 02 61 62 19 25 02 04 19 fc 14 00");
}

TEST(RleHybrid, RunsAndBitPackedGroups) {
    const struct {
        std::vector<std::uint32_t> values;
        int width;
        const char* bytes;
    } cases[] = {
        {std::vector<std::uint32_t>(10, 1), 1, "14 01"},
        // Nine values, no long run: two groups of eight, the last padded with zeros.
        {{1, 0, 1, 1, 0, 0, 0, 1, 1}, 1, "05 8d 01"},
        // A group of two-bit values, then a run of twelve 3s.
        {{0, 1, 0, 1, 0, 1, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 2, "03 44 44 18 03"},
        // A run's value takes whole bytes of the width.
        {std::vector<std::uint32_t>(8, 300), 9, "10 2c 01"},
        {{}, 1, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendRleHybrid(c.values, c.width, out);
        EXPECT_EQ(Hex(out), c.bytes) << c.values.size() << " values of width " << c.width;
    }
    EXPECT_EQ(BitWidthFor(0), 1);
    EXPECT_EQ(BitWidthFor(1), 1);
    EXPECT_EQ(BitWidthFor(2), 2);
    EXPECT_EQ(BitWidthFor(255), 8);
    EXPECT_EQ(BitWidthFor(256), 9);
}

}  // namespace
}  // namespace quillon
