// Records on their way from the reader of one part to the thread that writes the file:
// blocks of records packed into one byte buffer each, reused so that no record needs an
// allocation once the blocks have grown, and a bounded queue of them per part.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/record.h"

namespace quillon {

// Some records, each value's bytes back to back in one buffer.
class TRecordBlock {
public:
    // A block is handed on once it holds this many records or bytes of values.
    static constexpr std::size_t kMaxRecords = 8192;
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

    // Empties the block; its buffers keep their room (a block a huge value grew is
    // given back its memory).
    void Clear();
    void Add(const TTrValues& record);
    bool Full() const { return FRecords >= kMaxRecords || FBytes.size() >= kMaxBytes; }
    std::size_t Records() const { return FRecords; }
    // Fills the values of record (its fields already named) with the i-th record's.
    void CopyTo(std::size_t i, TTrValues& record) const;

private:
    std::string FBytes;
    // Per value: where it ends in FBytes; and whether it is null.
    std::vector<std::size_t> FEnds;
    std::vector<std::uint8_t> FNulls;
    std::size_t FFields = 0;
    std::size_t FRecords = 0;
};

// The blocks of one part between its reader and the writer. The reader holds at most
// kBlocks blocks (the one it fills and those queued): a part that runs ahead of the
// writer waits for the writer to give one back, so its memory stays bounded.
class TBlockQueue {
public:
    static constexpr std::size_t kBlocks = 16;

    // The reader's side. A block to fill (waits while every block is out); null once the
    // queue is stopped.
    std::unique_ptr<TRecordBlock> TakeEmpty();
    // A filled block for the writer.
    void Put(std::unique_ptr<TRecordBlock> block);
    // The reader has ended: no block follows.
    void End();

    // The writer's side. The next filled block, waiting at most `wait`; null when none
    // came in that time or the queue has ended (Ended() tells which) or was stopped.
    std::unique_ptr<TRecordBlock> TakeFilled(std::chrono::milliseconds wait);
    // A block written, for the reader to fill again.
    void GiveBack(std::unique_ptr<TRecordBlock> block);
    // Everything put was taken and the reader has ended.
    bool Ended() const;

    // Wakes both sides for good: the reader takes no more blocks, the writer none.
    void Stop();

private:
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::unique_ptr<TRecordBlock>> FFilled;
    std::vector<std::unique_ptr<TRecordBlock>> FEmpty;
    // Blocks made so far (at most kBlocks).
    std::size_t FMade = 0;
    bool FEnded = false;
    bool FStopped = false;
};

}  // namespace quillon
