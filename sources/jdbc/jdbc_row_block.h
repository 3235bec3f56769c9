// Rows handed over from the bridge class in blocks: one JNI call per block instead of
// several per value. Per value, two UTF-16 units give its length (high and low 16 bits;
// 0xFFFF 0xFFFF for null), then its units follow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// One value of a row: its text in UTF-8 (for a binary column, the bytes) and whether it
// was null.
struct TJdbcValue {
    std::string Text;
    bool Null = true;
};

// Unpacks the row at `pos` into `values` (one per column, already sized) and moves `pos`
// past it. Columns flagged in `binary` take one byte per unit, the others UTF-8. False
// when the block ends inside the row or a length does not fit: the block is malformed.
bool UnpackJdbcRow(std::u16string_view block, std::size_t& pos, std::vector<TJdbcValue>& values,
                   const std::vector<bool>& binary);

}  // namespace quillon
