// A column's values held in fixed blocks come back in order, whole, nulls apart from
// empty texts, across block ends, long values and reuse for the next row group.
#include "parquet/column_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon {
namespace {

using TValue = std::optional<std::string>;

std::vector<TValue> ReadAll(const TColumnValues& values) {
    std::vector<TValue> out;
    TColumnValues::TCursor cursor(values);
    bool isNull = false;
    std::string_view text;
    while (cursor.Next(isNull, text)) out.push_back(isNull ? TValue() : TValue(std::string(text)));
    return out;
}

TEST(ColumnValues, ComeBackInOrderAcrossBlocksLongValuesAndReuse) {
    // 16-byte blocks: most values end a block or need one of their own.
    TColumnValues values(16);
    const std::vector<TValue> groups[] = {
        {
            "a",
            TValue(),
            "",
            std::string(5, 'b'),              // no room left: the next block
            std::string(6, 'c'),              // a whole block
            std::string(200, 'd'),            // a two-byte tag, a block of its own
            TValue(),                         // after a long value, in a regular block again
            std::string("\0x\0", 3),          // zero bytes are text
            std::string(1 << 16, 'e') + "f",  // a three-byte tag
            "g",
        },
        // The next row group: fewer values, the spare blocks reused, the long ones gone.
        {std::string(300, 'h'), "i", TValue(), ""},
        {},
    };
    for (const auto& group : groups) {
        values.Clear();
        for (const TValue& v : group) values.Add(!v.has_value(), v.value_or(std::string()));
        EXPECT_EQ(values.Size(), group.size());
        EXPECT_EQ(ReadAll(values), group);
    }
}

TEST(ColumnValues, ManyValuesOfDefaultBlocks) {
    // Over ten default blocks of values of every length from 0 to 999, and nulls.
    TColumnValues values;
    std::vector<TValue> expected;
    std::string text;
    for (int i = 0; i < 30000; ++i) {
        text.assign(static_cast<std::size_t>(i % 1000), static_cast<char>('a' + i % 26));
        expected.push_back(i % 17 == 0 ? TValue() : TValue(text));
        values.Add(i % 17 == 0, text);
    }
    EXPECT_EQ(ReadAll(values), expected);
}

}  // namespace
}  // namespace quillon
