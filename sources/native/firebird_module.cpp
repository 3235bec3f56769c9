// Registers the Interbase (Firebird) kind when it is loaded as a module (one client library each).
#include "reader/source_module.h"
#include "sources/native/native_sources.h"
#include "util/source_kind_ids.h"

QUILLON_SOURCE_MODULE(firebird) {
    quillon::RegisterSource(quillon::dsInterbase, quillon::MakeFirebirdSource);
}
