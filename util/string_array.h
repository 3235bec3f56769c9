// A list of texts, as the splitting and lookup routines return them.
#pragma once

#include <string>
#include <vector>

namespace quillon {

using StringArray = std::vector<std::string>;

}  // namespace quillon
