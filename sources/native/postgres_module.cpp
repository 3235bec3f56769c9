// Registers the PostgreSQL kind when it is loaded as a module (one client library each).
#include "reader/source_module.h"
#include "sources/native/native_sources.h"
#include "util/source_kind_ids.h"

QUILLON_SOURCE_MODULE(postgres) {
    quillon::RegisterSource(quillon::dsPostgreSQL, quillon::MakePostgresSource);
}
