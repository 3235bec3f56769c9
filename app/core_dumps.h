// Keeps secrets out of core dumps: a dump of the process holds the password in the clear.
#pragma once

namespace quillon {

// Makes the process non-dumpable and sets its core file limit to 0 (a core pattern that
// pipes to a handler ignores the limit, so both are needed). Called once a password or
// another secret is in memory; it stays so until the process ends.
void DisableCoreDumps();

}  // namespace quillon
