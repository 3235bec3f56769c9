// Turning core dumps off while a secret is held.
#include "app/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace quillon {

void DisableCoreDumps() {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

}  // namespace quillon
