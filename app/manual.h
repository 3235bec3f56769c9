// The manual page quillon(1) and the bash completion, made from the key table and the
// table of kinds when the program is built, so neither can list a key or kind the
// program does not have.
#pragma once

#include <ostream>

namespace quillon {

// quillon(1) in man(7) markup.
void WriteManPage(std::ostream& out);

// A bash completion script for quillon's one KEY=value;... argument.
void WriteBashCompletion(std::ostream& out);

}  // namespace quillon
