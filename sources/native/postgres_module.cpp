// Registers the PostgreSQL kind when it is loaded as a module (one client library each).
#include "reader/source_module.h"
#include "sources/native/native_sources.h"

QUILLON_SOURCE_MODULE(postgres) {
    quillon::RegisterSource(quillon::dsPostgreSQL, quillon::MakePostgresSource);
}
