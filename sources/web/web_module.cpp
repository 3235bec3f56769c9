// Registers the family's kinds when it is loaded as a module.
#include "reader/source_module.h"
#include "sources/web/web_sources.h"
#include "util/source_kind_ids.h"

QUILLON_SOURCE_MODULE(web) {
    using namespace quillon;
    RegisterSource(dsSalesForce, MakeSalesForceSource);
    RegisterSource(dsBrightPearl, MakeBrightPearlSource);
    RegisterSource(dsGoogleSpreadsheet, MakeGoogleSpreadsheetSource);
}
