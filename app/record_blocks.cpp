// Record blocks and the bounded queue of one part.
#include "app/record_blocks.h"

#include <chrono>

namespace quillon {

// A block grown past 4 * kMaxBytes (4 MiB) is swapped with an empty string so its memory is freed;
// a smaller one only gets cleared and keeps its room for the next fill.
void TRecordBlock::Clear() {
    // A block that one huge value made large is not kept that large for the rest of the
    // read: the bound on a part's memory counts ordinary blocks.
    if (FBytes.capacity() > 4 * kMaxBytes) std::string().swap(FBytes);
    FBytes.clear();
    FEnds.clear();
    FNulls.clear();
    // Resetting FFields lets the next first Add take the field count from its own record.
    FFields = 0;
    FRecords = 0;
}

void TRecordBlock::Add(const TTrValues& record) {
    // The first record fixes FFields for the block; CopyTo indexes values as i * FFields, so every
    // record added later must have the same number of values.
    if (FRecords == 0) {
        FFields = record.size();
        // The reserve is 1.25 MiB, so a block that reaches kMaxBytes with the overshoot of its
        // last record seldom has to reallocate.
        if (FBytes.capacity() < kMaxBytes) FBytes.reserve(kMaxBytes + kMaxBytes / 4);
    }
    for (const TTrValue& value : record) {
        FBytes += value.StrValue;
        // FEnds holds running end offsets, so a value starts where the previous one ends and no
        // start offsets are stored.
        FEnds.push_back(FBytes.size());
        FNulls.push_back(value.ValueIsNull ? 1 : 0);
    }
    ++FRecords;
}

// Example with FFields = 3 and i = 2: first = 6, the values lie between FEnds[5] and FEnds[8].
// Only min(FFields, record.size()) fields are filled; any further fields of record keep their
// values.
void TRecordBlock::CopyTo(std::size_t i, TTrValues& record) const {
    const std::size_t first = i * FFields;
    std::size_t begin = first == 0 ? 0 : FEnds[first - 1];
    for (std::size_t f = 0; f < FFields && f < record.size(); ++f) {
        const std::size_t end = FEnds[first + f];
        record[f].StrValue.assign(FBytes, begin, end - begin);
        record[f].ValueIsNull = FNulls[first + f] != 0;
        begin = end;
    }
}

std::unique_ptr<TRecordBlock> TBlockQueue::TakeEmpty() {
    std::unique_lock lock(FMutex);
    // A freed block is reused first; a new one is made only while fewer than kBlocks exist;
    // otherwise this waits for GiveBack or Stop.
    FChanged.wait(lock, [this] { return FStopped || !FEmpty.empty() || FMade < kBlocks; });
    if (FStopped) return nullptr;
    if (!FEmpty.empty()) {
        std::unique_ptr<TRecordBlock> block = std::move(FEmpty.back());
        FEmpty.pop_back();
        return block;
    }
    ++FMade;
    return std::make_unique<TRecordBlock>();
}

void TBlockQueue::Put(std::unique_ptr<TRecordBlock> block) {
    {
        const std::lock_guard lock(FMutex);
        FFilled.push_back(std::move(block));
    }
    FChanged.notify_all();
}

void TBlockQueue::End() {
    {
        const std::lock_guard lock(FMutex);
        FEnded = true;
    }
    FChanged.notify_all();
}

std::unique_ptr<TRecordBlock> TBlockQueue::TakeFilled(std::chrono::milliseconds wait) {
    std::unique_lock lock(FMutex);
    // Blocks already put still come out after End; null means a timeout, end of input or a stop,
    // and a stop drops whatever is still queued.
    FChanged.wait_for(lock, wait, [this] { return FStopped || FEnded || !FFilled.empty(); });
    if (FStopped || FFilled.empty()) return nullptr;
    std::unique_ptr<TRecordBlock> block = std::move(FFilled.front());
    FFilled.pop_front();
    return block;
}

void TBlockQueue::GiveBack(std::unique_ptr<TRecordBlock> block) {
    // The block is cleared before the lock is taken, so freeing a large buffer never holds up the
    // other side.
    block->Clear();
    {
        const std::lock_guard lock(FMutex);
        FEmpty.push_back(std::move(block));
    }
    FChanged.notify_all();
}

bool TBlockQueue::Ended() const {
    const std::lock_guard lock(FMutex);
    return FEnded && FFilled.empty();
}

void TBlockQueue::Stop() {
    {
        const std::lock_guard lock(FMutex);
        FStopped = true;
    }
    FChanged.notify_all();
}

}  // namespace quillon
