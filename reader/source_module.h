// The entry point of a source family built as a loadable module. The program loads the
// module the first time one of the family's kinds is read and calls its entry once; the
// entry registers the family's kinds with RegisterSource, as the program does for the
// families linked into it.
#pragma once

#include "reader/source.h"

// QUILLON_SOURCE_MODULE(excel) { quillon::RegisterSource(...); ... } defines
// quillon_register_excel, the name the program looks up in quillon-source-excel.so.
#define QUILLON_SOURCE_MODULE(family) extern "C" __attribute__((visibility("default"))) void quillon_register_##family()
