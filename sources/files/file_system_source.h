// The file-system source: one record per file found, with its folder, name, size,
// time, attributes and, when asked, its content.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeFileSystemSource();

}  // namespace quillon
