// Opening a workbook by what its first bytes say it is, and the text escapes of the
// package format.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "util/utf8_tools.h"
#include "workbook/workbook.h"
#include "workbook/workbook_internal.h"

namespace quillon {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of "_xHHHH_" at text[at], or -1.
int EscapedUnit(std::string_view text, std::size_t at) {
    // The escape is exactly seven characters: an underscore, x or X, four hex digits and an
    // underscore. The bounds test comes first, so the indexing after it stays inside text.
    if (at + 7 > text.size() || text[at] != '_' || (text[at + 1] != 'x' && text[at + 1] != 'X') || text[at + 6] != '_')
        return -1;
    int unit = 0;
    // The four digits are read most significant first. "_x00E9_" gives 0xE9 and "_xFFFF_" gives
    // 0xFFFF, so the result always fits one UTF-16 unit.
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int h = HexValue(text[i]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

}  // namespace

void DecodeEscapedText(std::string_view text, std::string& out) {
    // Text with neither "_x" nor "_X" is appended whole. Otherwise decoding starts at the first
    // "_x", or at the first "_X" only when there is no "_x".
    std::size_t at = text.find("_x");
    if (at == std::string_view::npos) at = text.find("_X");
    if (at == std::string_view::npos) {
        out += text;
        return;
    }
    // done marks where the text not yet copied to out begins. Plain runs are copied in one piece
    // when an escape or the end is reached.
    std::size_t done = 0;
    for (std::size_t i = at; i < text.size();) {
        const int unit = EscapedUnit(text, i);
        // No valid escape starts here, so the loop moves one character on and leaves it to be
        // copied verbatim; "_x00G1_" stays as written.
        if (unit < 0) {
            ++i;
            continue;
        }
        out.append(text.substr(done, i - done));
        i += 7;
        char32_t code = static_cast<char32_t>(unit);
        // A high surrogate followed directly by an escaped low surrogate joins into one code
        // point: "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. With no low unit
        // after it, the high unit is passed on alone.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = EscapedUnit(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                i += 7;
            }
        }
        AppendUtf8(out, code);
        done = i;
    }
    out.append(text.substr(done));
}

// Appends the cell's shown text to out. Numbers and texts go through the number format; booleans
// and errors are written as they are.
void AppendCellText(const TCell& cell, const TNumberFormat& format, TDateSystem system, std::string& out) {
    switch (cell.Kind) {
        case TCellKind::Number:
            format.FormatNumber(cell.Number, system, out);
            break;
        case TCellKind::Text:
            format.FormatText(cell.Text, out);
            break;
        case TCellKind::Boolean:
            out += cell.Number != 0 ? "TRUE" : "FALSE";
            break;
        case TCellKind::Error:
            out += cell.Text;
            break;
        // A date held as ISO text is shown through the number format when SerialFromIsoText can
        // turn it into a serial for the date system; otherwise its text is shown unchanged.
        case TCellKind::IsoDate: {
            double serial = 0;
            if (SerialFromIsoText(cell.Text, system, serial))
                format.FormatNumber(serial, system, out);
            else
                out += cell.Text;
            break;
        }
    }
}

// Reads the whole sheet through ReadSheet. Among the non-blank cells in columns first..last, it
// keeps the greatest column and the row of the last such cell delivered.
TWorkbook::TExtent TWorkbook::ScanExtent(std::size_t index, std::uint32_t first, std::uint32_t last) {
    struct TExtentSink final : TCellSink {
        std::uint32_t First, Last;
        TExtent Found;
        bool OnCell(const TCell& cell) override {
            if (cell.Column < First || cell.Column > Last || IsBlank(cell)) return true;
            // Each matching cell overwrites this, so it is the greatest row only when ReadSheet
            // delivers cells in row order.
            Found.LastRow = cell.Row;
            Found.MaxColumn = std::max(Found.MaxColumn, cell.Column);
            return true;
        }
    } sink;
    sink.First = first;
    sink.Last = last;
    ReadSheet(index, sink);
    return sink.Found;
}

// Chooses the reader from at most the first eight bytes. The file is closed again before the
// chosen reader reopens it by path.
std::unique_ptr<TWorkbook> OpenWorkbook(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TWorkbookError(path + ": " + std::strerror(errno));
    char head[8] = {};
    in.read(head, sizeof head);
    // A file shorter than eight bytes leaves got below 8, so the compound test, which needs all
    // eight bytes, cannot match it.
    const std::streamsize got = in.gcount();
    in.close();
    static constexpr char kZip[] = {'P', 'K', '\x03', '\x04'};
    static constexpr char kCompound[] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    if (got >= 4 && std::memcmp(head, kZip, 4) == 0) return OpenXlsxFile(path);
    if (got == 8 && std::memcmp(head, kCompound, 8) == 0) return OpenXlsFile(path);
    // A BIFF2 to BIFF4 worksheet (or a bare BIFF5/8 stream) begins with its BOF record.
    if (got >= 4 && head[0] == '\x09' &&
        (head[1] == '\x00' || head[1] == '\x02' || head[1] == '\x04' || head[1] == '\x08') && head[3] == '\x00' &&
        head[2] >= 4 && head[2] <= 20)
        return OpenXlsFile(path);
    // This is reached only when no signature matched, so an empty file gets its own message.
    if (got == 0) throw TWorkbookError(path + ": the file is empty");
    throw TWorkbookError(path + ": not a workbook (neither an .xlsx/.xlsm package nor an .xls file)");
}

}  // namespace quillon
