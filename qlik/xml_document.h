// The project's small, bounded XML reader, for the table headers of QVX and QVD files
// and other small documents. It builds a tree of elements over the text and never
// loads anything: a document type
// declaration ends the parse, and only the five predefined entities and character
// references are decoded. A syntax error ends the parse and keeps the elements read so
// far, so a damaged header still yields what came before the damage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class TXmlDocument {
public:
    struct TElement {
        std::string_view Name;
        std::size_t ContentBegin = 0;  // raw content, as offsets into the text
        std::size_t ContentEnd = 0;
        std::int32_t FirstChild = -1;
        std::int32_t LastChild = -1;
        std::int32_t NextSibling = -1;
    };

    // Parses text, which must outlive the document. Returns false at a syntax error
    // (Error() says what and where); the elements before it stay usable.
    bool Parse(std::string_view text);
    const std::string& Error() const { return FError; }
    // What the syntax error is, and the offset into the text where it was found.
    const std::string& ErrorWhat() const { return FErrorWhat; }
    std::size_t ErrorOffset() const { return FErrorOffset; }

    // The first top-level element, or nullptr.
    const TElement* Root() const { return FElements.empty() ? nullptr : &FElements[0]; }
    // The first child element of parent whose name equals name (any case), or nullptr.
    const TElement* Child(const TElement* parent, std::string_view name) const;
    // All child elements of parent with that name, in document order.
    std::vector<const TElement*> Children(const TElement* parent, std::string_view name) const;
    // Text of an element: its content with markup removed and entities decoded (the
    // headers read it from leaf elements); empty for nullptr.
    std::string Text(const TElement* element) const;
    // The raw content of an element, child markup included.
    std::string_view Raw(const TElement* element) const;

private:
    bool Fail(std::size_t at, const char* what);

    std::string_view FText;
    std::vector<TElement> FElements;
    std::string FError;
    std::string FErrorWhat;
    std::size_t FErrorOffset = 0;
};

}  // namespace quillon
