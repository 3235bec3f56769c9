// The XML source, read in two streaming passes over the file (or over the result of a
// style sheet): the first collects the element names inside the table elements (the
// fields, compared without regard to case) and counts the table elements, the second
// delivers one record per record element. A file is never held as a tree unless a
// style sheet must be applied to it. The price of streaming: an ancestor's text that
// comes after a record is not seen by that record.
#include "sources/xml/xml_source.h"

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <functional>
#include <unordered_map>

#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/xml/xml_settings.h"
#include "sources/xml/xslt_memory.h"
#include "util/ascii_text.h"
#include "util/path_tools.h"
#include "xml/xml_parse.h"

namespace quillon {

namespace {

// A style sheet file larger than this is refused.
constexpr std::size_t kMaxStyleSheet = 16u << 20;
// The document a style sheet is applied to is parsed whole; this bounds it.
constexpr std::size_t kMaxTransformedFile = 1u << 30;
// The memory a transformation may take for its result and its work: this much, and
// kXsltMemoryPerByte bytes more for each byte of the document.
constexpr std::size_t kXsltMemoryBase = 512u << 20;
constexpr std::size_t kXsltMemoryPerByte = 8;

class TXmlReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TReaderFree {
    void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};
using TTextReaderPtr = std::unique_ptr<xmlTextReader, TReaderFree>;

struct TFd {
    int Fd = -1;
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
};

bool IsBlank(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') return false;
    return true;
}

// The field names in the order found, looked up without regard to case. Names are
// interned by the text reader, so a name's pointer finds it again without hashing text.
class TTagList {
public:
    void Clear() {
        Names.clear();
        FByName.clear();
        FByPointer.clear();
    }
    // The field of the name, -1 when it is none.
    int Find(const xmlChar* name) {
        if (const auto it = FByPointer.find(name); it != FByPointer.end()) return it->second;
        const auto it = FByName.find(LowerAscii(reinterpret_cast<const char*>(name)));
        const int index = it == FByName.end() ? -1 : it->second;
        FByPointer.emplace(name, index);
        return index;
    }
    void Add(const xmlChar* name) {
        if (FByPointer.count(name) != 0) return;
        const std::string lower = LowerAscii(reinterpret_cast<const char*>(name));
        auto it = FByName.find(lower);
        if (it == FByName.end()) {
            it = FByName.emplace(lower, static_cast<int>(Names.size())).first;
            Names.emplace_back(reinterpret_cast<const char*>(name));
        }
        FByPointer.emplace(name, it->second);
    }
    // Pointers are only valid for one text reader.
    void ForgetPointers() { FByPointer.clear(); }

    std::vector<std::string> Names;

private:
    std::unordered_map<std::string, int> FByName;
    std::unordered_map<const xmlChar*, int> FByPointer;
};

// One open element of the record walk.
struct TFrame {
    int Field = -1;
    bool NamedTable = false;              // its name is the table tag
    const std::string* Sought = nullptr;  // the tag its children are looked for by
    std::string Value;                    // its first text (text and CDATA children joined)
    bool HasValue = false;                // Value holds a run that is not only white space
    bool InRun = false;
};

std::string StyleSheetErrors;

void CollectXsltError(void*, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (StyleSheetErrors.size() < 2000) StyleSheetErrors += buffer;
}

std::string TrimmedErrors() {
    std::string text = StyleSheetErrors;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text.empty() ? std::string("the transformation failed") : text;
}

std::string ReadWholeFile(const std::string& path, std::size_t limit, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TXmlReadError(what + " " + path + ": " + std::strerror(errno));
    std::string bytes;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > limit)
            throw TXmlReadError(what + " " + path + " is larger than " + std::to_string(limit >> 20) + " MiB");
    }
    return bytes;
}

// One pass over the document: the descriptor lives as long as the reader reading it.
struct TPass {
    TFd File;
    TTextReaderPtr Reader;
};

class TXmlSource final : public TSource {
public:
    void Read(TSourceContext& context) override;
    int CountFields(TSourceContext& context) override;

private:
    void OpenPass(const std::string& file, TPass& pass);
    void Transform(TSourceContext& context, const TXmlSettings& s);
    std::int64_t CollectTags(const TXmlSettings& s);
    void ReadRecords(TSourceContext& context, const TXmlSettings& s);
    void EndRecord(TSourceContext& context, std::size_t recordDepth, std::size_t children);

