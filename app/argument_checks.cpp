// What an item that cannot be used is told, and which settings a kind leaves unread.
#include "app/argument_checks.h"

#include <algorithm>
#include <vector>

#include "app/built_sources.h"
#include "reader/source_kinds.h"

namespace quillon {

namespace {

// Text between double quotes as the argument writes it: a quote inside is doubled.
std::string Quoted(std::string_view text) {
    // Each double quote is written twice, so ab"c becomes "ab""c", the form the argument split
    // reads back as a single quote.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string_view NameOf(std::string_view item) {
    // With no '=', find gives npos and substr keeps the whole item, so a bare word such as help is
    // its own name.
    return item.substr(0, item.find('='));
}

// Edit distance without regard to case, with a swap of two neighbours as one edit.
std::size_t Distance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // A full (n+1) by (m+1) table: row and column zero hold the cost of inserting or deleting
    // every letter so far.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const bool same = AsciiUpper(a[i - 1]) == AsciiUpper(b[j - 1]);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
            // The swap case: ENCODIGN against ENCODING ends in GN against NG, which costs one edit
            // from d[i-2][j-2] instead of two substitutions, so the distance is 1.
            if (i > 1 && j > 1 && AsciiUpper(a[i - 1]) == AsciiUpper(b[j - 2]) &&
                AsciiUpper(a[i - 2]) == AsciiUpper(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// Why words after a blank became items of their own, and how to write what was meant.
std::string QuotingAdvice(const TCommandItem& item) {
    // Only an item that followed a blank can be a piece of a split value; any other item gets no
    // advice.
    if (!item.AfterBlank) return {};
    const TArgumentKey* first = item.Run.empty() ? nullptr : FindArgumentKey(NameOf(item.Run));
    // An empty Run means the run's first item was quoted, so there is nothing to show; a run led
    // by a secret key holds the secret, so the advice quotes no text.
    if (item.Run.empty() || (first != nullptr && first->Secret))
        return "a value with blanks must be quoted: put the whole item in double quotes";
    // For the run Name=two words the advice ends with "Name=two words", the whole run quoted as
    // one item.
    return "a value with blanks must be quoted: " + Quoted(item.Run);
}

std::string ItemWithoutValue(const TCommandItem& item) {
    std::string text = "Error: " + Quoted(item.Text) + " is not a setting: ";
    // Quoting advice comes first, then the word help, then a bare key name, and only then the
    // general form.
    if (std::string advice = QuotingAdvice(item); !advice.empty()) return text + advice;
    if (EqualsIgnoringCase(item.Text, "help")) return text + "the help is \"quillon help\"";
    if (const TArgumentKey* key = FindArgumentKey(item.Text); key != nullptr)
        return text + "give it a value, " + std::string(key->Name) + "=...";
    return text + "items are KEY=value (quillon help lists the keys)";
}

std::string UnknownKey(const TCommandItem& item, std::string_view name) {
    const TArgumentKey* first = item.Run.empty() ? nullptr : FindArgumentKey(NameOf(item.Run));
    // When the run is led by a secret key this item is part of the secret, so neither the item nor
    // the run is quoted.
    const bool secretRun = item.AfterBlank && first != nullptr && first->Secret;
    std::string text = "Error: Unknown setting " + Quoted(name);
    if (!secretRun) text += " in " + Quoted(item.Text);
    // Quoting advice wins over a spelling suggestion, since a piece of a split value is seldom a
    // misspelt key.
    if (std::string advice = QuotingAdvice(item); !advice.empty()) return text + ": " + advice;
    if (const std::string_view close = ClosestArgumentKey(name); !close.empty())
        return text + ": did you mean " + std::string(close) + "?";
    return text + ": quillon help lists the settings";
}

}  // namespace

const TArgumentKey* FindArgumentKey(std::string_view name) {
    for (const TArgumentKey& key : ArgumentKeys())
        if (EqualsIgnoringCase(key.Name, name)) return &key;
    return nullptr;
}

std::string_view ClosestArgumentKey(std::string_view name) {
    std::string_view best;
    std::size_t bestDistance = 0;
    for (const TArgumentKey& key : ArgumentKeys()) {
        // Two edits cannot bridge a longer difference: no table for a name that long.
        if (name.size() > key.Name.size() + 2 || key.Name.size() > name.size() + 2) continue;
        const std::size_t d = Distance(name, key.Name);
        // Close enough: at most two edits, and fewer than a third of the name's letters.
        if (d > 2 || d * 3 > std::max(name.size(), key.Name.size())) continue;
        // Only a strictly smaller distance replaces best, so on a tie the key earlier in the table
        // is kept.
        if (best.empty() || d < bestDistance) {
            best = key.Name;
            bestDistance = d;
        }
    }
    return best;
}

bool ReadByBuiltKind(const TArgumentKey& key) {
    for (const TSourceKind& kind : SourceKinds())
        if (IsBuiltKind(kind.Kind) && key.ReadBy(kind.Kind)) return true;
    return false;
}

std::string CheckCommandItems(const TCommandItems& items) {
    // The first item of each setting, to compare with later ones.
    std::vector<std::pair<const TArgumentKey*, const TCommandItem*>> seen;
    for (const TCommandItem& item : items.Items()) {
        // An empty item (";;" or a ";" at the end) holds nothing that could be lost.
        if (item.Text.find_first_not_of(" \t\r\n") == std::string::npos && !item.Text.empty())
            return "Error: An item holds only blanks: remove it or give KEY=value";
        // Empty items are dropped before the '=' search, so they are never reported as an item
        // without a value.
        if (item.Text.empty()) continue;
        const std::size_t eq = item.Text.find('=');
        if (eq == std::string::npos) return ItemWithoutValue(item);
        const std::string_view name = std::string_view(item.Text).substr(0, eq);
        const TArgumentKey* key = FindArgumentKey(name);
        if (key == nullptr) return UnknownKey(item, name);
        if (!ReadByBuiltKind(*key))
            return "Error: " + std::string(key->Name) +
                   " is read by none of the kinds built into this program: remove it";
        const std::string_view value = std::string_view(item.Text).substr(eq + 1);
        for (const auto& [earlierKey, earlier] : seen) {
            // Keys whose Apply members compare equal are one setting, so two different names for
            // it are caught as well as a repeated name.
            if (earlierKey->Apply != key->Apply) continue;
            const std::string_view earlierValue = std::string_view(earlier->Text).substr(earlier->Text.find('=') + 1);
            // An equal value is a harmless repeat: break leaves the search and the item is still
            // recorded in seen. Values are compared with case.
            if (earlierValue == value) break;
            std::string text = "Error: ";
            text += EqualsIgnoringCase(earlierKey->Name, key->Name)
                        ? std::string(key->Name) + " is given twice with different values"
                        : std::string(earlierKey->Name) + " and " + std::string(key->Name) +
                              " name one setting and are given different values";
            // When the later key is secret the values are left out of the message.
            if (!key->Secret) text += ": " + Quoted(earlier->Text) + " and " + Quoted(item.Text);
            return text + "; give it once";
        }
        // Every item is recorded, repeats with equal values too, so each later item is compared
        // with all of them.
        seen.emplace_back(key, &item);
    }
    return {};
}

std::vector<std::string> SettingsTheKindIgnores(const TCommandItems& items, TDataSourceType kind) {
    std::vector<std::string> warnings;
    std::vector<const TArgumentKey*> warned;
    for (const TCommandItem& item : items.Items()) {
        const std::size_t eq = item.Text.find('=');
        // Items without '=' are skipped, and so is KEY= with nothing after it: it draws no
        // warning.
        if (eq == std::string::npos || eq + 1 == item.Text.size()) continue;
        const TArgumentKey* key = FindArgumentKey(std::string_view(item.Text).substr(0, eq));
        // Unknown keys are skipped here.
        if (key == nullptr || key->ReadBy(kind)) continue;
        // One warning per key row, however often that key is given.
        if (std::find(warned.begin(), warned.end(), key) != warned.end()) continue;
        warned.push_back(key);
        std::string readers;
        for (const TSourceKind& other : SourceKinds()) {
            // readers collects, comma-separated, the name of each built kind that reads the key.
            if (!IsBuiltKind(other.Kind) || !key->ReadBy(other.Kind)) continue;
            if (!readers.empty()) readers += ", ";
            readers += other.Name;
        }
        warnings.push_back(std::string(key->Name) + " is not read by KIND " + std::string(SourceKind(kind).Name) +
                           " and has no effect; it is read by " + readers);
    }
    return warnings;
}

}  // namespace quillon
