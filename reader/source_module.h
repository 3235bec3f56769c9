// The entry point of a loadable module of a source family. The program loads the module
// the first time one of its kinds is read and calls its entry; the entry registers the
// module's kinds with RegisterSource, as the program does for the families linked into
// it. A family has one module per <name>_module.cpp (one per client library, where the
// family reads through several).
#pragma once

#include "reader/source.h"

// QUILLON_SOURCE_MODULE(excel) { quillon::RegisterSource(...); ... } defines
// quillon_register_excel, the name the program looks up in quillon-source-excel.so.
#define QUILLON_SOURCE_MODULE(name) extern "C" __attribute__((visibility("default"))) void quillon_register_##name()
