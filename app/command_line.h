// The program's single argument: its split into items and the lookup of "key=value" items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ascii_text.h"

namespace quillon {

// Splits the argument into items. ";" separates items, and so does any blank or control
// character: an unquoted item runs up to the next ";" or character with a code of 32 or
// below. An item that starts with a double quote runs to its closing quote (a doubled
// quote inside stands for one quote, a missing closing quote runs to the end), so a value
// with blanks or ";" can be given whole: "DSN=DRIVER={SQLite3};Database=/data/x.db".
// Blanks and control characters around items are skipped; a ";" at the very end adds an
// empty item.
std::vector<std::string> SplitCommandItems(std::string_view argument);

// The items of the argument, looked up by key. A key matches the text before an item's
// first "=" without regard to case; the first matching item wins; items without "=" and
// items with unknown names are simply never asked for.
class TCommandItems {
public:
    TCommandItems() = default;
    explicit TCommandItems(std::vector<std::string> items) : FItems(std::move(items)) {}

    // The value of the first item named key, or nothing when there is none.
    std::optional<std::string_view> Find(std::string_view key) const;
    // The value of the first item named key; empty when absent.
    std::string Value(std::string_view key) const;

    const std::vector<std::string>& Items() const { return FItems; }

private:
    std::vector<std::string> FItems;
};

}  // namespace quillon
