// A small, bounded XML reader for headers and other small documents.
#include "qlik/xml_document.h"

#include <cstring>

#include "util/ascii_text.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// Parse fails with "elements nested too deeply" once 256 elements are open at the same time, and
// with "too many elements" once the element table holds 4,000,000 entries.
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxElements = 4'000'000;

// Every byte except whitespace and the markup characters counts as part of a name. Names are
// therefore not checked against XML name rules, so "a:b", digits and UTF-8 bytes all pass.
bool IsNameChar(char c) {
    return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '>' && c != '/' && c != '=' && c != '<' &&
           c != '"' && c != '\'';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes character data, appending to out; an unknown or malformed entity stays as it is.
void AppendDecoded(std::string& out, std::string_view s) {
    // Copies the text between references unchanged and replaces each reference it recognises.
    // Nothing is decoded twice: "&amp;lt;" becomes "&lt;", not "<".
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, amp - i));
        const std::size_t semi = s.find(';', amp);
        // Without a ';' within 12 bytes of the '&', the '&' is literal. Only the '&' is written
        // and scanning resumes after it, so "a & b; c" comes out unchanged.
        if (semi == std::string_view::npos || semi - amp > 12) {
            out.push_back('&');
            i = amp + 1;
            continue;
        }
        const std::string_view name = s.substr(amp + 1, semi - amp - 1);
        if (name == "amp")
            out.push_back('&');
        else if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "quot")
            out.push_back('"');
        else if (name == "apos")
            out.push_back('\'');
        else if (name.size() > 1 && name[0] == '#') {
            // Numeric references: "&#65;" and "&#x41;" both give 'A', appended as UTF-8. A name of
            // just "#x" leaves no digits, so ok is false.
            std::uint32_t cp = 0;
            bool ok = true;
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            ok = !digits.empty();
            for (char c : digits) {
                int v = -1;
                if (c >= '0' && c <= '9')
                    v = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    v = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    v = c - 'A' + 10;
                // Stops as soon as the value passes 0x10FFFF, before the next multiply. The 32-bit
                // accumulator therefore cannot wrap to a small valid value on a long digit string.
                if (v < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            }
            // Zero, values above 0x10FFFF and UTF-16 surrogates are not characters. Their
            // reference is copied verbatim, so "&#xD800;" stays as these eight bytes.
            if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                out.append(s.substr(amp, semi - amp + 1));
            } else {
                AppendUtf8(out, static_cast<char32_t>(cp));
            }
        } else {
            out.append(s.substr(amp, semi - amp + 1));
        }
        i = semi + 1;
    }
}

}  // namespace

// Stores the reason, its offset and the combined message, and always returns false. Callers can
// then write "return Fail(...)".
bool TXmlDocument::Fail(std::size_t at, const char* what) {
    FErrorWhat = what;
    FErrorOffset = at;
    FError = FErrorWhat + " at offset " + std::to_string(at);
    return false;
}

