// A list of strings kept in order of a 32-bit hash, so a string is found by a binary
// search on its hash; the QVD writer keeps one per field as its symbol table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct TmwHashStringItem {
    virtual ~TmwHashStringItem() = default;
    // A number the owner attaches to the string (the QVD writer: the symbol number).
    std::int32_t ValueIndex = 0;
    std::uint32_t HashValue = 0;
    std::string Key;
};

using TBooleanChars = std::array<bool, 256>;

class TmwHashStrings {
public:
    TmwHashStrings() = default;
    virtual ~TmwHashStrings();
    TmwHashStrings(const TmwHashStrings&) = delete;
    TmwHashStrings& operator=(const TmwHashStrings&) = delete;

    // Appends; the list is no longer in hash order. ValueIndex := Count before the call.
    int Add(std::string S);
    // Appends a prepared item as it is (its hash is not computed here).
    int Add(std::unique_ptr<TmwHashStringItem> Item);
    // Inserts at the item's place in hash order; ValueIndex stays as the caller set it.
    int AddSorted(std::unique_ptr<TmwHashStringItem> Item);
    int AddSorted(std::string S);
    // Index of the item whose key equals S, or -1; sorts first when needed.
    int IndexOf(std::string_view S);
    // Reads an identifier (bytes marked in Identifiers) at P, looks it up ignoring the
    // case of a to z and, when found, moves P past it.
    int IndexOf(const char*& P, const char* End);
    // Removes the item whose key equals S; its former index, or -1.
    int Remove(std::string_view S);
    // The item at Index, or nullptr outside 0..Count-1.
    TmwHashStringItem* GetItems(int Index) const;
    // Sorts by hash (iteratively; its stack never holds more than log2(Count) ranges).
    void QuickSort();
    virtual void Clear();

    int Count() const { return static_cast<int>(FList.size()); }
    int Capacity() const { return static_cast<int>(FList.capacity()); }
    bool Sorted() const { return fSorted; }
    bool CaseSensitive() const { return fCaseSensitive; }
    // Raises "Must be empty" when the value would change on a list that holds items.
    void setCaseSensitive(bool value);
    const TBooleanChars* Identifiers() const { return fIdentifiers; }
    void setIdentifiers(const TBooleanChars* value) { fIdentifiers = value; }
    const std::vector<std::unique_ptr<TmwHashStringItem>>& List() const { return FList; }

    // The hash of a key under the list's case rule: h := h * 991 + c over its bytes,
    // a to z taken as capitals unless CaseSensitive.
    std::uint32_t HashOf(std::string_view S) const;
    // Key equality: exact with CaseSensitive, else ignoring the case of a to z only.
    bool KeysEqual(std::string_view A, std::string_view B) const;

protected:
    // Makes an empty item; owners may return a larger record.
    virtual std::unique_ptr<TmwHashStringItem> NewItem();

private:
    // Binary search on the hash: the index of an item with hash H, or -1. lastMid and
    // movedUp tell where a search that found nothing ended.
    int FindHash(std::uint32_t H, int& lastMid, bool& movedUp) const;
    void InsertAt(int Index, std::unique_ptr<TmwHashStringItem> Item);
    template <class Equal>
    int FindKey(std::uint32_t H, Equal equal);

    std::vector<std::unique_ptr<TmwHashStringItem>> FList;
    bool fCaseSensitive = false;
    bool fSorted = false;
    const TBooleanChars* fIdentifiers = nullptr;
};

}  // namespace quillon
