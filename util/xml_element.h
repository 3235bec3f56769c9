// Building and reading single XML elements as plain text, for small headers.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// "<Tag>Value</Tag>"; Value is not escaped.
std::string MakeXmlElement(std::string_view Value, std::string_view Tag);

// The text between the first "<Tag>" and the first "</Tag>" of Xml, both found without
// regard to ASCII case; empty when the opening element is missing or comes after the
// closing one. An opening element with attributes is not recognised; nothing is
// unescaped.
std::string GetXmlElementValue(std::string_view Xml, std::string_view Tag);

}  // namespace quillon
