// A list of strings kept in hash order for binary search.
#include "qlik/hashed_string_list.h"

#include <stdexcept>
#include <utility>

#include "util/ascii_text.h"

namespace quillon {

namespace {}  // namespace

TmwHashStrings::~TmwHashStrings() = default;

std::unique_ptr<TmwHashStringItem> TmwHashStrings::NewItem() {
    return std::make_unique<TmwHashStringItem>();
}

// h = h * 991 + byte, wrapping modulo 2^32: "AB" gives 65 * 991 + 66 = 64481. Without case
// sensitivity the upper-cased bytes are hashed, so "ab" and "AB" share a hash.
std::uint32_t TmwHashStrings::HashOf(std::string_view S) const {
    std::uint32_t h = 0;
    if (fCaseSensitive) {
        for (unsigned char c : S) h = h * 991u + c;
    } else {
        for (const char c : S) h = h * 991u + static_cast<unsigned char>(AsciiUpper(c));
    }
    return h;
}

bool TmwHashStrings::KeysEqual(std::string_view A, std::string_view B) const {
    return fCaseSensitive ? A == B : EqualsIgnoringCase(A, B);
}

void TmwHashStrings::setCaseSensitive(bool value) {
    // Stored hashes were computed under the current mode, so the mode can change only while the
    // list is empty.
    if (value == fCaseSensitive) return;
    if (!FList.empty()) throw std::runtime_error("Must be empty");
    fCaseSensitive = value;
}

void TmwHashStrings::InsertAt(int Index, std::unique_ptr<TmwHashStringItem> Item) {
    // Grow by about a tenth at a time, as the list always has.
    if (FList.size() == FList.capacity()) FList.reserve(FList.size() + FList.size() / 10 + 1);
    FList.insert(FList.begin() + Index, std::move(Item));
}

// ValueIndex is the item's position when it was added; later sorting moves items but leaves
// ValueIndex.
int TmwHashStrings::Add(std::string S) {
    auto item = NewItem();
    item->HashValue = HashOf(S);
    item->Key = std::move(S);
    item->ValueIndex = Count();
    return Add(std::move(item));
}

// Appends without hashing the item or sorting; the caller's HashValue is used, and the next lookup
// sorts the list.
int TmwHashStrings::Add(std::unique_ptr<TmwHashStringItem> Item) {
    const int index = Count();
    InsertAt(index, std::move(Item));
    fSorted = false;
    return index;
}

// Returns an index whose hash is H, or -1. After a miss, lastMid and movedUp give the insertion
// point: hashes 10, 20, 30 and H 25 probe 20 (moving up) then 30 (moving down), so 25 goes at
// index 2.
int TmwHashStrings::FindHash(std::uint32_t H, int& lastMid, bool& movedUp) const {
    int lo = 0;
    int hi = Count() - 1;
    lastMid = 0;
    movedUp = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        lastMid = mid;
        const std::uint32_t here = FList[static_cast<std::size_t>(mid)]->HashValue;
        if (H < here) {
            hi = mid - 1;
            movedUp = false;
        } else if (H > here) {
            lo = mid + 1;
            movedUp = true;
        } else {
            return mid;
        }
    }
    return -1;
}

template <class Equal>
int TmwHashStrings::FindKey(std::uint32_t H, Equal equal) {
    if (FList.empty()) return -1;
    // A lookup sorts an unsorted list first, so indices seen before it may change.
    if (!fSorted) QuickSort();
    int lastMid = 0;
    bool movedUp = false;
    const int m = FindHash(H, lastMid, movedUp);
    if (m < 0) return -1;
    // Equal hashes sit together around m: test backwards from m, then forwards.
    for (int k = m; k >= 0 && FList[static_cast<std::size_t>(k)]->HashValue == H; --k) {
        if (equal(FList[static_cast<std::size_t>(k)]->Key)) return k;
    }
    // Together with the backward scan, every item whose hash is H gets compared with the key.
    for (int k = m + 1; k < Count() && FList[static_cast<std::size_t>(k)]->HashValue == H; ++k) {
        if (equal(FList[static_cast<std::size_t>(k)]->Key)) return k;
    }
    return -1;
}