// Parses in a single pass into a flat element table linked by index. Attributes are checked for
// form but not stored, and character data is not copied: elements keep only byte ranges into text.
// The text must therefore outlive the document.
bool TXmlDocument::Parse(std::string_view text) {
    FText = text;
    FElements.clear();
    FError.clear();
    FErrorWhat.clear();
    FErrorOffset = 0;
    std::vector<std::int32_t> open;
    std::size_t i = 0;
    // A UTF-8 byte order mark before the first tag is skipped.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    // On failure, every still-open element gets its ContentEnd set to the error offset. Raw and
    // Text on a partly parsed document then stay inside the text.
    auto closeAllAt = [&](std::size_t at) {
        for (std::int32_t e : open) FElements[static_cast<std::size_t>(e)].ContentEnd = at;
    };
    while (i < text.size()) {
        const std::size_t lt = text.find('<', i);
        // Text after the last '<' holds no markup and needs no scanning.
        if (lt == std::string_view::npos) break;
        i = lt;
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<?")) {
            const std::size_t end = text.find("?>", i + 2);
            // The comma operator fixes the open elements first, then returns Fail's false.
            if (end == std::string_view::npos) return closeAllAt(i), Fail(i, "unterminated processing instruction");
            i = end + 2;
        } else if (rest.starts_with("<!--")) {
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos) return closeAllAt(i), Fail(i, "unterminated comment");
            i = end + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = text.find("]]>", i + 9);
            if (end == std::string_view::npos) return closeAllAt(i), Fail(i, "unterminated CDATA section");
            i = end + 3;
        } else if (rest.starts_with("<!")) {
            // Document type declarations could define entities; headers never need one.
            return closeAllAt(i), Fail(i, "document type declarations are not accepted");
        } else if (rest.starts_with("</")) {
            std::size_t j = i + 2;
            while (j < text.size() && IsNameChar(text[j])) ++j;
            const std::string_view name = text.substr(i + 2, j - i - 2);
            while (j < text.size() && IsSpace(text[j])) ++j;
            if (j >= text.size() || text[j] != '>') return closeAllAt(i), Fail(i, "malformed end tag");
            // The end tag is compared, ignoring case, only with the innermost open element.
            // "<a><b></a>" therefore fails here rather than closing both.
            if (open.empty() || !EqualsIgnoringCase(FElements[static_cast<std::size_t>(open.back())].Name, name))
                return closeAllAt(i), Fail(i, "end tag without matching start tag");
            // Content ends at the '<' of the end tag, so Raw excludes the tag itself.
            FElements[static_cast<std::size_t>(open.back())].ContentEnd = i;
            open.pop_back();
            i = j + 1;
        } else {
            std::size_t j = i + 1;
            while (j < text.size() && IsNameChar(text[j])) ++j;
            const std::string_view name = text.substr(i + 1, j - i - 1);
            if (name.empty()) return closeAllAt(i), Fail(i, "malformed start tag");
            // Attributes are skipped; quoted values may hold '>'.
            bool selfClosing = false;
            // Each pass reads one attribute of the form name = quoted value, or stops at '>' or
            // "/>". For "/>", j is left on the '>'.
            for (;;) {
                while (j < text.size() && IsSpace(text[j])) ++j;
                if (j >= text.size()) return closeAllAt(i), Fail(i, "unterminated start tag");
                if (text[j] == '>') break;
                if (text[j] == '/' && j + 1 < text.size() && text[j + 1] == '>') {
                    selfClosing = true;
                    ++j;
                    break;
                }
                const std::size_t attrStart = j;
                while (j < text.size() && IsNameChar(text[j])) ++j;
                while (j < text.size() && IsSpace(text[j])) ++j;
                if (j == attrStart || j >= text.size() || text[j] != '=')
                    return closeAllAt(i), Fail(i, "malformed attribute");
                ++j;
                while (j < text.size() && IsSpace(text[j])) ++j;
                if (j >= text.size() || (text[j] != '"' && text[j] != '\''))
                    return closeAllAt(i), Fail(i, "malformed attribute");
                // The value ends at the next quote of the same kind it began with, so "a='x\"y'"
                // is one value.
                const std::size_t close = text.find(text[j], j + 1);
                if (close == std::string_view::npos) return closeAllAt(i), Fail(i, "unterminated attribute");
                j = close + 1;
            }
            if (open.size() >= kMaxDepth) return closeAllAt(i), Fail(i, "elements nested too deeply");
            if (FElements.size() >= kMaxElements) return closeAllAt(i), Fail(i, "too many elements");
            // A second root gets no closeAllAt, because no element is open at that point.
            if (open.empty() && !FElements.empty()) return Fail(i, "a second top-level element");
            TElement element;
            element.Name = name;
            // Content begins after the '>'. For a self-closing element, begin equals end, so Raw
            // and Text return empty.
            element.ContentBegin = element.ContentEnd = j + 1;
            const auto index = static_cast<std::int32_t>(FElements.size());
            if (!open.empty()) {
                TElement& parent = FElements[static_cast<std::size_t>(open.back())];
                // New children are appended at LastChild, which keeps document order. FirstChild
                // and NextSibling form the list that Child and Children walk.
                if (parent.LastChild < 0)
                    parent.FirstChild = index;
                else
                    FElements[static_cast<std::size_t>(parent.LastChild)].NextSibling = index;
                parent.LastChild = index;
            }
            FElements.push_back(element);
            // Only elements that still await an end tag are pushed.
            if (!selfClosing) open.push_back(index);
            i = j + 1;
        }
    }
    // An element left open when the text runs out makes the whole parse fail, even though the
    // element table stays filled.
    if (!open.empty()) {
        closeAllAt(text.size());
        return Fail(text.size(), "unexpected end of header");
    }
    return true;
}

