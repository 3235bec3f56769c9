// Building and reading single XML elements as plain text, for small headers.
#include "util/xml_element.h"

#include <algorithm>

#include "util/ascii_text.h"

namespace quillon {

namespace {

// Position of the first case-insensitive match of Part in Text, compared char by char through
// AsciiLower, or npos when there is none.
std::size_t FindNoCase(std::string_view Text, std::string_view Part) {
    const auto equal = [](char a, char b) { return AsciiLower(a) == AsciiLower(b); };
    const auto it = std::search(Text.begin(), Text.end(), Part.begin(), Part.end(), equal);
    return it == Text.end() ? std::string_view::npos : static_cast<std::size_t>(it - Text.begin());
}

}  // namespace

std::string MakeXmlElement(std::string_view Value, std::string_view Tag) {
    std::string result;
    // The five extra bytes are the "<", ">", "</" and ">" around the tags.
    result.reserve(Value.size() + 2 * Tag.size() + 5);
    result.append("<").append(Tag).append(">").append(Value).append("</").append(Tag).append(">");
    return result;
}

std::string GetXmlElementValue(std::string_view Xml, std::string_view Tag) {
    std::string closing = "</";
    closing.append(Tag).append(">");
    // The closing tag is found first and Xml is cut before it, so an opening tag that only occurs
    // after the closing one is not seen and the result is empty.
    const std::size_t end = FindNoCase(Xml, closing);
    if (end != std::string_view::npos) Xml = Xml.substr(0, end);
    std::string opening = "<";
    opening.append(Tag).append(">");
    const std::size_t begin = FindNoCase(Xml, opening);
    if (begin == std::string_view::npos) return {};
    // Everything after the opening tag up to the cut: for "<a><b>1</b></a>" and Tag "b" the cut is
    // at 7, the opening at 3, giving "1"; without a closing tag the rest of Xml is returned.
    return std::string(Xml.substr(begin + opening.size()));
}

}  // namespace quillon
