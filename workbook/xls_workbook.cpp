// .xls workbooks read by our own code: BIFF8 (Excel 97 and later) and BIFF5 (Excel 5 and
// 95) from the "Workbook" or "Book" stream of the compound file, and BIFF2 to BIFF4
// worksheets, which are one stream without a container. The workbook globals give the
// sheets (name, visibility, kind), the shared strings, the number formats and the cell
// styles that refer to them, the date system, the code page of 8-bit text and the defined
// names; a sheet's cell records give values that the number-format engine shows as the
// spreadsheet does. Every record is checked against its stream, so a damaged file is an
// error naming the record, never a read beyond a buffer.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "workbook/biff_names.h"
#include "workbook/biff_records.h"
#include "workbook/cell_range.h"
#include "workbook/compound_file.h"
#include "workbook/sorted_cells.h"
#include "workbook/workbook.h"
#include "workbook/workbook_internal.h"

namespace quillon {

namespace {

using biff::Le16;
using biff::Le32;
using biff::TCursor;
using biff::TRecord;
using biff::TRecordReader;

// The order of these values is not used; FVersion only selects between the BIFF2 cell layout, the
// 8-bit strings of BIFF5 and earlier, and the Unicode strings of BIFF8.
enum class TVersion : std::uint8_t { Biff2, Biff3, Biff4, Biff5, Biff8 };

// Record ids.
constexpr std::uint16_t kBof2 = 0x0009, kBof3 = 0x0209, kBof4 = 0x0409, kBof = 0x0809, kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F, kCodePage = 0x0042, kDateMode = 0x0022;
constexpr std::uint16_t kFormat = 0x041E, kFormat2 = 0x001E, kXf = 0x00E0, kXf3 = 0x0243, kXf4 = 0x0443;
constexpr std::uint16_t kBundleSheet = 0x008F;
constexpr std::uint16_t kSst = 0x00FC, kBoundSheet = 0x0085, kName = 0x0018, kExternSheet = 0x0017, kSupBook = 0x01AE;
constexpr std::uint16_t kNumber = 0x0203, kRk = 0x027E, kMulRk = 0x00BD, kLabel = 0x0204, kLabelSst = 0x00FD,
                        kRString = 0x00D6, kBoolErr = 0x0205, kFormula = 0x0006, kFormula3 = 0x0206, kFormula4 = 0x0406,
                        kString = 0x0207;
// BIFF2 cell records, whose cells carry three bytes of attributes instead of a style.
constexpr std::uint16_t kInteger2 = 0x0002, kNumber2 = 0x0003, kLabel2 = 0x0004, kBoolErr2 = 0x0005, kString2 = 0x0007;

// Sheet kinds in BOUNDSHEET; only worksheets hold cells.
constexpr std::uint8_t kWorksheet = 0;

// Any of the four BOF ids counts. WalkCells uses this to raise its nesting depth for an embedded
// substream, whatever its version.
bool IsBof(std::uint16_t id) {
    return id == kBof || id == kBof2 || id == kBof3 || id == kBof4;
}

// The records that give a cell a value (after which a formula's text never comes).
bool IsCellRecord(std::uint16_t id, bool biff2) {
    // In BIFF2 the range 0x0002..0x0006 covers INTEGER, NUMBER, LABEL, BOOLERR and FORMULA. STRING
    // (0x0007) lies outside it, so a STRING record does not flush the pending formula text it is
    // meant to fill.
    if (biff2) return id >= kInteger2 && id <= kFormula;
    return id == kNumber || id == kRk || id == kMulRk || id == kLabel || id == kLabelSst || id == kRString ||
           id == kBoolErr || id == kFormula || id == kFormula3 || id == kFormula4;
}

// Copies the eight bytes at 'at' as they lie. Callers have first passed the record through place
// with a length that covers them: a NUMBER needs 14 bytes for its double at 6..13.
double LeDouble(std::string_view d, std::size_t at) {
    double v = 0;
    std::memcpy(&v, d.data() + at, sizeof v);
    return v;
}

// A cell value packed into 30 bits: an integer or the top of a double, optionally
// divided by 100.
double RkValue(std::uint32_t rk) {
    double v = 0;
    // Bit 1 set: the upper 30 bits are a signed integer, kept signed by the arithmetic shift of
    // the int32. So 0x0E gives 3, and 0x0F (bit 0 also set) gives 0.03.
    if (rk & 0x02) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // Bit 1 clear: the upper 30 bits become the top of a double whose low 32 bits are zero.
        // For example, 0x3FF00000 gives the bits 0x3FF0000000000000, which is 1.0.
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
}

// Maps a BOOLERR or formula error byte to the text the spreadsheet shows. Any code not listed here
// gives "#GETTING_DATA".
const char* ErrorText(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "#GETTING_DATA";
    }
}

// The built-in names, stored as one character code.
const char* BuiltInName(unsigned code) {
    static constexpr const char* kNames[] = {"Consolidate_Area", "Auto_Open",      "Auto_Close",    "Extract",
                                             "Database",         "Criteria",       "Print_Area",    "Print_Titles",
                                             "Recorder",         "Data_Form",      "Auto_Activate", "Auto_Deactivate",
                                             "Sheet_Title",      "_FilterDatabase"};
    // Codes from 14 up, and the 255 that LoadGlobals passes for an empty name, give "Unknown".
    return code < std::size(kNames) ? kNames[code] : "Unknown";
}

// Where a sheet's BOF record lies in FStream, and the kind byte from BOUNDSHEET. WalkCells reads
// cells only when the kind is kWorksheet.
struct TSheetStream {
    std::size_t Offset = 0;
    std::uint8_t Kind = kWorksheet;
};

// Holds the whole BIFF stream. The constructor parses the globals (sheets, strings, formats,
// styles, names) once; each ReadSheet parses the sheet's records again from FStream.
class TXlsWorkbook final : public TWorkbook {
public:
    TXlsWorkbook(const std::string& path, std::string stream, bool container);

