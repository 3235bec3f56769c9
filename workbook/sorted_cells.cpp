/*
 * Stores each cell as a fixed record whose text sits in one shared buffer, then sorts the records
 * by row, column and arrival order and hands on only the last record at each position. Emit's text
 * views point into that buffer.
 */
#include "workbook/sorted_cells.h"

#include <algorithm>

namespace quillon {

bool TSortedCells::OnCell(const TCell& cell) {
    // The check counts the records with this new one plus all text bytes, so the first cell over
    // the limit is refused.
    if ((FCells.size() + 1) * sizeof(TStored) + FText.size() + cell.Text.size() > kMemoryLimit) {
        FFull = true;
        return false;
    }
    FCells.push_back(TStored{cell.Row, cell.Column, FCells.size(), cell.Kind, cell.Style, cell.Number, FText.size(),
                             cell.Text.size()});
    FText.append(cell.Text);
    return true;
}

void TSortedCells::Emit(TCellSink& sink) {
    // std::sort is not stable, so the arrival Sequence keeps the later of two cells at one
    // position last.
    std::sort(FCells.begin(), FCells.end(), [](const TStored& a, const TStored& b) {
        if (a.Row != b.Row) return a.Row < b.Row;
        if (a.Column != b.Column) return a.Column < b.Column;
        return a.Sequence < b.Sequence;
    });
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        const TStored& s = FCells[i];
        // Of the cells at one position the last one read stands.
        if (i + 1 < FCells.size() && FCells[i + 1].Row == s.Row && FCells[i + 1].Column == s.Column) continue;
        TCell cell;
        cell.Row = s.Row;
        cell.Column = s.Column;
        cell.Kind = s.Kind;
        cell.Style = s.Style;
        cell.Number = s.Number;
        // Offsets are stored instead of views because FText reallocates as it grows.
        cell.Text = std::string_view(FText).substr(s.TextStart, s.TextLength);
        if (!sink.OnCell(cell)) return;
    }
}

}  // namespace quillon
