// The XML source: every record element inside a table element becomes a record whose
// fields are the element names found inside the table elements.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeXmlSource();

}  // namespace quillon
