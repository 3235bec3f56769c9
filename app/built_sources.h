// The source kinds this program is built with.
#pragma once

#include <string>
#include <vector>

#include "model/source_kind.h"

namespace quillon {

// Registers the factory of every built kind with the reader; harmless when repeated.
void RegisterBuiltSources();

// Whether this program is built with a source for the kind (a loadable family's kind
// counts even when its module cannot be loaded here). dsNone is not a kind to choose.
bool IsBuiltKind(TDataSourceType kind);

// One line per loadable family of this build: its kinds and whether its module and the
// client libraries it needs load here ("native postgres (PostgreSQL): found").
std::vector<std::string> LoadableFamilyReport();

}  // namespace quillon
