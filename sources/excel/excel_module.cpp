// Registers the family's kinds when it is loaded as a module.
#include "model/source_kind_ids.h"
#include "reader/source_module.h"
#include "sources/excel/excel_source.h"

QUILLON_SOURCE_MODULE(excel) {
    quillon::RegisterSource(quillon::dsExcel, quillon::MakeExcelSource);
}
