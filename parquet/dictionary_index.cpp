// Linear probing over a power-of-two table; each slot keeps 32 bits of its text's hash,
// so a probe compares texts only when the hashes agree and growing needs no rehashing.
#include "parquet/dictionary_index.h"

#include <functional>

namespace quillon {

namespace {

std::uint32_t HashOf(std::string_view text) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
}

}  // namespace

std::size_t TDictionaryIndex::SlotOf(std::string_view text, std::uint32_t hash) const {
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const TSlot& slot = FSlots[i];
        if (slot.Number == 0 || (slot.Hash == hash && FTexts[slot.Number - 1] == text)) return i;
    }
}

void TDictionaryIndex::Grow() {
    std::vector<TSlot> old = std::move(FSlots);
    FSlots.assign(old.empty() ? 1024 : old.size() * 2, TSlot{});
    const std::size_t mask = FSlots.size() - 1;
    for (const TSlot& slot : old) {
        if (slot.Number == 0) continue;
        std::size_t i = slot.Hash & mask;
        while (FSlots[i].Number != 0) i = (i + 1) & mask;
        FSlots[i] = slot;
    }
}

std::uint32_t TDictionaryIndex::Add(std::string_view text, bool& added) {
    if ((FTexts.size() + 1) * 2 > FSlots.size()) Grow();
    const std::uint32_t hash = HashOf(text);
    TSlot& slot = FSlots[SlotOf(text, hash)];
    added = slot.Number == 0;
    if (added) {
        FTexts.push_back(text);
        slot.Number = static_cast<std::uint32_t>(FTexts.size());
        slot.Hash = hash;
    }
    return slot.Number - 1;
}

std::uint32_t TDictionaryIndex::At(std::string_view text) const {
    return FSlots[SlotOf(text, HashOf(text))].Number - 1;
}

void TDictionaryIndex::Release() {
    FSlots = {};
    FTexts = {};
}

}  // namespace quillon
