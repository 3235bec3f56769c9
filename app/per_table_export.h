// FILE=/out/{table}.csv: every table of the run into a file of its own.
#pragma once

#include <string_view>

#include "app/console.h"
#include "app/export_options.h"

namespace quillon {

// What FILE holds where each table's name goes.
inline constexpr std::string_view kTablePlaceholder = "{table}";

inline bool WritesOneFilePerTable(const TExportSettings& settings) {
    return settings.TargetFileName.find(kTablePlaceholder) != std::string::npos;
}

// A table's name as part of a file name: "/", "\" and control characters become "_",
// and so does a name that is "." or "..", so a name never leaves FILE's folder.
std::string TableFileName(std::string_view table);

// Exports each table (of TABLE's list, or of the source's tables that the mask
// matches) to FILE with {table} replaced, one after the other, each as an export of its
// own (its own count, header, summary line and temporary file). Returns the worst exit
// status; a cancel stops at the table it cut short.
int RunExportPerTable(const TExportSettings& settings, TConsole& console);

}  // namespace quillon
