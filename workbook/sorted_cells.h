// Cells of a sheet whose file does not keep them in row order (rows that come again or
// go back): collected, then handed on in row and column order with the later of two
// cells at one position winning, as spreadsheet applications read such sheets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workbook/workbook.h"

namespace quillon {

class TSortedCells final : public TCellSink {
public:
    // Stores the cell; false (and Full()) once the cells take more than memoryLimit bytes.
    bool OnCell(const TCell& cell) override;
    bool Full() const { return FFull; }
    // Sorts the cells and hands them to the sink in order; stops when the sink does.
    void Emit(TCellSink& sink);

    static constexpr std::size_t kMemoryLimit = std::size_t{1} << 30;

private:
    struct TStored {
        std::uint32_t Row, Column;
        std::uint64_t Sequence;
        TCellKind Kind;
        std::uint32_t Style;
        double Number;
        std::size_t TextStart, TextLength;
    };
    std::vector<TStored> FCells;
    std::string FText;
    bool FFull = false;
};

}  // namespace quillon