    TTagList FTags;
    TXmlDocPtr FTransformed;
    std::vector<TFrame> FFrames;
    std::vector<std::pair<int, std::string>> FChildValues;
    bool FXQueryWarned = false;
    bool FStop = false;
};

void TXmlSource::OpenPass(const std::string& file, TPass& pass) {
    EnsureXmlSafety();
    xmlResetLastError();
    FTags.ForgetPointers();
    if (FTransformed) {
        pass.Reader.reset(xmlReaderWalker(FTransformed.get()));
        if (!pass.Reader) throw TXmlReadError("XML file " + file + ": out of memory");
        return;
    }
    pass.File.Fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (pass.File.Fd < 0) throw TXmlReadError("XML file " + file + ": " + std::strerror(errno));
    // The encoding is what the byte-order mark or the declaration says (UTF-8 without either).
    pass.Reader.reset(xmlReaderForFd(pass.File.Fd, file.c_str(), nullptr, kSafeXmlOptions));
    if (!pass.Reader) throw TXmlReadError(XmlErrorText("XML file " + file));
}

// Applies the style sheet (the connection's text, else its file) with file writes,
// directory creation, file reads and network access forbidden.
void TXmlSource::Transform(TSourceContext& context, const TXmlSettings& s) {
    const std::string& file = s.Path;
    FTransformed.reset();
    if (s.Transformation == xttXQUERY) {
        if (!FXQueryWarned)
            context.Log(TLogLevel::Warning,
                        "XQuery transformations are not supported: the XML files are read as they are");
        FXQueryWarned = true;
        return;
    }
    if (s.Transformation != xttXSLT) return;
    std::string sheetText = s.StyleSheet;
    std::string sheetName = "the style sheet";
    if (sheetText.empty()) {
        if (s.StyleSheetFile.empty()) throw TXmlReadError("XSLT is asked for, but no style sheet was given (XSLTFILE)");
        sheetName = "style sheet " + s.StyleSheetFile;
        sheetText = ReadWholeFile(s.StyleSheetPath, kMaxStyleSheet, "style sheet");
    }
    TXmlDocPtr sheetDoc = ParseXmlDocument(sheetText, sheetName);
    StyleSheetErrors.clear();
    xsltSetGenericErrorFunc(nullptr, CollectXsltError);
    xsltStylesheetPtr style = xsltParseStylesheetDoc(sheetDoc.get());
    if (style == nullptr) throw TXmlReadError(sheetName + ": " + TrimmedErrors());
    sheetDoc.release();  // the style sheet owns it now
    std::unique_ptr<xsltStylesheet, void (*)(xsltStylesheetPtr)> styleOwner(style, xsltFreeStylesheet);

    const std::string bytes = ReadWholeFile(file, kMaxTransformedFile, "XML file");
    TXmlDocPtr doc = ParseXmlDocument(bytes, "XML file " + file);
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    std::unique_ptr<xsltSecurityPrefs, void (*)(xsltSecurityPrefsPtr)> prefsOwner(prefs, xsltFreeSecurityPrefs);
    for (xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_FILE,
                                      XSLT_SECPREF_WRITE_NETWORK, XSLT_SECPREF_READ_NETWORK})
        xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid);
    xsltTransformContextPtr ctxt = xsltNewTransformContext(style, doc.get());
    if (ctxt == nullptr) throw TXmlReadError(sheetName + ": out of memory");
    std::unique_ptr<xsltTransformContext, void (*)(xsltTransformContextPtr)> ctxtOwner(ctxt, xsltFreeTransformContext);
    xsltSetCtxtSecurityPrefs(prefs, ctxt);
    const std::size_t limit = kXsltMemoryBase + kXsltMemoryPerByte * bytes.size();
    TXsltMemoryBudget budget(limit);
    xmlDoc* result = xsltApplyStylesheetUser(style, doc.get(), nullptr, nullptr, nullptr, ctxt);
    if (budget.Exceeded()) {
        if (result != nullptr) xmlFreeDoc(result);
        throw TXmlReadError(sheetName + " applied to " + file + " took more than " + std::to_string(limit >> 20) +
                            " MiB of memory (512 MiB and 8 bytes for each byte of the file): the transformation "
                            "was stopped");
    }
    if (result == nullptr || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED) {
        if (result != nullptr) xmlFreeDoc(result);
        throw TXmlReadError(sheetName + " applied to " + file + ": " + TrimmedErrors());
    }
    FTransformed.reset(result);
}

