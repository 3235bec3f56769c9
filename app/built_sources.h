// The source kinds this program is built with.
#pragma once

namespace quillon {

// Registers the factory of every built kind with the reader; harmless when repeated.
void RegisterBuiltSources();

}  // namespace quillon
