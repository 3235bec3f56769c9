// Values too long for an argument, read from a file: SELECT=@query.sql, TABLE=@list.txt.
#pragma once

#include <string>

#include "app/export_options.h"

namespace quillon {

// Replaces a SELECT or TABLE (Tables) value that starts with "@" by what the file after
// the "@" holds: the statement, trailing blanks and one final ";" removed; or the tables,
// one per line (blank lines and lines starting with "#" skipped). Returns the whole
// error message when a file cannot be used, else empty.
std::string ReadValueFiles(TExportSettings& settings);

}  // namespace quillon
