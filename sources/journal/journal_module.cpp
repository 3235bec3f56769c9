// Registers the family's kinds when it is loaded as a module.
#include "model/source_kind_ids.h"
#include "reader/source_module.h"
#include "sources/journal/event_log_source.h"

QUILLON_SOURCE_MODULE(journal) {
    quillon::RegisterSource(quillon::dsEventLog, quillon::MakeEventLogSource);
}
