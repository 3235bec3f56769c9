// Registers the family's kinds when it is loaded as a module.
#include "reader/source_module.h"
#include "sources/native/native_sources.h"

QUILLON_SOURCE_MODULE(native) {
    using namespace quillon;
    RegisterSource(dsPostgreSQL, MakePostgresSource);
    RegisterSource(dsMySql, MakeMySqlSource);
    RegisterSource(dsSqLite, MakeSqliteSource);
    RegisterSource(dsInterbase, MakeFirebirdSource);
    RegisterSource(dsSqlServerCE, MakeSqlServerCeSource);
}
