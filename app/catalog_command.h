// LIST and TEST: the catalog of a connection on standard output instead of an export.
#pragma once

#include <string>

#include "app/console.h"
#include "app/export_options.h"
#include "util/string_array.h"

namespace quillon {

// Answers the request (LIST=... or TEST=1) and returns the exit status: 0 with the
// entries written (an empty list too), 1 when the answer could not be had (the reason,
// secrets masked, on standard error), 2 when the connection names no usable file.
int RunCatalogCommand(const TExportSettings& settings, TConsole& console);

// The entries as written: one per line, each a line of valid UTF-8 with no control
// character (anything else becomes U+FFFD); replaced counts the entries changed.
std::string CatalogOutput(const StringArray& entries, std::size_t& replaced);

}  // namespace quillon
