// The Excel source. A table names a sheet, or a sheet, ".", and a named range on it. The
// sheet is streamed: a first pass finds its last non-empty row and widest column (what
// footer lines, the field count and the progress total need), the second delivers each
// row as it ends, so only one row of cell texts is ever held.
#include "sources/excel/excel_source.h"

#include <algorithm>
#include <string>
#include <vector>

#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/excel/excel_settings.h"
#include "util/ascii_text.h"
#include "workbook/cell_range.h"
#include "workbook/workbook.h"

namespace quillon {

namespace {

// What a table name selects in a workbook.
struct TSelection {
    std::size_t Sheet = 0;
    std::string RangeName;  // empty: the whole sheet
    bool HasRange = false;  // RangeName matched a range on the sheet
    TCellRange Range;
};

// A defined name that is one rectangle on `sheet`; hidden and built-in (_xlnm.) names
// are not ranges.
bool RangeOnSheet(const TWorkbook& book, const TDefinedName& name, std::size_t sheet, TCellRange& range) {
    if (name.Hidden || name.Name.rfind("_xlnm.", 0) == 0) return false;
    std::string sheetName;
    return ParseSheetRange(name.Formula, sheetName, range) && sheetName == book.Sheets()[sheet].Name;
}

// The range called rangeName on the sheet; a name scoped to the sheet wins over one of
// the workbook.
bool FindRange(const TWorkbook& book, std::size_t sheet, const std::string& rangeName, TCellRange& found) {
    bool have = false;
    for (const TDefinedName& name : book.Names()) {
        TCellRange range;
        if (!EqualsIgnoringCase(name.Name, rangeName) || !RangeOnSheet(book, name, sheet, range)) continue;
        if (!have || name.LocalSheet == static_cast<int>(sheet)) found = range;
        have = true;
        if (name.LocalSheet == static_cast<int>(sheet)) break;
    }
    return have;
}

// The sheet named exactly table, else the longest sheet name that, followed by ".",
// begins table (so a sheet name holding "." still works with a range).
bool SelectTable(const TWorkbook& book, const std::string& table, TSelection& selection) {
    const std::vector<TSheetInfo>& sheets = book.Sheets();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].Name == table) {
            selection.Sheet = i;
            return true;
        }
    }
    std::size_t best = sheets.size(), bestLength = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string& name = sheets[i].Name;
        if (table.size() > name.size() + 1 && table.compare(0, name.size(), name) == 0 && table[name.size()] == '.' &&
            (best == sheets.size() || name.size() > bestLength)) {
            best = i;
            bestLength = name.size();
        }
    }
    if (best == sheets.size()) return false;
    selection.Sheet = best;
    selection.RangeName = table.substr(bestLength + 1);
    selection.HasRange = FindRange(book, best, selection.RangeName, selection.Range);
    return true;
}

std::string SheetList(const TWorkbook& book) {
    std::string list;
    for (const TSheetInfo& s : book.Sheets()) list += (list.empty() ? "\"" : ", \"") + s.Name + "\"";
    return list.empty() ? "none" : list;
}

// Second pass: cells of the rows first..last and the columns of the fields go straight
// into the record's strings; a row is delivered when a later row begins.
class TRowSink final : public TCellSink {
public:
    TRowSink(TSourceContext& context, const TWorkbook& book, std::uint32_t firstRow, std::uint32_t lastRow,
             std::uint32_t firstColumn, std::size_t fields)
        : FContext(context),
          FBook(book),
          FRecord(context.Record()),
          FRow(firstRow),
          FLastRow(lastRow),
          FFirstColumn(firstColumn),
          FFields(fields) {
        ClearRecord();
    }

    bool OnCell(const TCell& cell) override {
        if (cell.Row < FRow) return true;
        if (!DeliverUpTo(std::min(cell.Row, FLastRow + 1))) return false;
        if (cell.Row > FLastRow) return false;
        if (cell.Column >= FFirstColumn && cell.Column - FFirstColumn < FFields) {
            std::string& value = FRecord[cell.Column - FFirstColumn].StrValue;
            value.clear();
            FBook.DisplayText(cell, value);
        }
        return true;
    }

    void OnWarning(const std::string& message) override { FContext.Log(TLogLevel::Warning, message); }

    // Delivers the rows still owed up to the last one (empty rows give empty values).
    void Finish() {
        if (!FStopped) DeliverUpTo(FLastRow + 1);
    }

private:
    // Delivers every row before `row`; false when the read must stop.
    bool DeliverUpTo(std::uint32_t row) {
        while (FRow < row) {
            if (FStopped) return false;
            FContext.SetPosition(FContext.RecordNo() + 1);
            if (!FContext.Deliver()) {
                FStopped = true;
                return false;
            }
            ClearRecord();
            ++FRow;
        }
        return !FStopped;
    }

    void ClearRecord() {
        for (std::size_t i = 0; i < FFields; ++i) {
            FRecord[i].StrValue.clear();
            FRecord[i].ValueIsNull = false;
        }
    }

    TSourceContext& FContext;
    const TWorkbook& FBook;
    TTrValues& FRecord;
    std::uint32_t FRow, FLastRow, FFirstColumn;
    std::size_t FFields;
    bool FStopped = false;
};

class TExcelSource final : public TSource {
public:
    void Connect(TSourceContext& context) override {
        // The host's field names, kept before a sheet without them widens the list.
        for (const TFieldMap& f : context.SourceFields()) FHostFields.push_back(f.FieldName);
    }
    void ListTables(TSourceContext& context, StringArray& tables) override;
    int CountFields(TSourceContext& context) override;
    void Read(TSourceContext& context) override;

private:
    void DefineFields(TSourceContext& context, std::size_t count, std::uint32_t firstColumn);
    void ReadSelection(TSourceContext& context, TWorkbook& book, const TSelection& selection, const TExcelSettings& s);

