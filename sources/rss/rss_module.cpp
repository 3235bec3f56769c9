// Registers the family's kinds when it is loaded as a module.
#include "model/source_kind_ids.h"
#include "reader/source_module.h"
#include "sources/rss/rss_source.h"

QUILLON_SOURCE_MODULE(rss) {
    quillon::RegisterSource(quillon::dsRSS, quillon::MakeRssSource);
}
