// The hashed string list behind the QVD symbol tables.
#include "qlik/hashed_string_list.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace quillon {
namespace {

// Each byte is folded as h = h * 991 + c in 32-bit arithmetic, with a to z upper-cased unless the
// list is case-sensitive. So "ab" gives 65 * 991 + 66 = 64481, and "a" stays 97 once case counts.
TEST(TmwHashStrings, HashIsTheSpecifiedPolynomial) {
    TmwHashStrings list;
    EXPECT_EQ(list.HashOf(""), 0u);
    EXPECT_EQ(list.HashOf("A"), 65u);
    EXPECT_EQ(list.HashOf("ab"), 65u * 991u + 66u);
    // 32-bit wrap-around.
    std::uint32_t h = 0;
    // The loop rebuilds the hash by hand, relying on unsigned arithmetic wrapping modulo 2^32 just
    // as the list's hash must.
    for (char c : std::string("a long key that wraps around"))
        h = h * 991u + static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(list.HashOf("a long key that wraps around"), h);
    list.setCaseSensitive(true);
    EXPECT_EQ(list.HashOf("a"), 97u);
}

// In the default mode "ABC" and "abc" resolve to the same entry; a case-sensitive list finds only
// the exact spelling.
TEST(TmwHashStrings, CaseRulesOfLookup) {
    TmwHashStrings list;
    list.Add("abc");
    list.Add("é");
    EXPECT_EQ(list.IndexOf("ABC"), list.IndexOf("abc"));
    EXPECT_GE(list.IndexOf("ABC"), 0);
    // Letters outside a to z are compared exactly.
    EXPECT_EQ(list.IndexOf("É"), -1);
    EXPECT_GE(list.IndexOf("é"), 0);

    TmwHashStrings exact;
    exact.setCaseSensitive(true);
    exact.Add("abc");
    EXPECT_EQ(exact.IndexOf("ABC"), -1);
    EXPECT_EQ(exact.IndexOf("abc"), 0);
}

// Toggling on an empty list is allowed, and so is repeating the current value on a filled one. A
// real change on a filled list throws "Must be empty" and keeps the old setting, since the hashes
// already stored were computed under it.
TEST(TmwHashStrings, CaseSensitiveChangesOnlyOnAnEmptyList) {
    TmwHashStrings list;
    list.setCaseSensitive(true);
    list.setCaseSensitive(false);
    list.Add("x");
    list.setCaseSensitive(false);  // unchanged value: allowed
    try {
        list.setCaseSensitive(true);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Must be empty");
    }
    EXPECT_FALSE(list.CaseSensitive());
}

// Add appends unsorted and the first IndexOf sorts by hash, so positions move, but ValueIndex
// still records each key's order of addition.
TEST(TmwHashStrings, AddKeepsValueIndexAcrossSorting) {
    TmwHashStrings list;
    const char* keys[] = {"zeta", "alpha", "mid", "beta", "omega"};
    for (const char* k : keys) list.Add(k);
    EXPECT_FALSE(list.Sorted());
    for (int i = 0; i < 5; ++i) {
        const int at = list.IndexOf(keys[i]);
        ASSERT_GE(at, 0);
        EXPECT_TRUE(list.Sorted());
        EXPECT_EQ(list.GetItems(at)->ValueIndex, i);
        EXPECT_EQ(list.GetItems(at)->Key, keys[i]);
    }
    for (int i = 1; i < list.Count(); ++i) EXPECT_LE(list.GetItems(i - 1)->HashValue, list.GetItems(i)->HashValue);
    // Positions outside 0 to Count() - 1 give nullptr instead of throwing, and an empty list's
    // IndexOf gives -1.
    EXPECT_EQ(list.GetItems(-1), nullptr);
    EXPECT_EQ(list.GetItems(5), nullptr);
    EXPECT_EQ(TmwHashStrings().IndexOf("x"), -1);
}

// AddSorted places each item at its hash position, so the list stays ordered without QuickSort;
// the fixed seed keeps the 3000 keys the same on every run.
TEST(TmwHashStrings, AddSortedKeepsHashOrderAndFindsEveryKey) {
    TmwHashStrings list;
    std::mt19937 rng(7);
    std::set<std::string> keys;
    while (keys.size() < 3000) keys.insert(std::to_string(rng()));
    int n = 0;
    for (const std::string& k : keys) {
        auto item = std::make_unique<TmwHashStringItem>();
        item->Key = k;
        item->ValueIndex = n++;
        list.AddSorted(std::move(item));
    }
    ASSERT_EQ(list.Count(), 3000);
    for (int i = 1; i < list.Count(); ++i) ASSERT_LE(list.GetItems(i - 1)->HashValue, list.GetItems(i)->HashValue);
    for (const std::string& k : keys) ASSERT_GE(list.IndexOf(k), 0) << k;
    EXPECT_EQ(list.IndexOf("not there"), -1);
}

TEST(TmwHashStrings, KeysWithEqualHashesAreAllFound) {
    // Birthday search for distinct keys that share a hash.
    TmwHashStrings list;
    list.setCaseSensitive(true);
    std::map<std::uint32_t, std::string> seen;
    std::vector<std::string> colliding;
    std::mt19937 rng(11);
    // Draws random seven-letter keys until three colliding pairs are found. A pair counts only
    // when the earlier key with that hash differs, since drawing the same key twice is no
    // collision.
    while (colliding.size() < 6) {
        std::string k(7, 'a');
        for (char& c : k) c = static_cast<char>('a' + rng() % 26);
        auto [it, fresh] = seen.emplace(list.HashOf(k), k);
        if (!fresh && it->second != k) {
            colliding.push_back(it->second);
            colliding.push_back(k);
        }
    }
    // Adding 100 unsorted fillers after the colliders forces a re-sort, and lookup must still
    // compare keys across the whole run of equal hashes, not stop at the first.
    for (const auto& k : colliding) list.AddSorted(k);
    for (int i = 0; i < 100; ++i) list.Add("filler" + std::to_string(i));
    for (const auto& k : colliding) {
        const int at = list.IndexOf(k);
        ASSERT_GE(at, 0) << k;
        EXPECT_EQ(list.GetItems(at)->Key, k);
    }
}

// The victims sit at the start, middle and end of the sorted list; a missing key gives -1 and
// leaves Count unchanged.
TEST(TmwHashStrings, RemoveTakesExactlyThatItem) {
    for (const char* victim : {"a", "m", "z"}) {
        SCOPED_TRACE(victim);
        TmwHashStrings list;
        for (const char* k : {"a", "b", "m", "q", "z"}) list.Add(k);
        list.QuickSort();
        EXPECT_EQ(list.Remove("nothing"), -1);
        EXPECT_EQ(list.Count(), 5);
        EXPECT_GE(list.Remove(victim), 0);
        EXPECT_EQ(list.Count(), 4);
        EXPECT_EQ(list.IndexOf(victim), -1);
        for (const char* k : {"a", "b", "m", "q", "z"})
            if (std::string(k) != victim) {
                EXPECT_GE(list.IndexOf(k), 0);
            }
    }
}

TEST(TmwHashStrings, SortOfAdversarialOrdersStaysWithinItsStack) {
    // Sorted, reversed and all-equal inputs of 200,000 items: an unbounded stack or a
    // recursion would fail here.
    for (int pattern = 0; pattern < 3; ++pattern) {
        TmwHashStrings list;
        list.setCaseSensitive(true);
        for (int i = 0; i < 200000; ++i) {
            auto item = std::make_unique<TmwHashStringItem>();
            // The three patterns give ascending, descending and all-equal hashes; keys stay empty
            // because only HashValue is set.
            item->HashValue = pattern == 0   ? static_cast<std::uint32_t>(i)
                              : pattern == 1 ? static_cast<std::uint32_t>(200000 - i)
                                             : 42u;
            list.Add(std::move(item));
        }
        list.QuickSort();
        for (int i = 1; i < list.Count(); ++i) ASSERT_LE(list.GetItems(i - 1)->HashValue, list.GetItems(i)->HashValue);
    }
}

// With an identifier table of A to Z and a to z, IndexOf(p, end) reads the identifier at p and on
// a hit moves p past it, 6 bytes for "SELECT". On a miss at "from", q stays where it was.
TEST(TmwHashStrings, IdentifierLookupAdvancesThePointer) {
    TBooleanChars ident{};
    for (int c = 'a'; c <= 'z'; ++c)
        ident[static_cast<std::size_t>(c)] = ident[static_cast<std::size_t>(c - 32)] = true;
    TmwHashStrings list;
    list.setIdentifiers(&ident);
    list.Add("select");
    const std::string text = "SELECT * from";
    const char* p = text.data();
    EXPECT_GE(list.IndexOf(p, text.data() + text.size()), 0);
    EXPECT_EQ(p, text.data() + 6);
    const char* q = text.data() + 9;
    EXPECT_EQ(list.IndexOf(q, text.data() + text.size()), -1);
    EXPECT_EQ(q, text.data() + 9);
}

// Clear releases storage as well as items: Capacity, at least 50 after fifty Adds, falls to 0.
TEST(TmwHashStrings, ClearEmptiesTheList) {
    TmwHashStrings list;
    for (int i = 0; i < 50; ++i) list.Add(std::to_string(i));
    EXPECT_GE(list.Capacity(), 50);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

}  // namespace
}  // namespace quillon
