// The dictionary's numbers are the order in which texts were first seen, through the
// table's growth, and every text finds its own number again.
#include "parquet/dictionary_index.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace quillon {
namespace {

TEST(DictionaryIndex, NumbersInFirstSeenOrderThroughGrowth) {
    // 200,000 values over 50,000 texts (the empty one among them), repeats scattered.
    std::vector<std::string> values;
    for (int i = 0; i < 200000; ++i) values.push_back(i % 7 == 0 ? "" : "v" + std::to_string((i * 7919) % 50000));
    TDictionaryIndex index;
    for (int round = 0; round < 2; ++round) {
        std::unordered_map<std::string, std::uint32_t> expected;
        std::vector<std::string_view> order;
        for (const std::string& v : values) {
            bool added = false;
            const std::uint32_t n = index.Add(v, added);
            const auto [it, isNew] = expected.emplace(v, static_cast<std::uint32_t>(expected.size()));
            ASSERT_EQ(added, isNew) << v;
            ASSERT_EQ(n, it->second) << v;
            if (isNew) order.push_back(v);
        }
        EXPECT_EQ(index.Size(), expected.size());
        EXPECT_EQ(index.Texts(), order);
        for (const auto& [text, n] : expected) ASSERT_EQ(index.At(text), n) << text;
        // Emptied, it numbers from 0 again.
        index.Release();
        EXPECT_EQ(index.Size(), 0u);
    }
}

}  // namespace
}  // namespace quillon
