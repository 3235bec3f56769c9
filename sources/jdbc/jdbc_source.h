// The JDBC source: a table or a statement read through our bridge class in the
// process's Java VM.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeJdbcSource();

}  // namespace quillon
