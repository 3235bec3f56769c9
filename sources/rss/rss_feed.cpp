// RSS feed items from a parsed document, each item walked once.
#include "sources/rss/rss_feed.h"

#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <new>

#include "xml/xml_node_text.h"

namespace quillon {

// The two arrays are parallel: index i names the same field in both. For example, the element
// "author" fills the field "[Author]".
const std::array<const char*, kRssFieldCount> kRssFieldNames = {"[guid]",  "[category]",    "[Author]", "[pubDate]",
                                                                "[Title]", "[Description]", "[link]"};
const std::array<const char*, kRssFieldCount> kRssElementNames = {"guid",  "category",    "author", "pubDate",
                                                                  "title", "description", "link"};

namespace {

// Only an element with no namespace and exactly this local name matches, case-sensitively.
bool IsElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->ns == nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The first matching direct child is returned; later ones are ignored.
xmlNode* FirstChild(xmlNode* parent, const char* name) {
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (IsElement(child, name)) return child;
    return nullptr;
}

// The search starts at node itself and walks its following siblings. Passing the channel's first
// child finds the first item, and passing an item's next sibling finds the next item.
xmlNode* ItemFrom(xmlNode* node) {
    for (; node != nullptr; node = node->next)
        if (IsElement(node, "item")) return node;
    return nullptr;
}

// Only element children count; text, CDATA and comment children do not.
bool HoldsElements(const xmlNode* node) {
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE) return true;
    return false;
}

// The content of an element as the feed has it: its text (text and CDATA joined) when
// it holds no element, else its inner markup as written, child by child (a CDATA
// section among the elements gives the markup it holds). Each child is written from a
// copy in a document of its own, so a namespace declared above it comes with it.
std::string ElementValue(const xmlNode* node) {
    // An absent field (null) and an element without element children both take GetNodeText's
    // result.
    if (node == nullptr || !HoldsElements(node)) return GetNodeText(node);
    // The buffer and the scratch document are freed on every exit, including the throws below.
    const std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
    const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> scratch(xmlNewDoc(BAD_CAST "1.0"), &xmlFreeDoc);
    if (!buffer || !scratch) throw std::bad_alloc();
    std::string out;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        // A CDATA section's content is appended as it is, without escaping.
        if (child->type == XML_CDATA_SECTION_NODE) {
            if (child->content != nullptr) out += reinterpret_cast<const char*>(child->content);
            continue;
        }
        // Each child is deep-copied (third argument 1) into the scratch document and freed again
        // before the next child.
        const std::unique_ptr<xmlNode, decltype(&xmlFreeNode)> copy(xmlDocCopyNode(child, scratch.get(), 1),
                                                                    &xmlFreeNode);
        if (!copy) throw std::bad_alloc();
        // The buffer is emptied for each child, so each dump is appended once. A child whose dump
        // fails is left out. Level 0 and format 0 add no indentation.
        xmlBufferEmpty(buffer.get());
        if (xmlNodeDump(buffer.get(), scratch.get(), copy.get(), 0, 0) < 0) continue;
        out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                   static_cast<std::size_t>(xmlBufferLength(buffer.get())));
    }
    return out;
}

}  // namespace

// All state is reset before the new document is examined. A document without an "rss" root or a
// channel therefore ends with zero items, and NextItem returns false.
void TRssFeed::Parse(std::string_view bytes, const std::string& name, const std::string& charsetHint) {
    FDoc = ParseXmlDocument(bytes, name, charsetHint.empty() ? nullptr : charsetHint.c_str());
    FChannel = nullptr;
    FNext = nullptr;
    FCount = 0;
    xmlNode* root = xmlDocGetRootElement(FDoc.get());
    if (root == nullptr || !IsElement(root, "rss")) return;
    FChannel = FirstChild(root, "channel");
    if (FChannel == nullptr) return;
    FNext = ItemFrom(FChannel->children);
    // One pass counts the items ahead of delivery, so ItemCount is known before the first
    // NextItem.
    for (xmlNode* item = FNext; item != nullptr; item = ItemFrom(item->next)) ++FCount;
}

// Children are scanned once. Each field takes the first un-namespaced child with its element name,
// and the scan stops early once all seven are found. All seven entries of fields are overwritten;
// a field with no element gets ElementValue of null.
bool TRssFeed::NextItem(std::array<std::string, kRssFieldCount>& fields) {
    if (FNext == nullptr) return false;
    std::array<const xmlNode*, kRssFieldCount> found{};
    std::size_t missing = kRssFieldCount;
    for (const xmlNode* child = FNext->children; child != nullptr && missing > 0; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || child->ns != nullptr) continue;
        const char* name = reinterpret_cast<const char*>(child->name);
        for (std::size_t i = 0; i < kRssFieldCount; ++i)
            if (found[i] == nullptr && std::strcmp(name, kRssElementNames[i]) == 0) {
                found[i] = child;
                --missing;
                break;
            }
    }
    for (std::size_t i = 0; i < kRssFieldCount; ++i) fields[i] = ElementValue(found[i]);
    // The cursor moves to the next item among the channel's later children.
    FNext = ItemFrom(FNext->next);
    return true;
}

}  // namespace quillon
