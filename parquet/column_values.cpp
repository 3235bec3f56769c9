// A column's values in fixed blocks: a varint tag (0 for NULL, else the length plus
// one) and the text right after it; an entry never spans two blocks.
#include "parquet/column_values.h"

#include <algorithm>
#include <cstring>

namespace quillon {

namespace {

// The longest varint of a 64-bit number.
constexpr std::size_t kMaxTagBytes = 10;

}  // namespace

TColumnValues::TColumnValues(std::size_t blockBytes) : FBlockBytes(std::max(blockBytes, kMaxTagBytes)) {}

void TColumnValues::NextBlock(std::size_t bytes) {
    // The blocks past the used ones are spares of regular size, left by Clear.
    if (bytes > FBlockBytes) {
        TBlock block;
        block.Data = std::make_unique_for_overwrite<char[]>(bytes);
        block.Capacity = bytes;
        FBlocks.insert(FBlocks.begin() + static_cast<std::ptrdiff_t>(FUsedBlocks), std::move(block));
    } else if (FUsedBlocks == FBlocks.size()) {
        TBlock block;
        block.Data = std::make_unique_for_overwrite<char[]>(FBlockBytes);
        block.Capacity = FBlockBytes;
        FBlocks.push_back(std::move(block));
    }
    FBlocks[FUsedBlocks].Used = 0;
    ++FUsedBlocks;
}

void TColumnValues::Add(bool isNull, std::string_view text) {
    const std::size_t size = isNull ? 0 : text.size();
    // Room for the longest tag keeps the check to one comparison.
    const std::size_t room = kMaxTagBytes + size;
    if (FUsedBlocks == 0 || FBlocks[FUsedBlocks - 1].Capacity - FBlocks[FUsedBlocks - 1].Used < room) NextBlock(room);
    TBlock& block = FBlocks[FUsedBlocks - 1];
    char* out = block.Data.get() + block.Used;
    std::uint64_t tag = isNull ? 0 : std::uint64_t{size} + 1;
    while (tag >= 0x80) {
        *out++ = static_cast<char>((tag & 0x7F) | 0x80);
        tag >>= 7;
    }
    *out++ = static_cast<char>(tag);
    if (size != 0) std::memcpy(out, text.data(), size);
    block.Used = static_cast<std::size_t>(out - block.Data.get()) + size;
    ++FCount;
}

void TColumnValues::Clear() {
    std::erase_if(FBlocks, [this](const TBlock& b) { return b.Capacity != FBlockBytes; });
    FUsedBlocks = 0;
    FCount = 0;
}

bool TColumnValues::TCursor::Next(bool& isNull, std::string_view& text) {
    while (FBlock < FValues.FUsedBlocks) {
        const TBlock& block = FValues.FBlocks[FBlock];
        if (FAt < block.Used) {
            const char* data = block.Data.get();
            std::uint64_t tag = 0;
            for (int shift = 0;; shift += 7) {
                const auto byte = static_cast<unsigned char>(data[FAt++]);
                tag |= std::uint64_t{byte & 0x7Fu} << shift;
                if (byte < 0x80) break;
            }
            isNull = tag == 0;
            const std::size_t size = isNull ? 0 : static_cast<std::size_t>(tag - 1);
            text = std::string_view(data + FAt, size);
            FAt += size;
            return true;
        }
        ++FBlock;
        FAt = 0;
    }
    return false;
}

}  // namespace quillon
