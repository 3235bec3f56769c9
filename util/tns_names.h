// Reducing an Oracle names file (tnsnames.ora) to its list of aliases.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// The aliases of a names file, each followed by "=" ("A=B=" for entries A and B):
// blanks and line ends are dropped, comments from "#" to the end of their line are
// dropped, and every balanced group of parentheses is removed.
std::string CompactTnsNames(std::string_view Text);

}  // namespace quillon
