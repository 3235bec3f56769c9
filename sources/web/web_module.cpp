// Registers the family's kinds when it is loaded as a module.
#include "model/source_kind_ids.h"
#include "reader/source_module.h"
#include "sources/web/web_sources.h"

QUILLON_SOURCE_MODULE(web) {
    using namespace quillon;
    RegisterSource(dsSalesForce, MakeSalesForceSource);
    RegisterSource(dsBrightPearl, MakeBrightPearlSource);
    RegisterSource(dsGoogleSpreadsheet, MakeGoogleSpreadsheetSource);
}
