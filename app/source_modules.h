// Loading the source families built as modules (quillon-source-<name>.so) on first use.
#pragma once

#include <string>

#include "reader/source.h"

namespace quillon {

// The factory registered for a kind of a loadable family. Its first call loads the
// kind's module (`name`: quillon-source-<name>.so), from quillon-modules/ beside the program or from the installed
// module directory, and lets it register its kinds; it then makes the module's source. When the module cannot be loaded
// it makes a stand-in that reads nothing and logs one "E" line: "The Excel source could not be loaded: <module>:
// <reason>".
TSourceFactory ModuleSourceFactory(TDataSourceType kind, const char* name);

// Loads the module `name` (once) and returns why it cannot be used, or empty when it
// can: its client libraries were found.
std::string ModuleLoadError(const std::string& name);

}  // namespace quillon
