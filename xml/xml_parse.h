// The one way XML is parsed here. Every document comes from bytes or a stream we
// opened ourselves; inside a document nothing may reach out: no network, no external
// entity, no external DTD, no XInclude. Internal entities are expanded within
// libxml2's own limits (entity loops and amplification are errors). Sources that read
// XML (workbooks, the XML source, feeds, web-service answers) use these options and
// this parse, so the rule lives in one place.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillon {

// A document's or reader's failure: what was being parsed, where and why.
class TXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlDocFree>;

// Options for every parser and text reader: expand internal entities, never touch the
// network, keep libxml2's size limits, and report through our error text instead of
// printing.
inline constexpr int kSafeXmlOptions = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Makes libxml2's loader refuse everything: what a document names inside itself
// (external entities, the external DTD subset) is never loaded. So every document must
// be handed to libxml2 as bytes, a file descriptor or read callbacks, never as a name
// for libxml2 to open (xmlReadFile, xmlReaderForFile would be refused too). Called by
// every routine here; callers that build their own parsers or readers call it first.
void EnsureXmlSafety();

// Parses a whole document from bytes. The encoding is what the byte-order mark or the
// XML declaration says; encodingHint (an HTTP charset, or nullptr) is used only when
// the document declares none. name says what is parsed in the error text. Throws
// TXmlError "<name>: line L, column C: <reason>".
TXmlDocPtr ParseXmlDocument(std::string_view bytes, const std::string& name, const char* encodingHint = nullptr);

// "<name>: line L, column C: <reason>" from libxml2's last error (or "not
// well-formed" when it recorded none), then clears it.
std::string XmlErrorText(const std::string& name);

}  // namespace quillon
