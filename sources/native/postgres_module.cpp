// Registers the PostgreSQL kind when it is loaded as a module (one client library each).
#include "model/source_kind_ids.h"
#include "reader/source_module.h"
#include "sources/native/native_sources.h"

QUILLON_SOURCE_MODULE(postgres) {
    quillon::RegisterSource(quillon::dsPostgreSQL, quillon::MakePostgresSource);
}
