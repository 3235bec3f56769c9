// A workbook opened for reading: its sheets in order, its defined names, and the cells of
// one sheet streamed row by row to a sink, never a whole sheet in memory. The first bytes
// of the file say its format (.xlsx/.xlsm zip package or .xls compound file), not its name.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/number_format.h"

namespace quillon {

// A workbook that cannot be opened or read: the message names the file, the part or
// cell when there is one, and the reason.
class TWorkbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The spreadsheet's limits.
inline constexpr std::uint32_t kMaxSheetRows = 1048576;
inline constexpr std::uint32_t kMaxSheetColumns = 16384;
// The longest text one cell may hold, in bytes of UTF-8: far above the 32,767 characters
// spreadsheet applications allow, low enough that a hostile file cannot exhaust memory
// through one cell. A longer text is an error naming the cell.
inline constexpr std::size_t kMaxCellText = std::size_t{4} << 20;

enum class TCellKind : std::uint8_t { Number, Text, Boolean, Error, IsoDate };

// One cell as the sink sees it; Text points into the reader's buffers and lives until
// the sink returns.
struct TCell {
    std::uint32_t Row = 0;     // from 1
    std::uint32_t Column = 0;  // from 1
    TCellKind Kind = TCellKind::Number;
    std::uint32_t Style = 0;
    double Number = 0;
    std::string_view Text;
};

class TCellSink {
public:
    virtual ~TCellSink() = default;
    // false stops the reading of the sheet.
    virtual bool OnCell(const TCell& cell) = 0;
    // Something the reader mended in the sheet (rows out of order), said once per read.
    virtual void OnWarning(const std::string& /*message*/) {}
};

struct TSheetInfo {
    std::string Name;
    bool Hidden = false;
};

struct TDefinedName {
    std::string Name;
    int LocalSheet = -1;  // 0-based sheet the name is scoped to, -1 for the workbook
    bool Hidden = false;
    std::string Formula;  // what it refers to, as written ("Sheet1!$B$3:$D$10")
};

class TWorkbook {
public:
    virtual ~TWorkbook() = default;
    const std::vector<TSheetInfo>& Sheets() const { return FSheets; }
    const std::vector<TDefinedName>& Names() const { return FNames; }
    TDateSystem DateSystem() const { return FDateSystem; }
    const std::string& FileName() const { return FFileName; }

    // Streams the cells of sheet `index` (0-based) in row order to the sink. Throws
    // TWorkbookError for damaged content.
    virtual void ReadSheet(std::size_t index, TCellSink& sink) = 0;
    // The last row holding a non-blank cell in the columns first..last (0: none) and the
    // widest such column, found faster than ReadSheet where the format allows. A damaged
    // part may give a partial answer; ReadSheet reports the damage.
    struct TExtent {
        std::uint32_t LastRow = 0;
        std::uint32_t MaxColumn = 0;
    };
    virtual TExtent ScanExtent(std::size_t index, std::uint32_t first, std::uint32_t last);
    // Appends what the spreadsheet shows for the cell.
    virtual void DisplayText(const TCell& cell, std::string& out) const = 0;
    // A cell that shows nothing (an empty text).
    static bool IsBlank(const TCell& cell) {
        return (cell.Kind == TCellKind::Text || cell.Kind == TCellKind::IsoDate) && cell.Text.empty();
    }

protected:
    std::vector<TSheetInfo> FSheets;
    std::vector<TDefinedName> FNames;
    TDateSystem FDateSystem = TDateSystem::Excel1900;
    std::string FFileName;
};

// Opens the workbook file; throws TWorkbookError "<file>: <reason>" for a file that is
// missing, of another format (.xlsb, .ods, encrypted, not a workbook) or damaged.
std::unique_ptr<TWorkbook> OpenWorkbook(const std::string& path);

// Opens an .xlsx package held in memory (the bytes must outlive the workbook); name is
// used in messages.
std::unique_ptr<TWorkbook> OpenXlsxFromMemory(std::string_view bytes, const std::string& name);

}  // namespace quillon