// First pass: the names inside table elements (a table element's own name too), and
// how many table elements there are.
std::int64_t TXmlSource::CollectTags(const TXmlSettings& s) {
    const std::string& file = s.Path;
    const std::string& tableTag = s.TableTag;
    TPass pass;
    OpenPass(file, pass);
    xmlTextReader* reader = pass.Reader.get();
    std::int64_t tables = 0;
    int tableDepth = -1;
    int rc = 0;
    while ((rc = xmlTextReaderRead(reader)) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        if (type == XML_READER_TYPE_ELEMENT) {
            const xmlChar* name = xmlTextReaderConstName(reader);
            if (tableDepth >= 0) {
                FTags.Add(name);
            } else if (tableTag == reinterpret_cast<const char*>(name)) {
                FTags.Add(name);
                ++tables;
                if (!xmlTextReaderIsEmptyElement(reader)) tableDepth = xmlTextReaderDepth(reader);
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT && tableDepth >= 0 && xmlTextReaderDepth(reader) == tableDepth) {
            tableDepth = -1;
        }
    }
    if (rc < 0) throw TXmlReadError(XmlErrorText("XML file " + file));
    return tables;
}

// Stores the record: every field null, then the record element's own text and its
// ancestors' up to the nearest table element, then its children's texts in order.
void TXmlSource::EndRecord(TSourceContext& context, std::size_t recordDepth, std::size_t children) {
    TTrValues& record = context.Record();
    for (TTrValue& v : record) {
        v.StrValue.clear();
        v.ValueIsNull = true;
    }
    const auto store = [&](int field, const std::string& text) {
        if (field < 0 || static_cast<std::size_t>(field) >= record.size()) return;
        record[static_cast<std::size_t>(field)].StrValue.assign(text);
        record[static_cast<std::size_t>(field)].ValueIsNull = text.empty();
    };
    for (std::size_t d = recordDepth + 1; d-- > 0;) {
        const TFrame& f = FFrames[d];
        store(f.Field, f.HasValue ? f.Value : std::string());
        if (f.NamedTable && d != recordDepth) break;
    }
    for (std::size_t i = 0; i < children; ++i) store(FChildValues[i].first, FChildValues[i].second);
    context.SetPosition(context.RecordNo() + 1);
    if (!context.Deliver()) {
        // The record limit ends the whole read, as a cancel does.
        if (!context.Cancelled()) context.StopRead();
        FStop = true;
    }
}

// Second pass: table elements at any depth, record elements at any depth below one.
void TXmlSource::ReadRecords(TSourceContext& context, const TXmlSettings& s) {
    const std::string& file = s.Path;
    const std::string& tableTag = s.TableTag;
    const std::string& recordTag = s.RecordTag;
    TPass pass;
    OpenPass(file, pass);
    xmlTextReader* reader = pass.Reader.get();
    std::size_t depth = 0;  // frames in use; frame 0 is the document
    if (FFrames.empty()) FFrames.resize(1);
    FFrames[0] = TFrame{};
    FFrames[0].Sought = &tableTag;
    std::size_t recordDepth = 0;  // 0: not inside a record
    std::size_t children = 0;
    FStop = false;

    const auto endRun = [&](TFrame& f) {
        if (!f.InRun) return;
        f.InRun = false;
        if (!f.HasValue) f.Value.clear();
    };
    const auto endElement = [&]() {
        TFrame& f = FFrames[depth];
        endRun(f);
        if (recordDepth != 0 && depth == recordDepth + 1) {
            if (FChildValues.size() <= children) FChildValues.resize(children + 1);
            FChildValues[children].first = f.Field;
            FChildValues[children].second.assign(f.HasValue ? f.Value : std::string());
            ++children;
        }
        if (depth == recordDepth) {
            EndRecord(context, recordDepth, children);
            recordDepth = 0;
        }
        --depth;
    };

    int rc = 0;
    while (!FStop && (rc = xmlTextReaderRead(reader)) == 1) {
        switch (xmlTextReaderNodeType(reader)) {
            case XML_READER_TYPE_ELEMENT: {
                endRun(FFrames[depth]);
                const xmlChar* name = xmlTextReaderConstName(reader);
                const char* text = reinterpret_cast<const char*>(name);
                const std::string* sought = FFrames[depth].Sought;
                ++depth;
                if (FFrames.size() <= depth) FFrames.resize(depth + 1);
                TFrame& f = FFrames[depth];
                f.Field = FTags.Find(name);
                f.NamedTable = tableTag == text;
                f.Value.clear();
                f.HasValue = false;
                f.InRun = false;
                f.Sought = sought;
                if (recordDepth == 0) {
                    if (f.NamedTable && *sought == tableTag) {
                        f.Sought = &recordTag;
                    } else if (recordTag == text && *sought == recordTag) {
                        if (context.Cancelled()) {
                            FStop = true;
                            break;
                        }
                        recordDepth = depth;
                        children = 0;
                    }
                }
                if (xmlTextReaderIsEmptyElement(reader)) endElement();
                break;
            }
            case XML_READER_TYPE_END_ELEMENT:
                if (depth > 0) endElement();
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
                TFrame& f = FFrames[depth];
                if (depth == 0 || (f.HasValue && !f.InRun)) break;
                const xmlChar* value = xmlTextReaderConstValue(reader);
                if (value == nullptr) break;
                const char* v = reinterpret_cast<const char*>(value);
                const std::size_t length = std::strlen(v);
                f.InRun = true;
                f.Value.append(v, length);
                if (!f.HasValue && !IsBlank(v, length)) f.HasValue = true;
                break;
            }
            default:
                // Comments and processing instructions end a run of text.
                endRun(FFrames[depth]);
                break;
        }
    }
    if (rc < 0) throw TXmlReadError(XmlErrorText("XML file " + file));
}

