// The distinct texts of a column chunk, each numbered in the order first seen: the
// dictionary of a text column. One flat table of slots (open addressing, at most half
// full), so adding a text allocates nothing but the table's own growth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillon {

class TDictionaryIndex {
public:
    // The number of text, numbering it next when it is new (`added`). The text's bytes
    // must outlive the index.
    std::uint32_t Add(std::string_view text, bool& added);
    // The number of a text that was added.
    std::uint32_t At(std::string_view text) const;
    std::size_t Size() const { return FTexts.size(); }
    // The texts in the order of their numbers.
    const std::vector<std::string_view>& Texts() const { return FTexts; }
    // Forgets every text and frees the table.
    void Release();

private:
    struct TSlot {
        std::uint32_t Number = 0;  // the text's number plus one; 0: empty
        std::uint32_t Hash = 0;
    };
    std::size_t SlotOf(std::string_view text, std::uint32_t hash) const;
    void Grow();

    std::vector<TSlot> FSlots;
    std::vector<std::string_view> FTexts;
};

}  // namespace quillon