// Hashes the item itself and inserts at a matching hash or the insertion point, keeping the list
// sorted; an equal key already present is not checked for.
int TmwHashStrings::AddSorted(std::unique_ptr<TmwHashStringItem> Item) {
    Item->HashValue = HashOf(Item->Key);
    if (FList.empty()) {
        InsertAt(0, std::move(Item));
        fSorted = true;
        return 0;
    }
    if (!fSorted) QuickSort();
    int lastMid = 0;
    bool movedUp = false;
    const int found = FindHash(Item->HashValue, lastMid, movedUp);
    const int at = found >= 0 ? found : (movedUp ? lastMid + 1 : lastMid);
    InsertAt(at, std::move(Item));
    return at;
}

int TmwHashStrings::AddSorted(std::string S) {
    auto item = NewItem();
    item->Key = std::move(S);
    return AddSorted(std::move(item));
}

int TmwHashStrings::IndexOf(std::string_view S) {
    return FindKey(HashOf(S), [&](const std::string& key) { return KeysEqual(key, S); });
}

// Reads the identifier bytes allowed by fIdentifiers from P up to End and looks them up, comparing
// keys without regard to case; P moves past the identifier only on a match.
int TmwHashStrings::IndexOf(const char*& P, const char* End) {
    if (fIdentifiers == nullptr || P == nullptr) return -1;
    const char* q = P;
    while (q < End && (*fIdentifiers)[static_cast<unsigned char>(*q)]) ++q;
    const std::string_view ident(P, static_cast<std::size_t>(q - P));
    const int index = FindKey(HashOf(ident), [&](const std::string& key) { return EqualsIgnoringCase(key, ident); });
    if (index >= 0) P = q;
    return index;
}

int TmwHashStrings::Remove(std::string_view S) {
    const int index = IndexOf(S);
    // The index is the item's position after any sort that IndexOf did.
    if (index >= 0) FList.erase(FList.begin() + index);
    return index;
}

TmwHashStringItem* TmwHashStrings::GetItems(int Index) const {
    // An index out of range gives nullptr.
    if (Index < 0 || Index >= Count()) return nullptr;
    return FList[static_cast<std::size_t>(Index)].get();
}

// Hoare partition on HashValue, iterative; items with equal hashes end up in no set order.
void TmwHashStrings::QuickSort() {
    if (FList.size() > 1) {
        struct TRange {
            std::ptrdiff_t L, R;
        };
        // The larger part is pushed and the smaller one sorted next, so each pushed
        // range is at most half of the one below it: 64 entries cover any list.
        TRange stack[64];
        int top = 0;
        stack[top++] = {0, static_cast<std::ptrdiff_t>(FList.size()) - 1};
        auto hashAt = [this](std::ptrdiff_t k) { return FList[static_cast<std::size_t>(k)]->HashValue; };
        while (top > 0) {
            auto [L, R] = stack[--top];
            while (L < R) {
                const std::uint32_t pivot = hashAt(L + (R - L) / 2);
                std::ptrdiff_t i = L;
                std::ptrdiff_t j = R;
                do {
                    while (hashAt(i) < pivot) ++i;
                    while (hashAt(j) > pivot) --j;
                    if (i <= j) {
                        std::swap(FList[static_cast<std::size_t>(i)], FList[static_cast<std::size_t>(j)]);
                        ++i;
                        --j;
                    }
                } while (i <= j);
                // The smaller side is sorted next in this loop and the larger pushed, which keeps
                // the stack within its 64 entries.
                if (j - L < R - i) {
                    if (i < R) stack[top++] = {i, R};
                    R = j;
                } else {
                    if (L < j) stack[top++] = {L, j};
                    L = i;
                }
            }
        }
    }
    // Set even for lists of 0 or 1 item, which need no sorting.
    fSorted = true;
}

void TmwHashStrings::Clear() {
    FList.clear();
    // Releases the capacity too; fSorted is left false, and AddSorted handles an empty list on its
    // own.
    FList.shrink_to_fit();
    fSorted = false;
}

}  // namespace quillon