// Returns the first child whose name matches, ignoring case. A null parent gives null, so nested
// lookups like Child(Child(root, "A"), "B") need no checks in between.
const TXmlDocument::TElement* TXmlDocument::Child(const TElement* parent, std::string_view name) const {
    if (parent == nullptr) return nullptr;
    for (std::int32_t c = parent->FirstChild; c >= 0; c = FElements[static_cast<std::size_t>(c)].NextSibling) {
        if (EqualsIgnoringCase(FElements[static_cast<std::size_t>(c)].Name, name))
            return &FElements[static_cast<std::size_t>(c)];
    }
    return nullptr;
}

// All matching children, in document order; empty for a null parent.
std::vector<const TXmlDocument::TElement*> TXmlDocument::Children(const TElement* parent, std::string_view name) const {
    std::vector<const TElement*> result;
    if (parent == nullptr) return result;
    for (std::int32_t c = parent->FirstChild; c >= 0; c = FElements[static_cast<std::size_t>(c)].NextSibling) {
        if (EqualsIgnoringCase(FElements[static_cast<std::size_t>(c)].Name, name))
            result.push_back(&FElements[static_cast<std::size_t>(c)]);
    }
    return result;
}

// The content bytes exactly as written: entities stay undecoded and child markup is included.
std::string_view TXmlDocument::Raw(const TElement* element) const {
    if (element == nullptr || element->ContentEnd < element->ContentBegin) return {};
    return FText.substr(element->ContentBegin, element->ContentEnd - element->ContentBegin);
}

// Character data with entities decoded, CDATA kept verbatim, and comments and child tags dropped.
// For example, "a&amp;<b>x</b>c" gives "a&xc": "a&amp;" decodes to "a&", "<b>" is skipped, "x" is
// kept, "</b>" is skipped, and "c" is kept.
std::string TXmlDocument::Text(const TElement* element) const {
    std::string out;
    const std::string_view raw = Raw(element);
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t lt = raw.find('<', i);
        AppendDecoded(out, raw.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i));
        if (lt == std::string_view::npos) break;
        const std::string_view rest = raw.substr(lt);
        std::size_t end;
        if (rest.starts_with("<![CDATA[")) {
            end = raw.find("]]>", lt + 9);
            // An unterminated CDATA section ends the text, and everything from its start is
            // dropped.
            if (end == std::string_view::npos) break;
            out.append(raw.substr(lt + 9, end - lt - 9));
            i = end + 3;
            continue;
        }
        if (rest.starts_with("<!--")) {
            end = raw.find("-->", lt + 4);
            i = end == std::string_view::npos ? raw.size() : end + 3;
            continue;
        }
        // Markup of a child element: skip the tag, keep the character data around it.
        end = raw.find('>', lt);
        // A '<' with no later '>' drops the rest of the content.
        i = end == std::string_view::npos ? raw.size() : end + 1;
    }
    return out;
}

}  // namespace quillon
