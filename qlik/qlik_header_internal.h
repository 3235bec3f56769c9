// Reading the XML table header of a QVX or QVD file. Elements may come in any order and
// unknown ones are skipped; an element that is missing or empty keeps its setting's
// default unless the format needs it. A header that is cut, that the XML reader cannot
// parse, that lacks a needed element, or whose value does not fit its setting raises
// EQlikFileError naming the element and its byte offset in the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qlik/xml_document.h"

namespace quillon {

class TQlikHeaderReader {
public:
    using TElement = TXmlDocument::TElement;

    // Parses text (the header bytes from the start of the file, which must outlive the
    // reader) and checks that its top element is called rootName.
    TQlikHeaderReader(std::string_view text, std::string_view rootName);

    const TElement* Root() const { return FRoot; }
    const TElement* Child(const TElement* parent, std::string_view name) const { return FDoc.Child(parent, name); }
    std::vector<const TElement*> Children(const TElement* parent, std::string_view name) const {
        return FDoc.Children(parent, name);
    }
    // The raw content of an element, child markup included.
    std::string_view Raw(const TElement* element) const { return FDoc.Raw(element); }

    // The child called name of parent that the format needs; raises when it is missing.
    // owner names the parent in the message ("the table", "field \"A\"").
    const TElement* Required(const TElement* parent, std::string_view name, std::string_view owner) const;

    // Each reads the child called name of parent into out and returns true; a missing or
    // empty element leaves out as it is and returns false. A value that does not convert
    // or lies outside min..max raises.
    bool Text(const TElement* parent, std::string_view name, std::string& out) const;
    bool Integer(const TElement* parent, std::string_view name, std::string_view owner, std::int64_t min,
                 std::int64_t max, std::int64_t& out) const;
    bool Int32(const TElement* parent, std::string_view name, std::string_view owner, std::int32_t& out,
               std::int32_t min = INT32_MIN) const;
    bool Boolean(const TElement* parent, std::string_view name, std::string_view owner, bool& out) const;
    // One of names (any ASCII case), as its index; a text that is none of them raises.
    bool Choice(const TElement* parent, std::string_view name, std::string_view owner,
                std::span<const std::string_view> names, int& out) const;
    // A time stamp "YYYY-MM-DD HH:NN:SS" (or with milliseconds, or a date alone) as a day
    // number. These are descriptions only, so a text in another form gives 0.
    void Stamp(const TElement* parent, std::string_view name, double& out) const;

    // Raises "the table header is damaged at byte N: what" for the element.
    [[noreturn]] void Fail(const TElement* at, const std::string& what) const;

private:
    // The text of the child, or nullptr for a missing element; value gets its text.
    const TElement* Value(const TElement* parent, std::string_view name, std::string& value) const;
    [[noreturn]] void BadValue(const TElement* element, std::string_view name, std::string_view owner,
                               const std::string& value, const std::string& expected) const;

    TXmlDocument FDoc;
    const TElement* FRoot = nullptr;
};

}  // namespace quillon
