// Streams of a compound file (the container of .xls workbooks), read through libgsf.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Reads the stream named one of `names` (compared without case) from the compound file
// held in `file`. Returns false, with the names of the streams there are in `found`,
// when there is none; throws TBiffError for a damaged container.
bool ReadCompoundStream(std::string_view file, const std::vector<std::string>& names, std::string& stream,
                        std::vector<std::string>& found);

}  // namespace quillon
