// The program's argument: its split into items and the lookup of "key=value" items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ascii_text.h"

namespace quillon {

// One item of the argument, with what the split knows about where it came from.
struct TCommandItem {
    std::string Text;
    // The item came after a blank rather than after ";" or the start: in the one-argument
    // form a value with blanks arrives as several items, and the words after the first
    // are this.
    bool AfterBlank = false;
    // For an item AfterBlank: the argument's text from the start of the first item of the
    // run up to the next ";" (trailing blanks removed), i.e. what was probably meant as
    // one item; empty when that first item was quoted.
    std::string Run;
};

// Splits the argument into items. ";" separates items, and so does any blank or control
// character: an unquoted item runs up to the next ";" or character with a code of 32 or
// below. An item that starts with a double quote runs to its closing quote (a doubled
// quote inside stands for one quote, a missing closing quote runs to the end), so a value
// with blanks or ";" can be given whole: "DSN=DRIVER={SQLite3};Database=/data/x.db".
// Blanks and control characters around items are skipped; a ";" at the very end adds an
// empty item.
std::vector<TCommandItem> SplitCommandArgument(std::string_view argument);
// The texts of SplitCommandArgument's items.
std::vector<std::string> SplitCommandItems(std::string_view argument);

// The items of the argument, looked up by key. A key matches the text before an item's
// first "=" without regard to case; the first matching item wins.
class TCommandItems {
public:
    TCommandItems() = default;
    explicit TCommandItems(std::vector<TCommandItem> items) : FItems(std::move(items)) {}
    explicit TCommandItems(const std::vector<std::string>& items);

    // The value of the first item named key, or nothing when there is none.
    std::optional<std::string_view> Find(std::string_view key) const;
    // The value of the first item named key; empty when absent.
    std::string Value(std::string_view key) const;

    const std::vector<TCommandItem>& Items() const { return FItems; }

private:
    std::vector<TCommandItem> FItems;
};

}  // namespace quillon