int TXmlSource::CountFields(TSourceContext& context) {
    const TXmlSettings s = XmlSettingsOf(context.Connection());
    try {
        Transform(context, s);
        FTags.Clear();
        CollectTags(s);
        FTransformed.reset();
        return static_cast<int>(FTags.Names.size());
    } catch (const std::runtime_error& e) {
        FTransformed.reset();
        context.LogCannotOpenSource(e.what());
        return 0;
    }
}

void TXmlSource::Read(TSourceContext& context) {
    const TXmlSettings s = XmlSettingsOf(context.Connection());
    const std::string& file = s.Path;
    context.SetPosition(0);
    context.SetSourceName(s.SourceFile);
    context.SetTotal(0, false);
    if (s.TableTag.empty() || s.RecordTag.empty()) {
        context.ResetFields();
        context.Log(TLogLevel::Error, "XML file " + file +
                                          ": XMLTableTag and XMLRecordTag must name the elements "
                                          "that hold the records and each record");
        return;
    }
    try {
        Transform(context, s);
        FTags.Clear();
        const std::int64_t tables = CollectTags(s);
        context.SetTotal(tables, false);

        std::vector<TFieldDeclaration> declarations(FTags.Names.size());
        for (std::size_t i = 0; i < declarations.size(); ++i) declarations[i] = {FTags.Names[i], "STRING", 40};
        context.DefineFields(declarations, BracketedUnlessKept(context.KeepFieldNames(), 0));
        // Every field is null until an element gives it a text.
        for (TTrValue& value : context.Record()) value.ValueIsNull = true;
        context.SetFirstRecordInFile();
        ReadRecords(context, s);
    } catch (const std::runtime_error& e) {
        context.Log(TLogLevel::Error, e.what());
    } catch (const std::bad_alloc&) {
        context.Log(TLogLevel::Error, "XML file " + file + ": out of memory");
    }
    FTransformed.reset();
    context.ReportProgress();
}

}  // namespace

std::unique_ptr<TSource> MakeXmlSource() {
    return std::make_unique<TXmlSource>();
}

}  // namespace quillon
