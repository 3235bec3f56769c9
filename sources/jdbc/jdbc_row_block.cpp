/*
 * Unpacks one row of a bridge block into per-column values and leaves `pos` at the next row, so
 * repeated calls walk a block row by row.
 */
#include "sources/jdbc/jdbc_row_block.h"

#include <cstdint>

#include "util/value_text.h"

namespace quillon {

bool UnpackJdbcRow(std::u16string_view block, std::size_t& pos, std::vector<TJdbcValue>& values,
                   const std::vector<bool>& binary) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        TJdbcValue& value = values[i];
        // Checking `pos > block.size()` first keeps the subtraction from wrapping.
        if (pos > block.size() || block.size() - pos < 2) return false;
        // For example, units 0x0001 and 0x0002 give length 65538.
        const std::uint32_t length = (static_cast<std::uint32_t>(block[pos]) << 16) | block[pos + 1];
        pos += 2;
        value.Text.clear();
        value.Null = length == 0xFFFFFFFFu;
        if (value.Null) continue;
        // Compared with the units left rather than `pos + length`, so a huge length cannot
        // overflow.
        if (length > block.size() - pos) return false;
        const char16_t* units = block.data() + pos;
        pos += length;
        if (i < binary.size() && binary[i]) {
            value.Text.resize(length);
            // Only each unit's low byte is kept.
            for (std::size_t k = 0; k < length; ++k) value.Text[k] = static_cast<char>(units[k] & 0xFF);
        } else {
            AppendUtf16AsUtf8(units, length, value.Text);
        }
    }
    return true;
}

}  // namespace quillon
