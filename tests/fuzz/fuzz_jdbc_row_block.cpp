// Fuzzes the unpacking of the JDBC bridge's blocks of rows. Input: one byte for the
// column count (low 4 bits, plus one) and one for the binary columns (a bit each), then
// the block as UTF-16 units, little-endian.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sources/jdbc/jdbc_row_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t columns = (data[0] & 0x0F) + 1u;
    std::vector<bool> binary(columns);
    for (std::size_t i = 0; i < columns; ++i) binary[i] = i < 8 && ((data[1] >> i) & 1) != 0;
    std::u16string block;
    for (std::size_t i = 2; i + 1 < size; i += 2) block.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    std::vector<quillon::TJdbcValue> values(columns);
    std::size_t pos = 0;
    while (pos < block.size()) {
        const std::size_t before = pos;
        if (!quillon::UnpackJdbcRow(block, pos, values, binary)) break;
        // Every row moves forward and stays inside the block; a value holds at most
        // three UTF-8 bytes per unit.
        if (pos <= before || pos > block.size()) std::abort();
        for (std::size_t i = 0; i < columns; ++i) {
            if (values[i].Null && !values[i].Text.empty()) std::abort();
            if (values[i].Text.size() > 3 * (pos - before)) std::abort();
        }
    }
    return 0;
}
