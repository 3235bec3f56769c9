// Reducing an Oracle names file (tnsnames.ora) to its list of aliases.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// The aliases of a names file, each followed by "=" ("A=B=" for entries A and B):
// blanks and line ends are dropped, comments from "#" to the end of their line are
// dropped, and every balanced group of parentheses is removed.
std::string CompactTnsNames(std::string_view Text);

// The Oracle client's home: $ORACLE_HOME, empty when it is not set.
std::string OracleHomePath();

// CompactTnsNames of the client's names file: $TNS_ADMIN/tnsnames.ora when TNS_ADMIN is
// set, else the first of network/admin, net8/admin, net80/admin and net81/admin under
// the home that holds a tnsnames.ora. Empty when there is none; a file that exists but
// cannot be read (or is larger than any names file, 64 MiB) raises std::runtime_error
// naming it.
std::string ListOracleAliases();

}  // namespace quillon
