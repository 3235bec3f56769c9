// The delimited and fixed-width text source: one record per line that is neither a
// header nor a footer line.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeTextSource();

}  // namespace quillon
