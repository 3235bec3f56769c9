// The Socket source: a small TCP server whose clients' lines become records of one
// field, "[Data]", with an optional fixed answer sent back after each line.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeSocketSource();

}  // namespace quillon
