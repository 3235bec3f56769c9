// The values of one column while its row group is collected: each value's text behind
// its length, packed into blocks of a fixed size. A block is never moved or grown, so
// the memory held is the values themselves and part of one block, with no copy made as
// the row group grows, and views into a block stay valid until Clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quillon {

class TColumnValues {
public:
    static constexpr std::size_t kDefaultBlockBytes = std::size_t{1} << 20;

    explicit TColumnValues(std::size_t blockBytes = kDefaultBlockBytes);

    void Add(bool isNull, std::string_view text);
    std::size_t Size() const { return FCount; }
    // Forgets the values; the blocks of regular size are kept for the next row group,
    // those made for one long value are freed.
    void Clear();

    // The values in the order they were added.
    class TCursor {
    public:
        explicit TCursor(const TColumnValues& values) : FValues(values) {}
        // The next value; false after the last.
        bool Next(bool& isNull, std::string_view& text);

    private:
        const TColumnValues& FValues;
        std::size_t FBlock = 0;
        std::size_t FAt = 0;
    };

private:
    struct TBlock {
        std::unique_ptr<char[]> Data;
        std::size_t Capacity = 0;
        std::size_t Used = 0;
    };
    // Starts a block with room for `bytes`: a spare one, a new one, or one of its own
    // for an entry longer than a block.
    void NextBlock(std::size_t bytes);

    std::size_t FBlockBytes;
    std::vector<TBlock> FBlocks;
    // Blocks holding values of this row group; the last of them is being filled.
    std::size_t FUsedBlocks = 0;
    std::size_t FCount = 0;
};

}  // namespace quillon
