// Registers the family's kinds when it is loaded as a module.
#include "model/source_kind_ids.h"
#include "reader/source_module.h"
#include "sources/xml/xml_source.h"

QUILLON_SOURCE_MODULE(xml) {
    quillon::RegisterSource(quillon::dsXML, quillon::MakeXmlSource);
}