    std::vector<std::string> FHostFields;
};

void TExcelSource::ListTables(TSourceContext& context, StringArray& tables) {
    const TExcelSettings settings = ExcelSettingsOf(context.Connection());
    if (settings.SourceFile.empty()) return;
    const std::unique_ptr<TWorkbook> book = OpenWorkbook(settings.Path);
    tables.clear();
    for (const TSheetInfo& sheet : book->Sheets()) tables.push_back(sheet.Name);
    for (std::size_t s = 0; s < book->Sheets().size(); ++s) {
        std::vector<std::string> seen;
        for (const TDefinedName& name : book->Names()) {
            TCellRange range;
            if (!RangeOnSheet(*book, name, s, range)) continue;
            if (std::any_of(seen.begin(), seen.end(),
                            [&](const std::string& n) { return EqualsIgnoringCase(n, name.Name); }))
                continue;
            seen.push_back(name.Name);
            tables.push_back(book->Sheets()[s].Name + "." + name.Name);
        }
    }
}

int TExcelSource::CountFields(TSourceContext& context) {
    std::unique_ptr<TWorkbook> book;
    try {
        const TExcelSettings settings = ExcelSettingsOf(context.Connection());
        book = OpenWorkbook(settings.Path);
        TSelection selection;
        if (!SelectTable(*book, settings.Table, selection)) return 1;
        if (selection.HasRange)
            return static_cast<int>(std::max<std::uint32_t>(1, selection.Range.Right - selection.Range.Left + 1));
        const TWorkbook::TExtent extent = book->ScanExtent(selection.Sheet, 1, kMaxSheetColumns);
        return static_cast<int>(std::max<std::uint32_t>(1, extent.MaxColumn));
    } catch (const TWorkbookError& e) {
        context.LogCannotOpenSource(e.what());
        return 0;
    }
}

void TExcelSource::DefineFields(TSourceContext& context, std::size_t count, std::uint32_t firstColumn) {
    std::vector<TFieldDeclaration> declarations(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = i < FHostFields.size() ? FHostFields[i] : std::string();
        // An unnamed field takes the letter of its column.
        if (name.empty()) name = ColumnLetters(firstColumn + static_cast<std::uint32_t>(i));
        declarations[i] = {std::move(name), "WIDESTRING", 20};
    }
    context.DefineFields(declarations, TFieldNaming{TFieldNames::Unique, false, 0});
}

void TExcelSource::ReadSelection(TSourceContext& context, TWorkbook& book, const TSelection& selection,
                                 const TExcelSettings& s) {
    std::uint32_t top = 1, left = 1, rows = 0;
    std::size_t fields = FHostFields.size();
    if (selection.HasRange) {
        const TCellRange& range = selection.Range;
        top = range.Top;
        left = range.Left;
        fields = range.Right - range.Left + 1;
        rows = range.Bottom - range.Top + 1;
        if (range.WholeColumns) {
            // A whole-column range ends at the last row holding a cell in its columns.
            rows = book.ScanExtent(selection.Sheet, range.Left, range.Right).LastRow;
        }
    } else {
        const TWorkbook::TExtent extent = book.ScanExtent(selection.Sheet, 1, kMaxSheetColumns);
        rows = extent.LastRow;
        if (FHostFields.empty()) fields = extent.MaxColumn;
    }

    DefineFields(context, fields, left);
    context.LogRecordCount(rows);
    // Footer lines count from the real end of the sheet or range; the limit comes after.
    const std::int64_t skipped = static_cast<std::int64_t>(s.HeaderLines) + s.FooterLines;
    std::int64_t deliver = std::max<std::int64_t>(0, static_cast<std::int64_t>(rows) - skipped);
    if (s.RecordLimit >= 0) deliver = std::min<std::int64_t>(deliver, s.RecordLimit);
    context.SetTotal(deliver, true);
    context.SetFirstRecordInFile();
    if (deliver <= 0 || fields == 0) return;

    const std::uint32_t firstRow = top + s.HeaderLines;
    const auto lastRow = static_cast<std::uint32_t>(firstRow + deliver - 1);
    TRowSink sink(context, book, firstRow, lastRow, left, fields);
    book.ReadSheet(selection.Sheet, sink);
    sink.Finish();
}

void TExcelSource::Read(TSourceContext& context) {
    const TExcelSettings s = ExcelSettingsOf(context.Connection());
    context.SetPosition(0);
    context.SetSourceName(s.SourceFile);
    const std::string& table = s.Table;
    try {
        std::unique_ptr<TWorkbook> book = OpenWorkbook(s.Path);
        TSelection selection;
        if (!SelectTable(*book, table, selection)) {
            context.ResetFields();
            context.Log(TLogLevel::Error, "Excel file " + s.SourceFile + ": no sheet \"" + table +
                                              "\" (nor a sheet and a range name); the sheets are " + SheetList(*book));
            return;
        }
        if (!selection.RangeName.empty() && !selection.HasRange)
            context.Log(TLogLevel::Warning, "Excel file " + s.SourceFile + ": sheet \"" +
                                                book->Sheets()[selection.Sheet].Name + "\" has no range \"" +
                                                selection.RangeName + "\"; reading the whole sheet");
        ReadSelection(context, *book, selection, s);
    } catch (const TWorkbookError& e) {
        context.Log(TLogLevel::Error, e.what());
    } catch (const std::bad_alloc&) {
        context.Log(TLogLevel::Error, "Excel file " + s.SourceFile + ": out of memory");
    }
}

}  // namespace

std::unique_ptr<TSource> MakeExcelSource() {
    return std::make_unique<TExcelSource>();
}

}  // namespace quillon
