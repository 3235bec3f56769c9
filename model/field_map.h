// The fields of a source as the host defines them (text sources) or as the reader finds them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/name_tools.h"

namespace quillon {

struct TFieldMap {
    std::string FieldName;
    std::int32_t StartPos = 0;
    std::int32_t EndPos = 0;
    std::string Value;
    bool Visible = false;
};

using TFieldMaps = std::vector<TFieldMap>;

// The name for the field that will have the 0-based Index: when one of the first Index
// entries of Maps has the same name (exact case), Name numbered by NumberedFieldName.
// One check only: the new name is not tested again.
inline std::string UniqueFieldName(const TFieldMaps& Maps, int Index, const std::string& Name) {
    if (Name.empty() || Index <= 0) return Name;
    const std::size_t limit = std::min(static_cast<std::size_t>(Index), Maps.size());
    const auto earlier = Maps.begin() + static_cast<std::ptrdiff_t>(limit);
    if (std::none_of(Maps.begin(), earlier, [&](const TFieldMap& map) { return map.FieldName == Name; })) return Name;
    return NumberedFieldName(Name, Index);
}

}  // namespace quillon
