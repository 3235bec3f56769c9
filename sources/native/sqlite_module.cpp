// Registers the SqLite kind when it is loaded as a module (one client library each).
#include "reader/source_module.h"
#include "sources/native/native_sources.h"
#include "util/source_kind_ids.h"

QUILLON_SOURCE_MODULE(sqlite) {
    quillon::RegisterSource(quillon::dsSqLite, quillon::MakeSqliteSource);
}
