// Registers the family's kinds when it is loaded as a module.
#include "reader/source_module.h"
#include "sources/journal/event_log_source.h"
#include "util/source_kind_ids.h"

QUILLON_SOURCE_MODULE(journal) {
    quillon::RegisterSource(quillon::dsEventLog, quillon::MakeEventLogSource);
}
