// The .xlsx/.xlsm package: parts found by case-insensitive name, the workbook, its
// relationships, styles and shared strings read once; each sheet part inflated in chunks
// and pushed through libxml2's SAX parser, cells handed on as they end.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "util/ascii_text.h"
#include "util/utf8_tools.h"
#include "workbook/cell_range.h"
#include "workbook/sorted_cells.h"
#include "workbook/workbook.h"
#include "workbook/workbook_internal.h"
#include "xml/xml_parse.h"

namespace quillon {

namespace {

// Parts read whole (workbook, relationships, styles) stay small in real files.
constexpr std::uint64_t kMaxSmallPart = 64ull << 20;
// Inflating past this many bytes at more than kMaxRatio times the packed size is a bomb.
constexpr std::uint64_t kBombFloor = 256ull << 20;
// Example: a part declaring 300 MiB unpacked from 500 KiB packed gives 300 MiB / 400 = 768 KiB,
// which is more than 500 KiB, so StreamPart refuses it. A part of kBombFloor bytes or less is
// never judged by the ratio.
constexpr std::uint64_t kMaxRatio = 400;
// This is the size of StreamPart's buffer, so the SAX parsers, the extent scanner and the bomb
// checks all work in steps of at most this many bytes.
constexpr std::size_t kChunk = 256 * 1024;

// Load uses it on the lowered workbook part name, so both ".bin" and ".BIN" are caught.
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Matches on the local name only. With anyNamespace false, a prefixed attribute such as r:name is
// passed over and a later unprefixed one can still match. Returns nullptr when absent and "" when
// present without a text child, so callers can tell missing from empty.
const char* Attr(const xmlNode* node, const char* name, bool anyNamespace = true) {
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
        if (!anyNamespace && a->ns != nullptr) continue;
        if (a->children != nullptr && a->children->content != nullptr)
            return reinterpret_cast<const char*>(a->children->content);
        return "";
    }
    return nullptr;
}

// An attribute in a namespace (r:id), whatever the namespace's prefix or URI.
const char* NamespacedAttr(const xmlNode* node, const char* name) {
    // Unlike Attr, an unprefixed attribute never matches here, and a match without text is skipped
    // rather than returned as "".
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (a->ns == nullptr || std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
        if (a->children != nullptr && a->children->content != nullptr)
            return reinterpret_cast<const char*>(a->children->content);
    }
    return nullptr;
}

// The prefix lives in the node's ns, so x:sheet and sheet both match "sheet".
bool Named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks only at direct children and returns the first match; grandchildren are not searched.
const xmlNode* Child(const xmlNode* node, const char* name) {
    for (const xmlNode* c = node->children; c != nullptr; c = c->next)
        if (Named(c, name)) return c;
    return nullptr;
}

// Joins the direct text and CDATA children only; text inside nested child elements is not
// included.
std::string ElementText(const xmlNode* node) {
    std::string text;
    for (const xmlNode* c = node->children; c != nullptr; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr)
            text += reinterpret_cast<const char*>(c->content);
    return text;
}

// Only "1" and "true" count as true; "0", "false", any other text and a missing attribute all give
// false.
bool TrueAttr(const char* v) {
    return v != nullptr && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
}

// A relationship target, relative to the folder of the part that names it.
std::string ResolveTarget(std::string_view fromPart, std::string_view target) {
    std::string path;
    // A target starting with '/' is taken from the package root; the slash is dropped so the path
    // matches zip entry names.
    if (!target.empty() && target[0] == '/') {
        path = std::string(target.substr(1));
    } else {
        // With an empty fromPart (the package root, as Load passes it) or one without a slash, no
        // folder is prefixed. For "xl/workbook.xml" plus "worksheets/sheet1.xml" the path becomes
        // "xl/worksheets/sheet1.xml".
        const std::size_t slash = fromPart.rfind('/');
        path = (slash == std::string_view::npos ? std::string() : std::string(fromPart.substr(0, slash + 1))) +
               std::string(target);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The "<=" lets the piece after the last slash be handled, and min clamps npos to the end.
    // Example: "xl/worksheets/../sharedStrings.xml" gives xl, worksheets, then ".." drops
    // worksheets, leaving "xl/sharedStrings.xml".
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string piece = path.substr(start, end - start);
        if (piece == "..") {
            // A ".." at the root is dropped rather than climbing above the package. Empty pieces
            // from "//" and "." pieces are skipped too.
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string joined;
    for (const std::string& p : parts) joined += (joined.empty() ? "" : "/") + p;
    return joined;
}

// "<file>: part <part>: line L, column C: <reason>" from a parser's last error.
std::string ParserErrorText(xmlParserCtxt* ctxt, const std::string& fileName, const std::string& part) {
    // In libxml2's xmlError, line holds the line number and int2 holds the column.
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    std::string text = fileName + ": part " + part;
    if (e != nullptr && e->message != nullptr) {
        std::string reason = e->message;
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
        text += ": line " + std::to_string(e->line) + ", column " + std::to_string(e->int2) + ": " + reason;
    } else {
        text += ": the XML is not well-formed";
    }
    return text;
}

// A push parser's context; with a DOCTYPE that declares entities libxml2 keeps them in
// a document of its own (ctxt->myDoc) even for SAX, which the context does not free.
struct TPushParserFree {
    void operator()(xmlParserCtxt* ctxt) const {
        // myDoc is read from the context, so it has to be freed before the context itself.
        if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
        xmlFreeParserCtxt(ctxt);
    }
};
using TPushParser = std::unique_ptr<xmlParserCtxt, TPushParserFree>;

// zip_discard closes the archive and drops any pending changes instead of writing them, which
// suits a package opened read-only.
struct TZipFree {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct TZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Declared ahead because TSheetParse keeps a pointer to the workbook and the SAX callbacks call
// its EndCell.
class TXlsxWorkbook;

// SAX state of one sheet part.
struct TSheetParse {
    // EndCell is reached through this pointer from the static SAX callbacks.
    TXlsxWorkbook* Book = nullptr;
    TCellSink* Sink = nullptr;
    std::string Part;
    // Kept here so any callback can call xmlStopParser on its own parse.
    xmlParserCtxt* Ctxt = nullptr;
    // Only the first message is kept (see SheetError). ParseSheet reports it in preference to
    // libxml2's own error text.
    std::string Error;
    // Set for a deliberate stop: the end of sheetData, a sink that wants no more cells, or a cell
    // going back. ParseSheet checks it before the parser's return code, so such a stop is not
    // reported as bad XML.
    bool Stopped = false;
    // Elements before <sheetData> are ignored until this turns true.
    bool InSheetData = false;
    bool InCell = false;
    // True only inside a cell's <v> or a non-phonetic <t>; SheetChars appends text only while it
    // is set. Because of this, a formula's <f> text is never collected.
    bool Collect = false;
    // Counts how deeply nested the <rPh> runs are, so a <t> inside one is not taken as the cell's
    // text.
    int PhoneticDepth = 0;
    // Set when a <v> or <t> opens. A cell without one is a formatted empty cell, and EndCell drops
    // it.
    bool HasValue = false;
    bool CheckOrder = true;  // stop at the first cell that goes back (Disorder)
    bool Disorder = false;
    // Counts each cell passed to OnCell, including one whose OnCell asked to stop.
    std::uint64_t Emitted = 0;
    // The first oddity of the sheet's order. Later oddities do not replace it, and it becomes the
    // warning's text.
    std::string Anomaly;
    std::uint32_t RowElement = 0;  // the number of the row element the cells are in
    std::uint32_t Row = 0;         // of the last cell, or of its row element
    std::uint32_t Column = 0;
    std::uint32_t LastRow = 0, LastColumn = 0;  // the last cell handed on
    // CellRow and CellColumn hold the position of the open cell for EndCell and for error
    // messages.
    std::uint32_t CellRow = 0;
    std::uint32_t CellColumn = 0;
    // The cell's s attribute, or 0 when it is absent. It indexes FStyleFormat.
    std::uint32_t Style = 0;
    // Holds the t attribute cut to 11 characters plus a NUL, so any longer type cannot match a
    // known one in EndCell. The default is "n".
    char Type[12] = {};
    // The value's raw characters, gathered across however many characters callbacks SAX makes for
    // one value.
    std::string Text;
    // Reused from cell to cell to hold the decoded text of inline strings.
    std::string Decoded;
};

// IndexParts maps entry names to zip indices, and Load then reads the workbook, styles and shared
// strings once. ReadSheet and ScanExtent stream sheet parts later, and FSheetOrder carries what
// one pass learned about a sheet's order to the next.
class TXlsxWorkbook final : public TWorkbook {
public:
    // FZip owns the archive before the body runs, so if IndexParts or Load throws, the archive is
    // still discarded. IndexParts has to come first because every lookup in Load goes through
    // FParts.
    TXlsxWorkbook(zip_t* zip, const std::string& name) : FZip(zip) {
        FFileName = name;
        IndexParts();
        Load();
    }

    void ReadSheet(std::size_t index, TCellSink& sink) override;
    TExtent ScanExtent(std::size_t index, std::uint32_t first, std::uint32_t last) override;
    // The cell's style picks its number format through FStyleFormat and FFormats.
    void DisplayText(const TCell& cell, std::string& out) const override;

    // Called by the SAX callbacks.
    void EndCell(TSheetParse& p);
    // String i spans FStringStarts[i] to FStringStarts[i + 1] in FStrings. Example: strings "ab",
    // "", "c" give FStrings "abc" and starts {0,2,2,3}, so string 1 is empty. There is no bounds
    // check here; callers compare i with SharedStringCount first.
    std::string_view SharedString(std::uint32_t i) const {
        return std::string_view(FStrings).substr(FStringStarts[i], FStringStarts[i + 1] - FStringStarts[i]);
    }
    // Offsets minus the leading 0, so the count is 0 before any shared strings are loaded.
    std::size_t SharedStringCount() const { return FStringStarts.size() - 1; }
    // The shared string was longer than a cell may hold.
    bool SharedStringTooLong(std::uint32_t i) const {
        // The binary search relies on FLongStrings being ascending, which holds because StringsEnd
        // pushes item indices in the order the items are parsed.
        return std::binary_search(FLongStrings.begin(), FLongStrings.end(), i);
    }

private:
    zip_int64_t SheetPartIndex(std::size_t index) const;
    void IndexParts();
    void Load();
    // Names are lowered on both sides, so "XL/Workbook.xml" finds xl/workbook.xml. The result is
    // -1 when the part is absent.
    zip_int64_t FindPart(std::string_view name) const {
        const auto it = FParts.find(LowerAscii(name));
        return it == FParts.end() ? -1 : it->second;
    }
    std::string ReadPart(zip_int64_t index, const std::string& name, std::uint64_t limit) const;
    // Inflates a part in chunks into feed(data, size); feed returns false to stop.
    template <class F>
    void StreamPart(zip_int64_t index, const std::string& name, F&& feed) const;
    std::map<std::string, std::string> ReadRelationships(const std::string& part) const;
    void LoadStyles(const std::string& part);
    void LoadSharedStrings(const std::string& part);

    // Discarding, not closing, is how the archive is released; the package is only ever read.
    std::unique_ptr<zip_t, TZipFree> FZip;
    // Maps each lowered zip entry name to its entry index.
    std::unordered_map<std::string, zip_int64_t> FParts;
    // Runs parallel to FSheets. An entry is empty when the sheet's r:id did not resolve to a
    // relationship.
    std::vector<std::string> FSheetParts;
    // Index 0 is General; Load pushes it before LoadStyles runs.
    std::vector<TNumberFormat> FFormats;      // one per distinct number format used
    // Holds one entry per <xf> of cellXfs, in document order, so a cell's s attribute indexes it
    // directly.
    std::vector<std::uint32_t> FStyleFormat;  // cell style -> FFormats index
    std::string FStrings;
    // Starts with 0 so that string i is bounded by entries i and i + 1, and the count is size
    // minus one.
    std::vector<std::uint64_t> FStringStarts{0};
    std::vector<std::uint32_t> FLongStrings;  // ascending
    // What is known of each sheet's order before its cells are streamed.
    enum class TOrder : std::uint8_t { Unknown, Forward, Disordered, Unsure };
    // Filled on first use by ReadSheet or ScanExtent and sized to FSheets at that point.
    std::vector<TOrder> FSheetOrder;
    struct TParseResult {
        bool Disorder = false;      // a cell came before the last one handed on
        std::uint64_t Emitted = 0;  // cells handed to the sink
        std::string Anomaly;        // the first mended oddity of the order
    };
    TParseResult ParseSheet(std::size_t index, TCellSink& sink, bool checkOrder);
    std::string SheetWarning(std::size_t index, const std::string& anomaly) const;
};

// The declared size is checked first when the archive gives one, and the running total is checked
// as bytes arrive, which also covers parts whose size is not declared. The message reports the
// limit in MiB, for example 64 for kMaxSmallPart.
std::string TXlsxWorkbook::ReadPart(zip_int64_t index, const std::string& name, std::uint64_t limit) const {
    const auto tooLarge = [&]() {
        return TWorkbookError(FFileName + ": part " + name + " is larger than " + std::to_string(limit >> 20) + " MiB");
    };
    zip_stat_t st;
    zip_stat_init(&st);
    // If the stat call fails here, the check is skipped, and StreamPart's own stat call then
    // raises the error.
    if (zip_stat_index(FZip.get(), static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        if (st.size > limit) throw tooLarge();
    }
    std::string bytes;
    StreamPart(index, name, [&](const char* data, std::size_t size) {
        if (bytes.size() + size > limit) throw tooLarge();
        bytes.append(data, size);
        return true;
    });
    return bytes;
}

// Checks the declared sizes and then inflates the part kChunk bytes at a time into feed. It stops
// at the end of the data, when feed returns false, or on an exception from feed or from a check.
// The file is closed through its unique_ptr on every one of these exits.
template <class F>
void TXlsxWorkbook::StreamPart(zip_int64_t index, const std::string& name, F&& feed) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(FZip.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
        throw TWorkbookError(FFileName + ": part " + name + ": " + zip_strerror(FZip.get()));
    // When the packed size is unknown it counts as 0, so any part growing past kBombFloor is
    // treated as a bomb (total / 400 > 0).
    const std::uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    const bool sized = (st.valid & ZIP_STAT_SIZE) != 0;
    const auto bomb = [&](std::uint64_t size) {
        return TWorkbookError(FFileName + ": part " + name + " inflates to more than " + std::to_string(kMaxRatio) +
                              " times its packed size (" + std::to_string(size) + " bytes from " +
                              std::to_string(packed) + "; a zip bomb?)");
    };
    // The sizes the archive declares are checked before anything is inflated; the
    // running count below holds the part to them.
    if (sized && st.size > kBombFloor && st.size / kMaxRatio > packed) throw bomb(st.size);
    // The stat call above tells nothing about whether the entry can be opened; a failed open is
    // reported with libzip's archive error.
    std::unique_ptr<zip_file_t, TZipFileClose> file(zip_fopen_index(FZip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) throw TWorkbookError(FFileName + ": part " + name + ": " + zip_strerror(FZip.get()));
    std::vector<char> buffer(kChunk);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) throw TWorkbookError(FFileName + ": part " + name + ": " + zip_file_strerror(file.get()));
        // A read of 0 bytes marks the end of the inflated data.
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // More bytes than the archive declared means the entry is damaged. The message reports the
        // declared size.
        if (sized && total > st.size)
            throw TWorkbookError(FFileName + ": part " + name + " inflates past the " + std::to_string(st.size) +
                                 " bytes the archive declares (the .xlsx is damaged)");
        // This is the running form of the ratio check, so a part with no declared size is still
        // held to kMaxRatio.
        if (total > kBombFloor && total / kMaxRatio > packed) throw bomb(total);
        // A feed that returns false ends the stream quietly, with no error.
        if (!feed(buffer.data(), static_cast<std::size_t>(n))) return;
    }
}

void TXlsxWorkbook::IndexParts() {
    // Flag 0 counts entries as the archive holds them.
    const zip_int64_t n = zip_get_num_entries(FZip.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // ZIP_FL_ENC_GUESS lets libzip guess each name's encoding. Entries whose name cannot be
        // read are left out.
        const char* name = zip_get_name(FZip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // emplace keeps the first of two names that differ only in case.
        if (name != nullptr) FParts.emplace(LowerAscii(name), i);
    }
}

// The rels part sits beside its part in a _rels folder: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels", and the package root "" gives "_rels/.rels".
std::map<std::string, std::string> TXlsxWorkbook::ReadRelationships(const std::string& part) const {
    // Ids and "type:" keys share one map. Each id keeps its own target, and each relationship type
    // keeps the first target of that type.
    std::map<std::string, std::string> rels;  // id -> resolved target; "type:" + suffix -> target
    const std::size_t slash = part.rfind('/');
    const std::string relsName = (slash == std::string::npos ? std::string() : part.substr(0, slash + 1)) + "_rels/" +
                                 (slash == std::string::npos ? part : part.substr(slash + 1)) + ".rels";
    const zip_int64_t index = FindPart(relsName);
    // A part without a rels part has no relationships; this is not an error.
    if (index < 0) return rels;
    const std::string bytes = ReadPart(index, relsName, kMaxSmallPart);
    const TXmlDocPtr doc = ParseXmlDocument(bytes, FFileName + ": part " + relsName);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) return rels;
    for (const xmlNode* r = root->children; r != nullptr; r = r->next) {
        if (!Named(r, "Relationship")) continue;
        const char* id = Attr(r, "Id");
        const char* target = Attr(r, "Target");
        const char* type = Attr(r, "Type");
        const char* mode = Attr(r, "TargetMode");
        // A relationship without a Target is skipped, and so is one with TargetMode External,
        // which points outside the package.
        if (target == nullptr || (mode != nullptr && std::strcmp(mode, "External") == 0)) continue;
        const std::string resolved = ResolveTarget(part, target);
        // If an Id comes twice, the later relationship overwrites the earlier one.
        if (id != nullptr) rels[id] = resolved;
        if (type != nullptr) {
            const std::string_view t(type);
            const std::size_t last = t.rfind('/');
            // The key is the last segment of the Type URI; a type ending in "/styles" becomes
            // "type:styles". emplace keeps the first relationship of each type.
            rels.emplace("type:" + std::string(t.substr(last == std::string_view::npos ? 0 : last + 1)), resolved);
        }
    }
    return rels;
}

void TXlsxWorkbook::Load() {
    // A mimetype or content.xml entry marks an OpenDocument package. This check comes first so
    // such a file gets a plain message rather than a missing-part error.
    if (FindPart("mimetype") >= 0 || FindPart("content.xml") >= 0)
        throw TWorkbookError(FFileName + ": an OpenDocument spreadsheet (.ods) cannot be read; save it as .xlsx");
    // The package root's officeDocument relationship names the workbook part. Without it, the
    // conventional xl/workbook.xml is tried.
    const auto root = ReadRelationships("");
    std::string workbookPart = "xl/workbook.xml";
    if (const auto it = root.find("type:officeDocument"); it != root.end()) workbookPart = it->second;
    if (EndsWith(LowerAscii(workbookPart), ".bin"))
        throw TWorkbookError(FFileName + ": a binary workbook (.xlsb) cannot be read; save it as .xlsx");
    const zip_int64_t wbIndex = FindPart(workbookPart);
    if (wbIndex < 0)
        throw TWorkbookError(FFileName + ": not a workbook (the package has no part " + workbookPart + ")");

    // These relationships map each sheet's r:id to its part and lead to the styles and shared
    // strings parts.
    const auto rels = ReadRelationships(workbookPart);
    const std::string bytes = ReadPart(wbIndex, workbookPart, kMaxSmallPart);
    const TXmlDocPtr doc = ParseXmlDocument(bytes, FFileName + ": part " + workbookPart);
    const xmlNode* wb = xmlDocGetRootElement(doc.get());
    if (wb == nullptr || !Named(wb, "workbook"))
        throw TWorkbookError(FFileName + ": part " + workbookPart + " is not a workbook");
    // When workbookPr has date1904 set to "1" or "true", dates count from the 1904 system.
    if (const xmlNode* pr = Child(wb, "workbookPr"); pr != nullptr && TrueAttr(Attr(pr, "date1904")))
        FDateSystem = TDateSystem::Excel1904;
    if (const xmlNode* sheets = Child(wb, "sheets")) {
        for (const xmlNode* s = sheets->children; s != nullptr; s = s->next) {
            if (!Named(s, "sheet")) continue;
            TSheetInfo info;
            // Only an unprefixed name attribute is taken.
            if (const char* name = Attr(s, "name", false)) info.Name = name;
            const char* state = Attr(s, "state");
            // Any state other than "visible" hides the sheet; a missing state leaves it shown.
            info.Hidden = state != nullptr && std::strcmp(state, "visible") != 0;
            std::string part;
            // A missing or unknown r:id leaves part empty. The error is raised by SheetPartIndex
            // only when that sheet is read, so the other sheets still open.
            if (const char* id = NamespacedAttr(s, "id"))
                if (const auto it = rels.find(id); it != rels.end()) part = it->second;
            // FSheets and FSheetParts are pushed together so they stay parallel.
            FSheets.push_back(std::move(info));
            FSheetParts.push_back(std::move(part));
        }
    }
    if (const xmlNode* names = Child(wb, "definedNames")) {
        for (const xmlNode* d = names->children; d != nullptr; d = d->next) {
            if (!Named(d, "definedName")) continue;
            TDefinedName name;
            if (const char* n = Attr(d, "name")) name.Name = n;
            if (const char* local = Attr(d, "localSheetId")) {
                int v = -1;
                // from_chars leaves v at -1 when the text is not a number, and takes the leading
                // digits of something like "2x".
                std::from_chars(local, local + std::strlen(local), v);
                name.LocalSheet = v;
            }
            name.Hidden = TrueAttr(Attr(d, "hidden"));
            // The formula is the element's own text.
            name.Formula = ElementText(d);
            FNames.push_back(std::move(name));
        }
    }
    // Pushed before LoadStyles so that index 0 always exists, both for General formats and for
    // styles out of range.
    FFormats.emplace_back();  // General
    // Styles are found only through the relationship. Shared strings fall back to the conventional
    // path when no relationship names them.
    if (const auto it = rels.find("type:styles"); it != rels.end()) LoadStyles(it->second);
    if (const auto it = rels.find("type:sharedStrings"); it != rels.end())
        LoadSharedStrings(it->second);
    else if (FindPart("xl/sharedStrings.xml") >= 0)
        LoadSharedStrings("xl/sharedStrings.xml");
}

// A missing styles part leaves FStyleFormat empty, and DisplayText then uses General for every
// cell.
void TXlsxWorkbook::LoadStyles(const std::string& part) {
    const zip_int64_t index = FindPart(part);
    if (index < 0) return;
    const std::string bytes = ReadPart(index, part, kMaxSmallPart);
    const TXmlDocPtr doc = ParseXmlDocument(bytes, FFileName + ": part " + part);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) return;
    // Caches each numFmtId so that xfs sharing an id share one FFormats entry.
    std::map<int, std::uint32_t> byId;  // numFmtId -> FFormats index
    // A custom code takes precedence over the built-in code for the same id, and an empty or
    // "General" code maps to 0. Example: two xfs with custom numFmtId 164 push one format, and
    // both get its index.
    const auto formatOf = [&](int id, const std::string* code) -> std::uint32_t {
        if (const auto it = byId.find(id); it != byId.end()) return it->second;
        std::string_view text = code != nullptr ? std::string_view(*code) : BuiltInFormatCode(id);
        if (text.empty() || text == "General") {
            byId[id] = 0;
            return 0;
        }
        FFormats.emplace_back(text);
        const auto at = static_cast<std::uint32_t>(FFormats.size() - 1);
        byId[id] = at;
        return at;
    };
    std::map<int, std::string> custom;
    // The numFmts are read before cellXfs because xfs refer to them by id. When an id is repeated,
    // the later formatCode wins.
    if (const xmlNode* fmts = Child(root, "numFmts"))
        for (const xmlNode* f = fmts->children; f != nullptr; f = f->next) {
            if (!Named(f, "numFmt")) continue;
            const char* id = Attr(f, "numFmtId");
            const char* code = Attr(f, "formatCode");
            if (id == nullptr || code == nullptr) continue;
            int v = 0;
            std::from_chars(id, id + std::strlen(id), v);
            custom[v] = code;
        }
    if (const xmlNode* xfs = Child(root, "cellXfs"))
        for (const xmlNode* x = xfs->children; x != nullptr; x = x->next) {
            if (!Named(x, "xf")) continue;
            int id = 0;
            // An xf without numFmtId, or with an id that cannot be read, uses id 0.
            if (const char* v = Attr(x, "numFmtId")) std::from_chars(v, v + std::strlen(v), id);
            const auto it = custom.find(id);
            // One entry is pushed per xf, even when the format repeats, so the style index always
            // equals the xf's position.
            FStyleFormat.push_back(formatOf(id, it == custom.end() ? nullptr : &it->second));
        }
}

// Shared strings: the text of every <t> of an <si>, rich-text runs joined, phonetic runs
// (<rPh>) left out; kept in one buffer with offsets, no allocation per string.
struct TStringsParse {
    // Pool, Starts and Long point at the workbook's FStrings, FStringStarts and FLongStrings,
    // which are filled as items end.
    std::string* Pool = nullptr;
    std::vector<std::uint64_t>* Starts = nullptr;
    std::vector<std::uint32_t>* Long = nullptr;
    // Collects the current <si>'s text, with runs joined, until the item ends.
    std::string Text;
    bool ItemTooLong = false;
    bool InItem = false;
    bool InT = false;
    // Counts nested <rPh> runs; text inside them is ignored.
    int Phonetic = 0;
    // The pool size past which parsing stops (2 GiB, set by LoadSharedStrings).
    std::uint64_t Limit = 0;
    bool TooLarge = false;
};

// With SAX2 the name arrives as the local name, so namespace prefixes do not matter. A <t> counts
// only inside an <si> and outside any phonetic run.
void StringsStart(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                  const xmlChar**) {
    auto* p = static_cast<TStringsParse*>(static_cast<xmlParserCtxt*>(ctx)->_private);
    const char* name = reinterpret_cast<const char*>(local);
    if (std::strcmp(name, "si") == 0) {
        p->InItem = true;
        p->ItemTooLong = false;
        p->Text.clear();
    } else if (std::strcmp(name, "rPh") == 0) {
        ++p->Phonetic;
    } else if (std::strcmp(name, "t") == 0 && p->InItem && p->Phonetic == 0) {
        p->InT = true;
    }
}

// Each closing </si> adds exactly one offset, even when the item's text is dropped, so the indices
// keep matching the sheets' references.
void StringsEnd(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar*) {
    auto* p = static_cast<TStringsParse*>(static_cast<xmlParserCtxt*>(ctx)->_private);
    const char* name = reinterpret_cast<const char*>(local);
    if (std::strcmp(name, "si") == 0 && p->InItem) {
        p->InItem = false;
        // A text longer than a cell may hold is kept empty and named as an error by
        // the first cell that shows it.
        if (p->ItemTooLong)
            p->Long->push_back(static_cast<std::uint32_t>(p->Starts->size() - 1));
        else
            DecodeEscapedText(p->Text, *p->Pool);
        p->Starts->push_back(p->Pool->size());
        // The limit is checked after each item, so the pool can pass it by at most the last item's
        // text.
        if (p->Pool->size() > p->Limit) {
            p->TooLarge = true;
            // LoadSharedStrings sees TooLarge and throws its own message in place of the parser's.
            xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
        }
    } else if (std::strcmp(name, "rPh") == 0) {
        if (p->Phonetic > 0) --p->Phonetic;
    } else if (std::strcmp(name, "t") == 0) {
        p->InT = false;
    }
}

// Also serves as the CDATA callback. The size test runs before appending, so Text never exceeds
// kMaxCellText.
void StringsChars(void* ctx, const xmlChar* ch, int len) {
    auto* p = static_cast<TStringsParse*>(static_cast<xmlParserCtxt*>(ctx)->_private);
    if (!p->InT || p->ItemTooLong) return;
    if (p->Text.size() + static_cast<std::size_t>(len) > kMaxCellText) {
        p->ItemTooLong = true;
        p->Text.clear();
        // Frees the partial text, so an oversized item does not keep its memory while the rest of
        // it is skipped.
        p->Text.shrink_to_fit();
        return;
    }
    p->Text.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
}

// A missing part simply leaves the workbook without shared strings; any cell of type s then fails
// its index check.
void TXlsxWorkbook::LoadSharedStrings(const std::string& part) {
    const zip_int64_t index = FindPart(part);
    if (index < 0) return;
    TStringsParse state;
    state.Pool = &FStrings;
    state.Starts = &FStringStarts;
    state.Long = &FLongStrings;
    state.Limit = 2ull << 30;
    // The handler is zeroed, so only the callbacks set below run. XML_SAX2_MAGIC makes libxml2
    // call the namespace-aware startElementNs and endElementNs.
    xmlSAXHandler sax{};
    sax.startElementNs = StringsStart;
    sax.endElementNs = StringsEnd;
    sax.characters = StringsChars;
    sax.cdataBlock = StringsChars;
    sax.initialized = XML_SAX2_MAGIC;
    EnsureXmlSafety();
    // The push parser starts with no bytes; StreamPart feeds it chunk by chunk.
    xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (ctxt == nullptr) throw TWorkbookError(FFileName + ": part " + part + ": out of memory");
    // owner frees the context, and any document a DOCTYPE made, on every exit, including throws
    // from the feed.
    const TPushParser owner(ctxt);
    xmlCtxtUseOptions(ctxt, kSafeXmlOptions);
    // _private carries the state to the static callbacks.
    ctxt->_private = &state;
    StreamPart(index, part, [&](const char* data, std::size_t size) {
        const int rc = xmlParseChunk(ctxt, data, static_cast<int>(size), 0);
        // TooLarge is checked before the return code, so the deliberate stop is not reported as
        // bad XML.
        if (state.TooLarge) return false;
        if (rc != 0 || !ctxt->wellFormed) throw TWorkbookError(ParserErrorText(ctxt, FFileName, part));
        return true;
    });
    // The terminating call flushes the last bytes and checks that the document ends properly; it
    // is skipped after a stop.
    if (!state.TooLarge && (xmlParseChunk(ctxt, nullptr, 0, 1) != 0 || !ctxt->wellFormed))
        throw TWorkbookError(ParserErrorText(ctxt, FFileName, part));
    if (state.TooLarge) throw TWorkbookError(FFileName + ": part " + part + ": the shared strings exceed 2 GiB");
}

// ---- sheet SAX callbacks -------------------------------------------------------------

void SheetError(TSheetParse& p, std::string message) {
    if (p.Error.empty()) p.Error = std::move(message);
    xmlStopParser(p.Ctxt);
}

// Column letters followed by the row number, for messages.
std::string CellName(std::uint32_t column, std::uint32_t row) {
    return ColumnLetters(column) + std::to_string(row);
}

// Every element inside sheetData passes through here. Row and cell starts set the position and
// check the order, and <v>, <t> and <rPh> inside a cell steer which characters get collected.
void SheetStart(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar*, int, const xmlChar**, int nbAttributes,
                int, const xmlChar** attributes) {
    auto* p = static_cast<TSheetParse*>(static_cast<xmlParserCtxt*>(ctx)->_private);
    const char* name = reinterpret_cast<const char*>(local);
    const auto attr = [&](const char* wanted, std::string_view& value) {
        for (int i = 0; i < nbAttributes; ++i) {
            // SAX2 gives five pointers per attribute: local name, prefix, URI, value start and
            // value end. A null URI means the attribute has no namespace.
            const xmlChar** a = attributes + 5 * i;
            if (a[2] == nullptr && std::strcmp(reinterpret_cast<const char*>(a[0]), wanted) == 0) {
                // The value is not NUL-terminated, so it is cut with the end pointer.
                value = std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
                return true;
            }
        }
        return false;
    };
    // Everything before the first <sheetData> is skipped.
    if (!p->InSheetData) {
        if (std::strcmp(name, "sheetData") == 0) p->InSheetData = true;
        return;
    }
    // Inside a cell, only <v>, <t> and <rPh> change the state; other children such as <f> or <is>
    // are passed over.
    if (p->InCell) {
        if (std::strcmp(name, "v") == 0) {
            p->Collect = true;
            p->HasValue = true;
        } else if (std::strcmp(name, "rPh") == 0) {
            ++p->PhoneticDepth;
        } else if (std::strcmp(name, "t") == 0 && p->PhoneticDepth == 0) {
            p->Collect = true;
            p->HasValue = true;
        }
        return;
    }
    if (std::strcmp(name, "row") == 0) {
        std::string_view r;
        // A row without r comes one after the previous row element, so after <row r="7"> a bare
        // <row> is row 8. An r that is not wholly digits becomes 0 and is rejected below.
        std::uint32_t row = p->RowElement + 1;
        if (attr("r", r)) {
            row = 0;
            const auto res = std::from_chars(r.data(), r.data() + r.size(), row);
            if (res.ec != std::errc() || res.ptr != r.data() + r.size()) row = 0;
        }
        if (row == 0 || row > kMaxSheetRows) {
            SheetError(*p, "row " + std::string(r) + " is outside the sheet (1 to 1048576)");
            return;
        }
        // A row that comes again or goes back is merged into the sheet's order (by the
        // cells' own references), as spreadsheet applications read it.
        if (row <= p->RowElement && p->Anomaly.empty())
            p->Anomaly = "row " + std::to_string(row) + " comes after row " + std::to_string(p->RowElement);
        p->RowElement = row;
        p->Row = row;
        p->Column = 0;
    } else if (std::strcmp(name, "c") == 0) {
        std::string_view v;
        // A cell without r follows the previous cell in the current row, or lands in row 1 when no
        // row has been seen yet.
        std::uint32_t row = p->Row == 0 ? 1 : p->Row, column = p->Column + 1;
        if (attr("r", v) && !v.empty()) {
            // ParseCellReference writes the column and row it reads into the two variables.
            if (!ParseCellReference(v, column, row)) {
                SheetError(*p, "cell " + std::string(v) + " is not a cell inside the sheet");
                return;
            }
            // A reference naming a row other than its row element is noted, but the reference
            // wins.
            if (p->RowElement != 0 && row != p->RowElement && p->Anomaly.empty())
                p->Anomaly = "cell " + std::string(v) + " lies in row " + std::to_string(p->RowElement);
        } else if (column > kMaxSheetColumns) {
            SheetError(*p, "cell after " + CellName(p->Column, row) + " is beyond the last column XFD");
            return;
        }
        // Each cell must come strictly after the last one seen, in row-major order. Example: after
        // B3 (column 2, row 3), A3 goes back while A4 goes forward.
        if (p->LastRow != 0 && (row < p->LastRow || (row == p->LastRow && column <= p->LastColumn))) {
            if (p->Anomaly.empty())
                p->Anomaly =
                    "cell " + CellName(column, row) + " comes after cell " + CellName(p->LastColumn, p->LastRow);
            // In the streaming pass the sink cannot take cells out of order, so the parse stops
            // and ReadSheet decides. In the sorting pass parsing goes on and the sorter orders the
            // cells.
            if (p->CheckOrder) {
                // Handed on in order from here is impossible: the whole sheet is sorted.
                p->Disorder = true;
                p->Stopped = true;
                xmlStopParser(p->Ctxt);
                return;
            }
        }
        p->LastRow = row;
        p->LastColumn = column;
        p->Row = row;
        p->Column = column;
        p->CellRow = row;
        p->CellColumn = column;
        p->Style = 0;
        // from_chars leaves Style at 0 when s is not a number, and takes the leading digits of
        // text like "3x".
        if (attr("s", v)) std::from_chars(v.data(), v.data() + v.size(), p->Style);
        p->Type[0] = 'n';
        p->Type[1] = 0;
        if (attr("t", v) && !v.empty()) {
            const std::size_t n = std::min<std::size_t>(v.size(), sizeof p->Type - 1);
            std::memcpy(p->Type, v.data(), n);
            p->Type[n] = 0;
        }
        // The per-cell state is reset here so that nothing carries over from the previous cell.
        p->InCell = true;
        p->HasValue = false;
        p->PhoneticDepth = 0;
        p->Text.clear();
    }
}

// Closes cells and value elements. It also ends the parse at </sheetData>, so whatever follows in
// the part is never inflated.
void SheetEnd(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar*) {
    auto* p = static_cast<TSheetParse*>(static_cast<xmlParserCtxt*>(ctx)->_private);
    if (!p->InSheetData) return;
    const char* name = reinterpret_cast<const char*>(local);
    if (p->InCell) {
        if (std::strcmp(name, "c") == 0) {
            p->InCell = false;
            p->Collect = false;
            // EndCell runs once the whole value has been collected.
            p->Book->EndCell(*p);
        } else if (std::strcmp(name, "v") == 0 || std::strcmp(name, "t") == 0) {
            p->Collect = false;
        } else if (std::strcmp(name, "rPh") == 0 && p->PhoneticDepth > 0) {
            --p->PhoneticDepth;
        }
        return;
    }
    if (std::strcmp(name, "sheetData") == 0) {
        p->InSheetData = false;
        p->Stopped = true;
        // Stopped makes ParseSheet's feed return false, so StreamPart inflates nothing more.
        xmlStopParser(p->Ctxt);
    }
}

void SheetChars(void* ctx, const xmlChar* ch, int len) {
    auto* p = static_cast<TSheetParse*>(static_cast<xmlParserCtxt*>(ctx)->_private);
    if (!p->Collect) return;
    // Unlike a shared string that is too long, an inline value that is too long fails the read at
    // once.
    if (p->Text.size() + static_cast<std::size_t>(len) > kMaxCellText) {
        SheetError(*p, "cell " + CellName(p->CellColumn, p->CellRow) + ": its text is longer than " +
                           std::to_string(kMaxCellText >> 20) + " MiB, the most one cell may hold");
        return;
    }
    p->Text.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
}

// Turns the collected text into a typed cell according to Type and hands it to the sink. Any value
// it cannot read ends the parse through SheetError.
void TXlsxWorkbook::EndCell(TSheetParse& p) {
    if (!p.HasValue) return;  // a formatted empty cell
    TCell cell;
    cell.Row = p.CellRow;
    cell.Column = p.CellColumn;
    cell.Style = p.Style;
    const std::string_view type(p.Type);
    const auto where = [&]() { return "cell " + CellName(p.CellColumn, p.CellRow); };
    if (type == "n") {
        // A number cell with an empty <v> is dropped like a cell without a value.
        if (p.Text.empty()) return;
        const char* first = p.Text.data();
        const char* last = first + p.Text.size();
        while (first < last && *first == ' ') ++first;
        if (first < last && *first == '+') ++first;
        const auto r = std::from_chars(first, last, cell.Number);
        if (r.ec != std::errc() || r.ptr != last) {
            SheetError(p, where() + ": the number \"" + p.Text.substr(0, 40) + "\" cannot be read");
            return;
        }
        cell.Kind = TCellKind::Number;
    } else if (type == "s") {
        std::uint64_t index = 0;
        const auto r = std::from_chars(p.Text.data(), p.Text.data() + p.Text.size(), index);
        // The index must parse and fall below the string count. Example: with 3 strings, index 3
        // fails.
        if (r.ec != std::errc() || index >= SharedStringCount()) {
            SheetError(p, where() + ": shared string " + p.Text.substr(0, 20) + " does not exist (the workbook has " +
                              std::to_string(SharedStringCount()) + ")");
            return;
        }
        // The string kept empty by StringsEnd is reported here, at the first cell that uses it.
        if (SharedStringTooLong(static_cast<std::uint32_t>(index))) {
            SheetError(p, where() + ": its text (shared string " + p.Text + ") is longer than " +
                              std::to_string(kMaxCellText >> 20) + " MiB, the most one cell may hold");
            return;
        }
        cell.Kind = TCellKind::Text;
        // SharedString gives a view into FStrings.
        cell.Text = SharedString(static_cast<std::uint32_t>(index));
    } else if (type == "inlineStr" || type == "str") {
        cell.Kind = TCellKind::Text;
        p.Decoded.clear();
        DecodeEscapedText(p.Text, p.Decoded);
        cell.Text = p.Decoded;
    } else if (type == "b") {
        cell.Kind = TCellKind::Boolean;
        // Only "1" and "true" give 1; any other text gives 0.
        cell.Number = p.Text == "1" || p.Text == "true" ? 1 : 0;
    } else if (type == "e") {
        cell.Kind = TCellKind::Error;
        // Error and ISO date values keep their text as written.
        cell.Text = p.Text;
    } else if (type == "d") {
        cell.Kind = TCellKind::IsoDate;
        cell.Text = p.Text;
    } else {
        SheetError(p, where() + ": unknown cell type \"" + std::string(type) + "\"");
        return;
    }
    // The cell is counted before OnCell, so a cell whose OnCell returned false is still included
    // in Emitted.
    ++p.Emitted;
    if (!p.Sink->OnCell(cell)) {
        p.Stopped = true;
        xmlStopParser(p.Ctxt);
    }
}

// The sheet number in messages is one-based. An unnamed or missing part fails here, so a reader
// learns of it before any parsing starts.
zip_int64_t TXlsxWorkbook::SheetPartIndex(std::size_t index) const {
    if (index >= FSheetParts.size()) throw TWorkbookError(FFileName + ": no sheet " + std::to_string(index + 1));
    const std::string& part = FSheetParts[index];
    const zip_int64_t partIndex = part.empty() ? -1 : FindPart(part);
    if (partIndex < 0)
        throw TWorkbookError(FFileName + ": sheet \"" + FSheets[index].Name + "\": its part " +
                             (part.empty() ? std::string("is not named") : part + " is missing"));
    return partIndex;
}

// A stop from Stopped returns the pass's result. Errors from callbacks or from libxml2 are thrown
// through fail.
TXlsxWorkbook::TParseResult TXlsxWorkbook::ParseSheet(std::size_t index, TCellSink& sink, bool checkOrder) {
    const zip_int64_t partIndex = SheetPartIndex(index);
    const std::string& part = FSheetParts[index];
    TSheetParse state;
    state.Book = this;
    state.Sink = &sink;
    state.Part = part;
    state.CheckOrder = checkOrder;
    xmlSAXHandler sax{};
    sax.startElementNs = SheetStart;
    sax.endElementNs = SheetEnd;
    sax.characters = SheetChars;
    EnsureXmlSafety();
    sax.initialized = XML_SAX2_MAGIC;
    xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (ctxt == nullptr) throw TWorkbookError(FFileName + ": part " + part + ": out of memory");
    const TPushParser owner(ctxt);
    xmlCtxtUseOptions(ctxt, kSafeXmlOptions);
    ctxt->_private = &state;
    state.Ctxt = ctxt;
    // An error from SheetError takes precedence over libxml2's text, since the stop it caused
    // would otherwise surface as a parser error.
    const auto fail = [&]() {
        if (!state.Error.empty()) throw TWorkbookError(FFileName + ": part " + part + ": " + state.Error);
        throw TWorkbookError(ParserErrorText(ctxt, FFileName, part));
    };
    const auto result = [&]() { return TParseResult{state.Disorder, state.Emitted, state.Anomaly}; };
    StreamPart(partIndex, part, [&](const char* data, std::size_t size) {
        const int rc = xmlParseChunk(ctxt, data, static_cast<int>(size), 0);
        // The order of checks matters: callback errors first, then a deliberate stop, then the
        // parser's own result.
        if (!state.Error.empty()) fail();
        if (state.Stopped) return false;
        if (rc != 0 || !ctxt->wellFormed) fail();
        return true;
    });
    // After a stop there is no terminating call; the rest of the part is not wanted.
    if (state.Stopped) return result();
    // The terminating call flushes the last bytes and checks that the document ends properly.
    const int rc = xmlParseChunk(ctxt, nullptr, 0, 1);
    if (!state.Error.empty()) fail();
    // A stop can also happen during the terminating call, and it still counts as a normal end.
    if (!state.Stopped && (rc != 0 || !ctxt->wellFormed)) fail();
    return result();
}

// One warning per read, naming the first order oddity found.
std::string TXlsxWorkbook::SheetWarning(std::size_t index, const std::string& anomaly) const {
    return FFileName + ": sheet \"" + FSheets[index].Name + "\": " + anomaly +
           "; the cells are read in the sheet's order, as spreadsheet applications do";
}

// Streams the sheet in order when it can, and otherwise sorts all its cells first. Disorder found
// after some cells have already gone to the sink cannot be mended, so that case is an error.
void TXlsxWorkbook::ReadSheet(std::size_t index, TCellSink& sink) {
    // Checks the index before FSheetOrder is sized and read.
    SheetPartIndex(index);
    if (FSheetOrder.size() != FSheets.size()) FSheetOrder.assign(FSheets.size(), TOrder::Unknown);
    // Whether the cells go forward is known before the first is handed on: the fast
    // extent pass finds out when no earlier pass did.
    if (FSheetOrder[index] == TOrder::Unknown) ScanExtent(index, 1, kMaxSheetColumns);
    // Forward and Unsure sheets are tried in a streaming pass that stops at the first cell going
    // back.
    if (FSheetOrder[index] != TOrder::Disordered) {
        const TParseResult streamed = ParseSheet(index, sink, true);
        if (!streamed.Disorder) {
            if (!streamed.Anomaly.empty()) sink.OnWarning(SheetWarning(index, streamed.Anomaly));
            return;
        }
        // Cells already handed to the sink cannot be taken back, so disorder that late fails the
        // read.
        if (streamed.Emitted > 0)
            throw TWorkbookError(FFileName + ": part " + FSheetParts[index] + ": " + streamed.Anomaly +
                                 " (the cells go back after the read began)");
        // Recorded so that later reads of this sheet go straight to sorting.
        FSheetOrder[index] = TOrder::Disordered;
    }
    // The second pass gathers every cell into TSortedCells, which then hands them to the real sink
    // in order.
    TSortedCells sorted;
    const TParseResult collected = ParseSheet(index, sorted, false);
    if (sorted.Full())
        throw TWorkbookError(FFileName + ": sheet \"" + FSheets[index].Name +
                             "\": its cells are out of order and too many to sort in memory");
    sink.OnWarning(SheetWarning(index, collected.Anomaly));
    sorted.Emit(sink);
}

// The extent pass reads the sheet's bytes with a small tag scanner instead of the XML
// parser: it only needs each cell's position and whether it shows something, and it is
// several times faster. Anything it does not expect (a DOCTYPE with its entities) sends
// it back to the parser.
class TExtentScanner {
public:
    // Cells outside the columns first to last do not count toward the extent.
    TExtentScanner(const TXlsxWorkbook& book, std::uint32_t first, std::uint32_t last)
        : FBook(book), FFirst(first), FLast(last) {}

    // Scans the bytes; returns how many were consumed (the rest is an incomplete tag).
    std::size_t Feed(std::string_view data) {
        // Text between tags counts only inside a value. Entity references stay undecoded, since
        // the scanner only tests whether a value is empty and how long it is.
        std::size_t at = 0;
        while (at < data.size() && !Done && !Unsure) {
            if (data[at] != '<') {
                const std::size_t lt = data.find('<', at);
                const std::size_t end = lt == std::string_view::npos ? data.size() : lt;
                if (FInValue) FValue.append(data.substr(at, end - at));
                // Too long for a cell: the parser's pass names it.
                if (FValue.size() > kMaxCellText) Unsure = true;
                at = end;
                continue;
            }
            std::string_view rest = data.substr(at);
            // Nine bytes are enough to tell a comment or CDATA start; with fewer, the bytes are
            // left for the next chunk through ScanExtent's carry.
            if (rest.size() < 9) return at;
            if (rest.compare(0, 4, "<!--") == 0) {
                const std::size_t end = rest.find("-->");
                if (end == std::string_view::npos) return at;
                at += end + 3;
            } else if (rest.compare(0, 9, "<![CDATA[") == 0) {
                const std::size_t end = rest.find("]]>");
                if (end == std::string_view::npos) return at;
                if (FInValue) FValue.append(rest.substr(9, end - 9));
                at += end + 3;
            } else if (rest[1] == '!') {
                Unsure = true;
            } else {
                const std::size_t end = rest.find('>');
                if (end == std::string_view::npos) return at;
                // The tag is passed without its angle brackets.
                Tag(rest.substr(1, end - 1));
                at += end + 1;
            }
        }
        return at;
    }

    // Done is set at </sheetData>. Unsure gives the decision back to the parser. Disordered
    // records that a cell went back. Found holds the extent seen so far.
    bool Done = false;
    bool Unsure = false;
    bool Disordered = false;
    TWorkbook::TExtent Found;

private:
    // Drops a namespace prefix, so x:c reads as c.
    static std::string_view LocalName(std::string_view name) {
        const std::size_t colon = name.find(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }

    // Walks name="value" pairs after the tag's name, with either kind of quote, and returns the
    // first pair with that name. Example: in `c r="B2" t="s"`, asking for t skips r and gives s. A
    // malformed pair ends the search with false.
    static bool Attribute(std::string_view tag, std::string_view wanted, std::string_view& value) {
        std::size_t at = tag.find_first_of(" \t\r\n");
        while (at != std::string_view::npos && at < tag.size()) {
            at = tag.find_first_not_of(" \t\r\n", at);
            if (at == std::string_view::npos) return false;
            const std::size_t eq = tag.find('=', at);
            if (eq == std::string_view::npos || eq + 1 >= tag.size()) return false;
            std::string_view name = tag.substr(at, eq - at);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
            std::size_t q = tag.find_first_of("\"'", eq);
            if (q == std::string_view::npos) return false;
            const std::size_t close = tag.find(tag[q], q + 1);
            if (close == std::string_view::npos) return false;
            if (name == wanted) {
                value = tag.substr(q + 1, close - q - 1);
                return true;
            }
            at = close + 1;
        }
        return false;
    }

    void Tag(std::string_view tag) {
        // Processing instructions are skipped.
        if (tag.empty() || tag[0] == '?') return;
        const bool closing = tag[0] == '/';
        const bool selfClosing = tag.back() == '/';
        const std::size_t nameEnd = tag.find_first_of(" \t\r\n/", closing ? 1 : 0);
        const std::string_view name = LocalName(tag.substr(
            closing ? 1 : 0, (nameEnd == std::string_view::npos ? tag.size() : nameEnd) - (closing ? 1 : 0)));
        if (!FInSheetData) {
            // A self-closing <sheetData/> holds no cells, so the scan finds nothing.
            if (!closing && name == "sheetData") FInSheetData = !selfClosing;
            return;
        }
        if (closing) {
            if (name == "c" && FInCell) {
                EndCell();
            } else if (name == "v" || name == "t") {
                FInValue = false;
            } else if (name == "rPh") {
                FPhonetic = false;
            } else if (name == "sheetData") {
                Done = true;
            }
            return;
        }
        if (name == "row") {
            std::string_view r;
            std::uint32_t row = FRowElement + 1;
            // An r that cannot be read leaves row at one after the previous row element. Unlike
            // the parser, the scanner raises no error for it.
            if (Attribute(tag, "r", r)) std::from_chars(r.data(), r.data() + r.size(), row);
            FRowElement = row;
            FRow = row;
            FColumn = 0;
        } else if (name == "c") {
            std::string_view v;
            std::uint32_t column = FColumn + 1, row = FRow == 0 ? 1 : FRow;
            if (Attribute(tag, "r", v)) {
                // An '&' means an undecoded reference, which the scanner cannot read, so the
                // parser takes over.
                if (v.find('&') != std::string_view::npos) Unsure = true;
                if (!ParseCellReference(v, column, row)) Unsure = true;
            }
            // A cell that goes back: the sheet is read sorted, by the parser.
            if (FLastRow != 0 && (row < FLastRow || (row == FLastRow && column <= FLastColumn))) {
                Disordered = true;
                Unsure = true;
            }
            FLastRow = FRow = row;
            FLastColumn = FColumn = column;
            const std::string_view type = Attribute(tag, "t", v) ? v : std::string_view("n");
            // Shared strings are looked up, booleans and errors are never blank, and numbers are
            // tested for emptiness. Every other type, such as inlineStr, str or d, is tested like
            // text.
            FTypeCode = type == "s" ? 's' : (type == "b" || type == "e") ? 'b' : type == "n" ? 'n' : 't';
            FHasValue = false;
            FValue.clear();
            FInCell = !selfClosing;
        } else if (FInCell && (name == "v" || (name == "t" && !FPhonetic))) {
            FHasValue = true;
            FInValue = !selfClosing;
        } else if (FInCell && name == "rPh") {
            // A flag rather than a count, unlike the parser's PhoneticDepth.
            FPhonetic = !selfClosing;
        }
    }

    // A cell counts when it has a value, lies in the column range, and is not blank. A shared
    // string counts as blank only when it is empty and was not dropped for length.
    void EndCell() {
        FInCell = false;
        FInValue = false;
        if (!FHasValue || FColumn < FFirst || FColumn > FLast) return;
        bool blank = false;
        switch (FTypeCode) {
            case 's': {
                std::uint64_t index = 0;
                const auto r = std::from_chars(FValue.data(), FValue.data() + FValue.size(), index);
                blank = r.ec == std::errc() && index < FBook.SharedStringCount() &&
                        FBook.SharedString(static_cast<std::uint32_t>(index)).empty() &&
                        !FBook.SharedStringTooLong(static_cast<std::uint32_t>(index));
                break;
            }
            case 'n':
            case 't':
                blank = FValue.empty();
                break;
            default:
                break;
        }
        if (blank) return;
        // Since cells were seen moving forward, the row of the last counted cell is the highest
        // such row.
        Found.LastRow = FRow;
        Found.MaxColumn = std::max(Found.MaxColumn, FColumn);
    }

    const TXlsxWorkbook& FBook;
    std::uint32_t FFirst, FLast;
    bool FInSheetData = false, FInCell = false, FInValue = false, FPhonetic = false, FHasValue = false;
    std::uint32_t FRowElement = 0, FRow = 0, FColumn = 0, FLastRow = 0, FLastColumn = 0;
    char FTypeCode = 'n';
    std::string FValue;
};

// Scans the sheet's bytes with TExtentScanner, records what it learned of the order, and falls
// back to the base pass when the scanner was unsure.
TWorkbook::TExtent TXlsxWorkbook::ScanExtent(std::size_t index, std::uint32_t first, std::uint32_t last) {
    const zip_int64_t partIndex = SheetPartIndex(index);
    const std::string& part = FSheetParts[index];
    TExtentScanner scanner(*this, first, last);
    // carry holds an incomplete tag from the previous chunk and is prepended to the next one.
    std::string carry;
    StreamPart(partIndex, part, [&](const char* data, std::size_t size) {
        std::string_view view(data, size);
        if (!carry.empty()) {
            carry.append(data, size);
            view = carry;
        }
        const std::size_t used = scanner.Feed(view);
        if (scanner.Done || scanner.Unsure) return false;
        std::string rest(view.substr(used));
        // An unfinished tail over 64 MiB is not carried further; the parser decides instead.
        if (rest.size() > (64u << 20)) {
            scanner.Unsure = true;
            return false;
        }
        carry = std::move(rest);
        return true;
    });
    if (FSheetOrder.size() != FSheets.size()) FSheetOrder.assign(FSheets.size(), TOrder::Unknown);
    // The order is set only while Unknown, so a Disordered found by ReadSheet's parse is not
    // overwritten.
    if (FSheetOrder[index] == TOrder::Unknown)
        FSheetOrder[index] = scanner.Disordered ? TOrder::Disordered
                             : scanner.Unsure   ? TOrder::Unsure
                                                : TOrder::Forward;
    // The parser's pass, which ReadSheet sorts when the cells go back.
    if (scanner.Unsure) return TWorkbook::ScanExtent(index, first, last);
    return scanner.Found;
}

void TXlsxWorkbook::DisplayText(const TCell& cell, std::string& out) const {
    // A style beyond FStyleFormat, as in a workbook without styles, uses General (index 0).
    AppendCellText(cell, FFormats[cell.Style < FStyleFormat.size() ? FStyleFormat[cell.Style] : 0], FDateSystem, out);
}

}  // namespace

// On failure the source is freed here, and the reason text is copied before the error record is
// released.
std::unique_ptr<TWorkbook> OpenXlsxPackage(zip_source_t* source, const std::string& name) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (zip == nullptr) {
        zip_source_free(source);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw TWorkbookError(name + ": not a readable zip package: " + reason);
    }
    zip_error_fini(&error);
    try {
        // If the constructor throws, FZip has already taken the archive and discards it.
        return std::make_unique<TXlsxWorkbook>(zip, name);
    } catch (const TXmlError& e) {
        // XML errors from reading the small parts are passed on as workbook errors.
        throw TWorkbookError(e.what());
    }
}

std::unique_ptr<TWorkbook> OpenXlsxFromMemory(std::string_view bytes, const std::string& name) {
    zip_error_t error;
    zip_error_init(&error);
    // freep 0 tells libzip not to free the caller's bytes.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (source == nullptr) throw TWorkbookError(name + ": out of memory");
    return OpenXlsxPackage(source, name);
}

std::unique_ptr<TWorkbook> OpenXlsxFile(const std::string& path) {
    zip_error_t error;
    zip_error_init(&error);
    // Start 0 and length -1 take the whole file.
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
    if (source == nullptr) {
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw TWorkbookError(path + ": " + reason);
    }
    zip_error_fini(&error);
    return OpenXlsxPackage(source, path);
}

}  // namespace quillon
