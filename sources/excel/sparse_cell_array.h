// A grid of cell texts that grows on demand; cells never written read as empty.
#pragma once

#include <string>
#include <vector>

namespace quillon {

class TSparseCellArray {
public:
    // Row and Col count from 1.
    void AddValue(int Row, int Col, const std::string& Value);
    // Row and Col count from 0: GetValue(r - 1, c - 1) reads what AddValue(r, c) stored.
    const std::string& GetValue(int Row, int Col) const;
    // Rows up to and including the last row that holds a non-empty cell.
    int RowCount() const;
    int ColCount() const { return FColCount; }
    // Empties every cell, keeping the memory for the next use.
    void Clear();

private:
    int FColCount = 0;
    std::vector<std::vector<std::string>> FData;
};

}  // namespace quillon
