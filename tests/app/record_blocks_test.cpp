// Record blocks keep every value as it was; a part's queue holds a bounded number of them.
#include "app/record_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillon {
namespace {

// Builds a record with one value per argument, where a null pointer becomes a null value with
// empty text, so tests can tell null apart from the empty string.
TTrValues Record(std::initializer_list<const char*> values) {
    TTrValues record;
    for (const char* v : values) {
        TTrValue& value = record.emplace_back();
        value.ValueIsNull = v == nullptr;
        value.StrValue = v == nullptr ? "" : v;
    }
    return record;
}

TEST(RecordBlock, ValuesComeBackAsTheyWent) {
    TRecordBlock block;
    // Three MiB in one value pushes the block past its byte budget, so Full() is checked by size
    // rather than by record count.
    const std::string big(3 << 20, 'x');
    // The records mix empty strings, nulls, a quote, a comma and CR LF, so CopyTo must reproduce
    // each exactly and not reinterpret separators.
    const TTrValues records[] = {Record({"1", "", nullptr}), Record({"", nullptr, "\"q\",\r\n"}),
                                 Record({big.c_str(), "z", ""})};
    for (const TTrValues& r : records) block.Add(r);
    ASSERT_EQ(block.Records(), 3U);
    EXPECT_TRUE(block.Full());  // past its bytes
    // The target starts out filled with "old" in every field, so a field that CopyTo failed to
    // overwrite would show up as a mismatch.
    TTrValues out = Record({"old", "old", "old"});
    for (std::size_t i = 0; i < 3; ++i) {
        block.CopyTo(i, out);
        for (std::size_t f = 0; f < 3; ++f) {
            EXPECT_EQ(out[f].StrValue, records[i][f].StrValue) << i << "," << f;
            EXPECT_EQ(out[f].ValueIsNull, records[i][f].ValueIsNull) << i << "," << f;
        }
    }
    // After Clear the block must accept a record of a different width; here it takes one field
    // where the earlier records had three.
    block.Clear();
    EXPECT_EQ(block.Records(), 0U);
    block.Add(Record({"again"}));
    TTrValues one = Record({""});
    block.CopyTo(0, one);
    EXPECT_EQ(one[0].StrValue, "again");
}

TEST(BlockQueue, AReaderAheadWaitsForABlockToComeBack) {
    TBlockQueue queue;
    std::vector<std::unique_ptr<TRecordBlock>> taken;
    // Takes all kBlocks empty blocks, so the next TakeEmpty has to block until a block is given
    // back.
    for (std::size_t i = 0; i < TBlockQueue::kBlocks; ++i) taken.push_back(queue.TakeEmpty());
    std::atomic<bool> got{false};
    std::thread reader([&] {
        auto block = queue.TakeEmpty();
        got = block != nullptr;
        queue.Put(std::move(block));
        queue.End();
    });
    // Gives the reader time to reach TakeEmpty, so the check below shows that it is still waiting
    // rather than not yet started.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    for (auto& block : taken) queue.Put(std::move(block));
    // The writer takes the blocks in the order they were put and gives one back.
    auto first = queue.TakeFilled(std::chrono::milliseconds(100));
    ASSERT_NE(first, nullptr);
    // Returning the one filled block unblocks the reader. It then fills that block again and ends
    // the queue.
    queue.GiveBack(std::move(first));
    reader.join();
    EXPECT_TRUE(got.load());
    // Count check: kBlocks were put, one was taken and given back, and the reader put it again, so
    // kBlocks filled blocks remain.
    std::size_t filled = 0;
    while (queue.TakeFilled(std::chrono::milliseconds(10))) ++filled;
    EXPECT_EQ(filled, TBlockQueue::kBlocks);
    EXPECT_TRUE(queue.Ended());
}

TEST(BlockQueue, StopWakesAWaitingReader) {
    TBlockQueue queue;
    std::vector<std::unique_ptr<TRecordBlock>> taken;
    for (std::size_t i = 0; i < TBlockQueue::kBlocks; ++i) taken.push_back(queue.TakeEmpty());
    // With every block taken out, this TakeEmpty blocks; only Stop can release it, and it then
    // returns null.
    std::thread reader([&] { EXPECT_EQ(queue.TakeEmpty(), nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.Stop();
    reader.join();
    // Nothing was ever put, so after Stop TakeFilled returns null within its short timeout.
    EXPECT_EQ(queue.TakeFilled(std::chrono::milliseconds(1)), nullptr);
}

}  // namespace
}  // namespace quillon
