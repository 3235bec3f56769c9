/*
 * Keeps cell texts in nested vectors that grow only as far as the highest row and column written;
 * AddValue takes 1-based positions and GetValue 0-based ones. Clear blanks cells but keeps row
 * sizes, so RowCount scans for the last non-empty row rather than using the vector's size.
 */
#include "sources/excel/sparse_cell_array.h"

namespace quillon {

namespace {
// Returned by reference for every read that falls outside the grid.
const std::string kEmpty;
}

void TSparseCellArray::AddValue(int Row, int Col, const std::string& Value) {
    if (Row < 1 || Col < 1) return;
    const auto r = static_cast<std::size_t>(Row), c = static_cast<std::size_t>(Col);
    if (FData.size() < r) FData.resize(r);
    std::vector<std::string>& row = FData[r - 1];
    if (row.size() < c) row.resize(c);
    row[c - 1] = Value;
    if (Col > FColCount) FColCount = Col;
}

const std::string& TSparseCellArray::GetValue(int Row, int Col) const {
    if (Row < 0 || Col < 0 || static_cast<std::size_t>(Row) >= FData.size()) return kEmpty;
    const std::vector<std::string>& row = FData[static_cast<std::size_t>(Row)];
    return static_cast<std::size_t>(Col) < row.size() ? row[static_cast<std::size_t>(Col)] : kEmpty;
}

int TSparseCellArray::RowCount() const {
    for (std::size_t r = FData.size(); r > 0; --r)
        for (const std::string& cell : FData[r - 1])
            if (!cell.empty()) return static_cast<int>(r);
    return 0;
}

void TSparseCellArray::Clear() {
    for (std::vector<std::string>& row : FData)
        for (std::string& cell : row) cell.clear();
    FColCount = 0;
}

}  // namespace quillon
