// Checks that every item of the argument means something: nothing typed is ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/export_options.h"

namespace quillon {

// The row of a key by its name, without regard to case; null for an unknown name.
const TArgumentKey* FindArgumentKey(std::string_view name);

// The known key closest to a misspelt name ("ENCODEING": "ENCODING"), or empty when none
// is close enough to be what was meant.
std::string_view ClosestArgumentKey(std::string_view name);

// Whether any kind built into this program reads the key.
bool ReadByBuiltKind(const TArgumentKey& key);

// The first item that cannot be used, as the whole error message ("Error: ..."), or empty:
// an item without "=", a name that is no key, a key no built kind reads, one setting
// given twice with different values. Messages quote the item (never a secret's value)
// and say what to do.
std::string CheckCommandItems(const TCommandItems& items);

// One warning for each item with a value that a built kind reads but `kind` does not.
std::vector<std::string> SettingsTheKindIgnores(const TCommandItems& items, TDataSourceType kind);

}  // namespace quillon
