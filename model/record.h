// One record as the reader delivers it: a text value and a null flag per field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

struct TTrValue {
    std::string FieldName;
    bool ValueIsNull = false;
    std::string StrValue;
    std::int32_t FieldID = 0;
};

using TTrValues = std::vector<TTrValue>;
using TTrValuesA = std::vector<TTrValues>;

}  // namespace quillon
