// Registers the family's kinds when it is loaded as a module.
#include "reader/source_module.h"
#include "sources/rss/rss_source.h"
#include "util/source_kind_ids.h"

QUILLON_SOURCE_MODULE(rss) {
    quillon::RegisterSource(quillon::dsRSS, quillon::MakeRssSource);
}
