// The items of an RSS 2.0 feed: the document parsed once from its bytes, the items of
// /rss/channel walked once in document order, and the seven fields of each taken from
// the item's first child element of that name (elements without a namespace, as RSS 2.0
// defines them; an "atom:link" is not the item's "link"). A field is the element's text,
// or its inner markup when it holds elements (a description of XHTML).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "xml/xml_parse.h"

namespace quillon {

inline constexpr std::size_t kRssFieldCount = 7;
// The field names, in record order, and the element each comes from.
extern const std::array<const char*, kRssFieldCount> kRssFieldNames;
extern const std::array<const char*, kRssFieldCount> kRssElementNames;

class TRssFeed {
public:
    // Parses the feed; the encoding comes from the byte-order mark or the XML
    // declaration, else from charsetHint (the HTTP charset, may be empty), else UTF-8.
    // Throws TXmlError naming `name` for bytes that are not well-formed XML.
    void Parse(std::string_view bytes, const std::string& name, const std::string& charsetHint);
    // Items of the channel; 0 for a document without an "rss" root or a channel.
    std::size_t ItemCount() const { return FCount; }
    // Fills the fields of the next item; false after the last.
    bool NextItem(std::array<std::string, kRssFieldCount>& fields);

private:
    TXmlDocPtr FDoc;
    xmlNode* FChannel = nullptr;
    xmlNode* FNext = nullptr;  // the next item element, or null
    std::size_t FCount = 0;
};

}  // namespace quillon