    void ReadSheet(std::size_t index, TCellSink& sink) override;
    void DisplayText(const TCell& cell, std::string& out) const override {
        // A style index outside FStyleFormat falls back to format 0, the default TNumberFormat
        // that FFormats holds from the start.
        const std::uint32_t format = cell.Style < FStyleFormat.size() ? FStyleFormat[cell.Style] : 0;
        AppendCellText(cell, FFormats[format], FDateSystem, out);
    }

private:
    // Every error leaves the reader as a TWorkbookError that begins with the file's path.
    [[noreturn]] void Fail(const std::string& what) const { throw TWorkbookError(FFileName + ": " + what); }
    void LoadGlobals();
    void LoadOldStream(const TRecord& bof);
    std::uint32_t LoadOldSettings(std::size_t offset, std::vector<TRecord>* bundles);
    std::uint32_t SetFormats(const std::map<int, std::string>& codes, const std::vector<int>& xfFormats);
    void LoadStrings(const TRecord& record, const std::vector<std::string_view>& continues);
    // Calls emit(cell) for each cell of the sheet in the order of its records; emit
    // returns false to stop.
    template <class F>
    void WalkCells(std::size_t index, F&& emit);

    TVersion FVersion = TVersion::Biff8;
    std::string FStream;
    biff::TTextDecoder FText;
    std::vector<TSheetStream> FSheetStreams;
    std::string FStrings;
    // All shared strings lie back to back in FStrings. String i spans [FStringStarts[i],
    // FStringStarts[i + 1]), so the leading 0 makes the string count size() - 1.
    std::vector<std::uint64_t> FStringStarts{0};
    std::vector<TNumberFormat> FFormats{TNumberFormat()};
    std::vector<std::uint32_t> FStyleFormat;     // style (XF, or format index in BIFF2) -> FFormats
    // Added to each cell's style index, because each BIFF2-4 substream appends its own styles to
    // FStyleFormat. It stays empty for BIFF5/8, whose globals styles start at 0.
    std::vector<std::uint32_t> FSheetStyleBase;  // BIFF2-4: each sheet's first style
    std::string FScratch;
    // Reused list of the CONTINUE payloads that follow an SST, EXTERNSHEET or STRING record.
    std::vector<std::string_view> FContinues;
};

TXlsWorkbook::TXlsWorkbook(const std::string& path, std::string stream, bool container) : FStream(std::move(stream)) {
    FFileName = path;
    TRecordReader reader(FStream, 0);
    TRecord bof;
    try {
        // With no container the stream came straight from the file, so a missing BOF means the
        // file is not a workbook at all. Inside a compound file it means the workbook stream is
        // damaged.
        if (!reader.Next(bof) || !IsBof(bof.Id))
            Fail(container ? "the workbook stream does not begin with a BOF record (the .xls is damaged)"
                           : "not a workbook (neither an .xlsx/.xlsm package nor an .xls file)");
        // Only the BIFF5/8 BOF id leads to LoadGlobals; the BIFF2-4 ids lead to LoadOldStream.
        if (bof.Id == kBof) {
            LoadGlobals();
        } else {
            LoadOldStream(bof);
        }
    } catch (const TBiffError& e) {
        // Record-level errors from the parsers gain the file name here.
        Fail(e.what());
    }
}

// Appends the styles' formats; returns the index of the first style appended.
std::uint32_t TXlsWorkbook::SetFormats(const std::map<int, std::string>& codes, const std::vector<int>& xfFormats) {
    // Builds one TNumberFormat per distinct format id and reuses it for every style naming that
    // id. Ids with no FORMAT record take BuiltInFormatCode. An empty code or "General" maps to 0.
    // Example: with FFormats of size 1 and codes {164:"0.0%", 165:"General"}, xfFormats {164, 164,
    // 165} give the styles 1, 1 and 0.
    const auto base = static_cast<std::uint32_t>(FStyleFormat.size());
    std::map<int, std::uint32_t> byId;
    for (int id : xfFormats) {
        if (const auto it = byId.find(id); it != byId.end()) {
            FStyleFormat.push_back(it->second);
            continue;
        }
        const auto code = codes.find(id);
        const std::string_view text = code != codes.end() ? std::string_view(code->second) : BuiltInFormatCode(id);
        std::uint32_t at = 0;
        if (!text.empty() && text != "General") {
            FFormats.emplace_back(text);
            at = static_cast<std::uint32_t>(FFormats.size() - 1);
        }
        byId[id] = at;
        FStyleFormat.push_back(at);
    }
    return base;
}

void TXlsWorkbook::LoadStrings(const TRecord& record, const std::vector<std::string_view>& continues) {
    TCursor c(record, &continues);
    // The SST begins with two counts; only the second, the number of unique strings, drives the
    // loop.
    c.U32();  // references to the strings in the workbook
    const std::uint32_t unique = c.U32();
    // Every string takes at least three bytes: the count never reserves more than the record holds.
    FStringStarts.reserve(std::min<std::size_t>(unique, c.Left() / 3) + 1);
    // Stops early when the data runs out. A LABELSST that points past the strings actually read is
    // then rejected in WalkCells.
    for (std::uint32_t i = 0; i < unique && c.Left() > 0; ++i) {
        c.UnicodeString(true, FText, FStrings);
        FStringStarts.push_back(FStrings.size());
    }
}

void TXlsWorkbook::LoadGlobals() {
    TRecordReader reader(FStream, 0);
    TRecord r;
    // The constructor has already checked that this first record is a BOF.
    reader.Next(r);
    const std::uint16_t version = r.Data.size() >= 2 ? Le16(r.Data, 0) : 0;
    const std::uint16_t kind = r.Data.size() >= 4 ? Le16(r.Data, 2) : 0x0005;
    // 0x0600 means BIFF8 and 0x0500 means BIFF5. Any other version number counts as BIFF8 when the
    // BOF holds at least 16 bytes, and as BIFF5 otherwise. A BOF under 4 bytes takes kind 0x0005,
    // so it is not read as the lone-worksheet case.
    FVersion = version == 0x0600 || (version != 0x0500 && r.Data.size() >= 16) ? TVersion::Biff8 : TVersion::Biff5;
    const bool biff8 = FVersion == TVersion::Biff8;
    if (kind == 0x0010) {
        // A worksheet stream without workbook globals: one sheet.
        FSheets.push_back(TSheetInfo{"Sheet1", false});
        FSheetStreams.push_back(TSheetStream{0, kWorksheet});
    }

    std::map<int, std::string> codes;
    std::vector<std::pair<int, TRecord>> rawFormats;
    std::vector<int> xfFormats;
    std::vector<TRecord> sheets, names;
    std::vector<bool> internalBooks;
    std::vector<int> xtiSheets;  // EXTERNSHEET entry -> sheet, -1 outside this workbook
    // (SUPBOOK index, sheet) for each EXTERNSHEET entry, with -1 when the entry spans more than
    // one sheet.
    std::vector<std::pair<int, int>> xtis;
    bool ended = false;
    // Records after the globals' EOF belong to the sheets and are read only by WalkCells.
    while (!ended && reader.Next(r)) {
        switch (r.Id) {
            case kEof:
                ended = true;
                break;
            case kFilePass:
                // Fail never returns, so this case does not fall through.
                Fail("the workbook is encrypted (protected by a password)");
            case kCodePage:
                if (r.Data.size() >= 2) FText.SetCodePage(Le16(r.Data, 0));
                break;
            case kDateMode:
                if (r.Data.size() >= 2 && Le16(r.Data, 0) != 0) FDateSystem = TDateSystem::Excel1904;
                break;
            case kFormat:
                if (r.Data.size() >= 2) rawFormats.emplace_back(Le16(r.Data, 0), r);
                break;
            case kXf:
                // The format index sits at offset 2 of each XF record, and the XF records' order
                // gives the style numbers.
                if (r.Data.size() < 4) throw TBiffError(biff::RecordName(r) + ": an XF record shorter than 4 bytes");
                xfFormats.push_back(Le16(r.Data, 2));
                break;
            case kSst: {
                FContinues.clear();
                reader.Continues(FContinues);
                LoadStrings(r, FContinues);
                break;
            }
            case kBoundSheet:
                sheets.push_back(r);
                break;
            case kName:
                names.push_back(r);
                break;
            case kSupBook:
                // internalBooks gets one entry per SUPBOOK, in order. It is true only when the
                // 16-bit word at offset 2 is 0x0401.
                internalBooks.push_back(r.Data.size() >= 4 && Le16(r.Data, 2) == 0x0401);
                break;
            case kExternSheet:
                // Only BIFF8 entries are read, so for BIFF5 xtiSheets stays empty and RangeFormula
                // receives no entries.
                if (biff8) {
                    FContinues.clear();
                    reader.Continues(FContinues);
                    TCursor c(r, &FContinues);
                    const std::uint16_t count = c.U16();
                    for (std::uint16_t i = 0; i < count; ++i) {
                        const int book = c.U16();
                        const int first = static_cast<std::int16_t>(c.U16());
                        const int last = static_cast<std::int16_t>(c.U16());
                        xtis.emplace_back(book, first == last ? first : -1);
                    }
                }
                break;
            default:
                break;
        }
    }
    // Records that run out before EOF mean the globals are cut short.
    if (!ended) Fail("the workbook's global records end without their EOF record (the file is cut?)");

    // Texts are decoded once all is read: the code page may come after them.
    for (const auto& [id, record] : rawFormats) {
        TCursor c(record);
        c.U16();
        std::string code;
        if (biff8)
            c.UnicodeString(true, FText, code);
        else
            c.ByteString(false, FText, code);
        codes[id] = std::move(code);
    }
    // FStyleFormat is still empty here, so the globals' styles start at 0 and no base is kept.
    SetFormats(codes, xfFormats);

    for (const TRecord& s : sheets) {
        TCursor c(s);
        const std::uint32_t offset = c.U32();
        const std::uint8_t state = c.U8();
        const std::uint8_t sheetKind = c.U8();
        TSheetInfo info;
        if (biff8)
            c.UnicodeString(false, FText, info.Name);
        else
            c.ByteString(false, FText, info.Name);
        // The visibility byte is hidden when either of its low two bits is set.
        info.Hidden = (state & 0x03) != 0;
        // The offset counts from the start of FStream, and a sheet starting at or past its end is
        // refused here rather than later.
        if (offset >= FStream.size())
            Fail("sheet \"" + info.Name + "\" begins at offset " + std::to_string(offset) +
                 ", beyond the workbook stream's " + std::to_string(FStream.size()) + " bytes");
        FSheets.push_back(std::move(info));
        FSheetStreams.push_back(TSheetStream{offset, sheetKind});
    }

    // A sheet index from EXTERNSHEET survives only when its SUPBOOK is one marked in
    // internalBooks. An unknown SUPBOOK index also gives -1.
    for (const auto& [book, sheet] : xtis)
        xtiSheets.push_back(book >= 0 && static_cast<std::size_t>(book) < internalBooks.size() &&
                                    internalBooks[static_cast<std::size_t>(book)]
                                ? sheet
                                : -1);
    for (const TRecord& n : names) {
        TCursor c(n);
        // Fixed NAME header: flags, shortcut, name length, formula length, a skipped word, the
        // 1-based sheet index (0 for a workbook-wide name), then four more skipped bytes.
        const std::uint16_t flags = c.U16();
        c.U8();  // keyboard shortcut
        const std::size_t length = c.U8();
        const std::size_t formulaLength = c.U16();
        c.U16();
        const int itab = c.U16();
        c.Skip(4);
        TDefinedName name;
        name.Hidden = (flags & 0x0001) != 0;
        // itab 0 gives LocalSheet -1, so sheet numbers become 0-based.
        name.LocalSheet = itab - 1;
        if (flags & 0x0020) {
            // A built-in name is one character code.
            std::string code;
            if (biff8)
                c.UnicodeChars(length, c.U8(), FText, code);
            else
                code = std::string(c.Bytes(length));
            // The first character is the code: code 6 gives "_xlnm.Print_Area", and an empty code
            // gives 255, which becomes "Unknown".
            name.Name = std::string("_xlnm.") + BuiltInName(code.empty() ? 255u : static_cast<unsigned char>(code[0]));
        } else if (biff8) {
            c.UnicodeChars(length, c.U8(), FText, name.Name);
        } else {
            FText.AppendBytes(c.Bytes(length), name.Name);
        }
        // A formula longer than what remains is not parsed, and the name keeps the default
        // Formula.
        if (formulaLength <= c.Left())
            name.Formula = biff::RangeFormula(c.Bytes(formulaLength), biff8, name.LocalSheet, xtiSheets, FSheets);
        FNames.push_back(std::move(name));
    }
}

// BIFF2 to BIFF4: one worksheet (or chart, or macro sheet) in the stream, or a BIFF4
// workbook whose globals list the sheets that follow them, each with styles of its own.
void TXlsWorkbook::LoadOldStream(const TRecord& bof) {
    // The BOF id alone sets the version, and every BOF id other than those of BIFF2 and BIFF3
    // counts as BIFF4.
    FVersion = bof.Id == kBof2 ? TVersion::Biff2 : bof.Id == kBof3 ? TVersion::Biff3 : TVersion::Biff4;
    // A BOF under 4 bytes counts as a worksheet, kind 0x0010.
    const std::uint16_t kind = bof.Data.size() >= 4 ? Le16(bof.Data, 2) : 0x0010;
    if (kind == 0x0100) {
        std::vector<TRecord> bundles;
        // The globals' styles are appended first and their base is not kept. Each sheet then
        // appends its own: with 3 styles in the globals, a first sheet with 5 gets base 3 and the
        // next sheet base 8.
        LoadOldSettings(0, &bundles);
        for (const TRecord& b : bundles) {
            TCursor c(b);
            const std::uint32_t offset = c.U32();
            const std::uint8_t state = c.U8();
            c.U8();  // the sheet's kind, which its own BOF says too
            TSheetInfo info;
            c.ByteString(false, FText, info.Name);
            info.Hidden = (state & 0x03) != 0;
            if (offset >= FStream.size())
                Fail("sheet \"" + info.Name + "\" begins at offset " + std::to_string(offset) + ", beyond the file's " +
                     std::to_string(FStream.size()) + " bytes");
            FSheets.push_back(std::move(info));
            FSheetStreams.push_back(TSheetStream{offset, kWorksheet});
            // FSheetStyleBase is pushed together with FSheets and FSheetStreams, so one index
            // serves all three.
            FSheetStyleBase.push_back(LoadOldSettings(offset, nullptr));
        }
        return;
    }
    // The sheet takes the file's name, as the spreadsheet shows it.
    std::string name = FFileName.substr(FFileName.rfind('/') + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    FSheets.push_back(TSheetInfo{name, false});
    // Any kind but a worksheet is stored as 2, which WalkCells skips.
    FSheetStreams.push_back(TSheetStream{0, static_cast<std::uint8_t>(kind == 0x0010 ? kWorksheet : 2)});
    FSheetStyleBase.push_back(LoadOldSettings(0, nullptr));
}

// Reads the settings of the BIFF2-4 substream whose BOF is at offset, up to its EOF: code
// page, date system, formats and the styles that use them (appended; the index of the
// first is returned), and the BUNDLESHEET records of a workbook's globals.
std::uint32_t TXlsWorkbook::LoadOldSettings(std::size_t offset, std::vector<TRecord>* bundles) {
    TRecordReader reader(FStream, offset);
    TRecord r;
    // Each sheet's offset is checked to hold a BOF before anything is read from it.
    if (!reader.Next(r) || !IsBof(r.Id))
        Fail("no BOF record at offset " + std::to_string(offset) + " where a sheet begins");
    std::vector<TRecord> formats;
    std::vector<int> xfFormats;
    bool ended = false;
    while (!ended && reader.Next(r)) {
        switch (r.Id) {
            case kEof:
                ended = true;
                break;
            case kFilePass:
                Fail("the workbook is encrypted (protected by a password)");
            case kCodePage:
                if (r.Data.size() >= 2) FText.SetCodePage(Le16(r.Data, 0));
                break;
            case kDateMode:
                if (r.Data.size() >= 2 && Le16(r.Data, 0) != 0) FDateSystem = TDateSystem::Excel1904;
                break;
            case kFormat2:
            case kFormat:
                formats.push_back(r);
                break;
            case kXf3:
            case kXf4:
                // The format index of a BIFF3/4 XF is its byte 1.
                if (r.Data.size() >= 2) xfFormats.push_back(static_cast<unsigned char>(r.Data[1]));
                break;
            case kBundleSheet:
                if (bundles != nullptr) bundles->push_back(r);
                break;
            default:
                break;
        }
    }
    if (!ended) Fail("the worksheet ends without its EOF record (the file is cut?)");
    // Formats are numbered in the order they come.
    std::map<int, std::string> codes;
    for (const TRecord& f : formats) {
        TCursor c(f);
        // The FORMAT id carries a 16-bit word before its string, which is skipped; FORMAT2 has
        // none.
        if (f.Id == kFormat) c.U16();
        std::string code;
        c.ByteString(false, FText, code);
        // The first FORMAT in the substream becomes id 0, the next id 1, and so on, since codes
        // grows by one each time.
        codes[static_cast<int>(codes.size())] = std::move(code);
    }
    if (FVersion == TVersion::Biff2) {
        // BIFF2 cells name their format themselves.
        xfFormats.clear();
        // The 64 identity styles match the six bits (& 0x3F, at most 63) that place takes from a
        // BIFF2 cell's attributes.
        for (int i = 0; i < 64; ++i) xfFormats.push_back(i);
    }
    return SetFormats(codes, xfFormats);
}

template <class F>
void TXlsWorkbook::WalkCells(std::size_t index, F&& emit) {
    // The index has been checked by ReadSheet.
    const TSheetStream& sheet = FSheetStreams[index];
    const std::string where = "sheet \"" + FSheets[index].Name + "\": ";
    if (sheet.Kind != kWorksheet) return;  // charts, macro sheets and modules hold no cells
    try {
        TRecordReader reader(FStream, sheet.Offset);
        TRecord r;
        if (!reader.Next(r) || !IsBof(r.Id))
            throw TBiffError("no BOF record at offset " + std::to_string(sheet.Offset) + " where the sheet begins");
        if (r.Data.size() >= 4) {
            const std::uint16_t kind = Le16(r.Data, 2);
            // A sheet whose own BOF has kind 0x0020, 0x0040 or 0x0006 yields no cells, whatever
            // BOUNDSHEET said.
            if (kind == 0x0020 || kind == 0x0040 || kind == 0x0006) return;
        }
        const bool biff2 = FVersion == TVersion::Biff2;
        const bool biff8 = FVersion == TVersion::Biff8;
        const std::uint32_t styleBase = index < FSheetStyleBase.size() ? FSheetStyleBase[index] : 0;
        // The sheet's own BOF is depth 1; its matching EOF brings depth to 0 and ends the walk.
        int depth = 1;
        bool pendingString = false;
        TCell pending;
        TCell cell;
        // need covers every byte the caller reads, styles included. Rows and columns are 0-based
        // in the file and 1-based in TCell: row 0, column 0 gives cell (1, 1). In BIFF2 the style
        // is the low six bits of attribute byte 5.
        const auto place = [&](const TRecord& rec, std::size_t need) {
            if (rec.Data.size() < need)
                throw TBiffError(biff::RecordName(rec) + ": " + std::to_string(rec.Data.size()) +
                                 " bytes, too short for its cell");
            cell = TCell();
            cell.Row = Le16(rec.Data, 0) + 1u;
            cell.Column = Le16(rec.Data, 2) + 1u;
            if (cell.Column > kMaxSheetColumns)
                throw TBiffError(biff::RecordName(rec) + ": column " + std::to_string(cell.Column) +
                                 " is beyond the sheet");
            cell.Style = styleBase + (biff2 ? static_cast<unsigned char>(rec.Data[5]) & 0x3Fu : Le16(rec.Data, 4));
        };
        // A formula's text result waits for the STRING record after it; another cell
        // first means the text never came, and the cell shows nothing.
        const auto flushPending = [&]() {
            // Returns emit's answer, so a sink that stops while a cell is pending ends the walk as
            // well.
            if (!pendingString) return true;
            pendingString = false;
            pending.Text = {};
            return emit(pending);
        };
        // The eight result bytes start at 'at'. When the word at at+6 is not 0xFFFF they are a
        // double. Otherwise byte 'at' gives the type: 0 for text in the next STRING, 1 for a
        // boolean and 2 for an error, whose value or code is the byte at at+2. Any other type is
        // an empty text.
        const auto formulaResult = [&](const TRecord& rec, std::size_t at) {
            if (Le16(rec.Data, at + 6) != 0xFFFF) {
                cell.Kind = TCellKind::Number;
                cell.Number = LeDouble(rec.Data, at);
                return true;
            }
            switch (static_cast<unsigned char>(rec.Data[at])) {
                case 0:
                    pending = cell;
                    pending.Kind = TCellKind::Text;
                    pendingString = true;
                    // Returning false keeps the caller from emitting now; the cell waits in
                    // pending.
                    return false;
                case 1:
                    cell.Kind = TCellKind::Boolean;
                    cell.Number = rec.Data[at + 2] != 0 ? 1 : 0;
                    return true;
                case 2:
                    cell.Kind = TCellKind::Error;
                    cell.Text = ErrorText(static_cast<unsigned char>(rec.Data[at + 2]));
                    return true;
                default:
                    cell.Kind = TCellKind::Text;  // an empty text
                    return true;
            }
        };
        for (;;) {
            if (!reader.Next(r)) throw TBiffError("the sheet ends without its EOF record (the file is cut?)");
            if (IsBof(r.Id)) {
                ++depth;  // an embedded chart's records
                continue;
            }
            if (r.Id == kEof) {
                if (--depth == 0) break;
                continue;
            }
            // Records inside an embedded substream are skipped, and only its BOF and EOF change
            // depth.
            if (depth > 1) continue;
            // Any cell record flushes an unanswered pending formula before it is handled, so cells
            // keep their record order.
            if (IsCellRecord(r.Id, biff2) && !flushPending()) return;
            bool have = false;
            if (biff2) {
                switch (r.Id) {
                    case kInteger2:
                        place(r, 9);
                        // An unsigned 16-bit value at 7..8, which place's 9 bytes cover.
                        cell.Number = Le16(r.Data, 7);
                        have = true;
                        break;
                    case kNumber2:
                        place(r, 15);
                        cell.Number = LeDouble(r.Data, 7);
                        have = true;
                        break;
                    case kLabel2: {
                        place(r, 8);
                        const std::size_t length = static_cast<unsigned char>(r.Data[7]);
                        // The length byte can claim up to 255 characters, so it is checked against
                        // the record.
                        if (r.Data.size() < 8 + length)
                            throw TBiffError(biff::RecordName(r) + ": the text runs past the record");
                        FScratch.clear();
                        FText.AppendBytes(r.Data.substr(8, length), FScratch);
                        cell.Kind = TCellKind::Text;
                        cell.Text = FScratch;
                        have = true;
                        break;
                    }
                    case kBoolErr2:
                        place(r, 9);
                        // A nonzero byte 8 makes this an error whose code is byte 7; otherwise
                        // byte 7 is the boolean.
                        cell.Kind = r.Data[8] != 0 ? TCellKind::Error : TCellKind::Boolean;
                        cell.Number = r.Data[7] != 0 ? 1 : 0;
                        if (r.Data[8] != 0) cell.Text = ErrorText(static_cast<unsigned char>(r.Data[7]));
                        have = true;
                        break;
                    case kFormula:
                        place(r, 15);
                        have = formulaResult(r, 7);
                        break;
                    case kString2:
                        // A STRING with no formula waiting for it is ignored.
                        if (pendingString) {
                            TCursor c(r);
                            FScratch.clear();
                            c.ByteString(false, FText, FScratch);
                            pendingString = false;
                            pending.Text = FScratch;
                            if (!emit(pending)) return;
                        }
                        continue;
                    default:
                        continue;
                }
            } else {
                switch (r.Id) {
                    case kNumber:
                        place(r, 14);
                        cell.Number = LeDouble(r.Data, 6);
                        have = true;
                        break;
                    case kRk:
                        place(r, 10);
                        cell.Number = RkValue(Le32(r.Data, 6));
                        have = true;
                        break;
                    case kMulRk: {
                        place(r, 6);
                        // A MULRK holds row and column (4 bytes), six bytes per cell (style, then
                        // RK) and a last-column word at the end: 6 + 6n bytes in all, with at
                        // least one cell. Example: 24 bytes hold 3 cells. The final word is not
                        // read.
                        if ((r.Data.size() - 6) % 6 != 0 || r.Data.size() < 12)
                            throw TBiffError(biff::RecordName(r) + ": a MULRK of " + std::to_string(r.Data.size()) +
                                             " bytes does not hold whole cells");
                        const std::size_t count = (r.Data.size() - 6) / 6;
                        // All n cells are checked against the sheet's width before any is emitted.
                        if (cell.Column - 1 + count > kMaxSheetColumns)
                            throw TBiffError(biff::RecordName(r) + ": its cells run beyond the sheet's columns");
                        const std::uint32_t first = cell.Column;
                        for (std::size_t i = 0; i < count; ++i) {
                            cell.Column = first + static_cast<std::uint32_t>(i);
                            // Each cell's own style replaces the one that place read at offset 4.
                            cell.Style = styleBase + Le16(r.Data, 4 + 6 * i);
                            cell.Number = RkValue(Le32(r.Data, 6 + 6 * i));
                            if (!emit(cell)) return;
                        }
                        continue;
                    }
                    case kLabelSst: {
                        place(r, 10);
                        const std::uint32_t at = Le32(r.Data, 6);
                        // The sum is done in size_t so that an index of 0xFFFFFFFF cannot wrap to
                        // 0; index i needs both FStringStarts[i] and [i + 1].
                        if (at + std::size_t{1} >= FStringStarts.size())
                            throw TBiffError("cell " + ColumnLetters(cell.Column) + std::to_string(cell.Row) +
                                             ": shared string " + std::to_string(at) +
                                             " does not exist (the workbook has " +
                                             std::to_string(FStringStarts.size() - 1) + ")");
                        cell.Kind = TCellKind::Text;
                        cell.Text = std::string_view(FStrings).substr(FStringStarts[at],
                                                                      FStringStarts[at + 1] - FStringStarts[at]);
                        have = true;
                        break;
                    }
                    case kLabel:
                    case kRString: {
                        place(r, 8);
                        TCursor c(r);
                        // The row, column and style take the first six bytes. Any trailing
                        // formatting runs of an RSTRING are not read.
                        c.Skip(6);
                        FScratch.clear();
                        if (biff8)
                            c.UnicodeString(true, FText, FScratch);
                        else
                            c.ByteString(true, FText, FScratch);
                        cell.Kind = TCellKind::Text;
                        cell.Text = FScratch;
                        have = true;
                        break;
                    }
                    case kBoolErr:
                        place(r, 8);
                        // A nonzero byte 7 makes this an error whose code is byte 6; otherwise
                        // byte 6 is the boolean.
                        cell.Kind = r.Data[7] != 0 ? TCellKind::Error : TCellKind::Boolean;
                        cell.Number = r.Data[6] != 0 ? 1 : 0;
                        if (r.Data[7] != 0) cell.Text = ErrorText(static_cast<unsigned char>(r.Data[6]));
                        have = true;
                        break;
                    case kFormula:
                    case kFormula3:
                    case kFormula4:
                        place(r, 14);
                        have = formulaResult(r, 6);
                        break;
                    case kString:
                        // The formula's text may go on in CONTINUE records, and these are gathered
                        // before it is read.
                        if (pendingString) {
                            FContinues.clear();
                            reader.Continues(FContinues);
                            TCursor c(r, &FContinues);
                            FScratch.clear();
                            if (biff8)
                                c.UnicodeString(true, FText, FScratch);
                            else
                                c.ByteString(true, FText, FScratch);
                            pendingString = false;
                            pending.Text = FScratch;
                            if (!emit(pending)) return;
                        }
                        continue;
                    default:
                        continue;
                }
            }
            if (have && !emit(cell)) return;
        }
        // A formula whose text never came before the EOF is emitted with no text. The sink's
        // answer no longer matters here.
        flushPending();
    } catch (const TBiffError& e) {
        Fail(where + e.what());
    }
}

// Every sheet is walked twice. The first pass only checks that positions rise strictly, and the
// second either streams straight to the sink or goes through TSortedCells.
void TXlsWorkbook::ReadSheet(std::size_t index, TCellSink& sink) {
    if (index >= FSheets.size()) Fail("no sheet " + std::to_string(index + 1));
    // Records normally come in row order; a producer that writes them otherwise gets its
    // cells sorted (the later of two at one place stands), as the spreadsheet shows them.
    bool ordered = true;
    std::uint32_t lastRow = 0, lastColumn = 0;
    WalkCells(index, [&](const TCell& cell) {
        // A repeated position counts as disorder too. B1 then A1 have the same row with column 1
        // <= 2, so they take the sorted path, where the later cell wins.
        if (cell.Row < lastRow || (cell.Row == lastRow && cell.Column <= lastColumn)) {
            ordered = false;
            return false;
        }
        lastRow = cell.Row;
        lastColumn = cell.Column;
        return true;
    });
    if (ordered) {
        WalkCells(index, [&](const TCell& cell) { return sink.OnCell(cell); });
        return;
    }
    TSortedCells sorted;
    WalkCells(index, [&](const TCell& cell) { return sorted.OnCell(cell); });
    // TSortedCells stops taking cells once full, and a partial sheet is refused rather than
    // emitted.
    if (sorted.Full()) Fail("sheet \"" + FSheets[index].Name + "\": its cells are out of order and too many to sort");
    sorted.Emit(sink);
}

}  // namespace

// .xls files are read whole: a workbook stream cannot be read in pieces (its sheets are
// found by offset), and files of this format stay far below the memory of a machine.
std::unique_ptr<TWorkbook> OpenXlsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TWorkbookError(path + ": " + std::strerror(errno));
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw TWorkbookError(path + ": cannot be read: " + std::strerror(errno));
    static constexpr char kCompound[] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    // A file without the compound signature is taken as a bare BIFF stream, as OpenWorkbook sends
    // it here for a BOF at its start.
    if (file.size() < 8 || std::memcmp(file.data(), kCompound, 8) != 0)
        return std::make_unique<TXlsWorkbook>(path, std::move(file), false);
    std::string stream;
    std::vector<std::string> found;
    try {
        // ReadCompoundStream tries the two names given and fills found with the names of the
        // streams it saw, which the messages below use.
        if (!ReadCompoundStream(file, {"Workbook", "Book"}, stream, found)) {
            // A compound file holding "EncryptedPackage" but no workbook stream is reported as
            // encrypted.
            if (std::find(found.begin(), found.end(), "EncryptedPackage") != found.end())
                throw TWorkbookError(path + ": the workbook is encrypted (protected by a password)");
            std::string list;
            for (const std::string& f : found) list += (list.empty() ? "" : ", ") + f;
            throw TWorkbookError(
                path + ": no .xls workbook in the compound file (its streams: " + (list.empty() ? "none" : list) + ")");
        }
    } catch (const TBiffError& e) {
        throw TWorkbookError(path + ": " + e.what());
    }
    // Only the workbook stream is kept, so the whole file's memory is released before the workbook
    // is built.
    file.clear();
    file.shrink_to_fit();
    return std::make_unique<TXlsWorkbook>(path, std::move(stream), true);
}

}  // namespace quillon
