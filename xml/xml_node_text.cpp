/*
 * Joins a node's direct text and CDATA children in sibling order; text nested inside child
 * elements is not collected.
 */
#include "xml/xml_node_text.h"

namespace quillon {

std::string GetNodeText(const xmlNode* node) {
    std::string text;
    if (node == nullptr) return text;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        // Children with null content add nothing.
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content != nullptr)
            text += reinterpret_cast<const char*>(child->content);
    }
    return text;
}

}  // namespace quillon
