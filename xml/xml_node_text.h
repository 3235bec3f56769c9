// Text of a node in a parsed document.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace quillon {

// The text and CDATA children of node joined in document order; element children,
// comments and processing instructions are skipped; nullptr gives "".
std::string GetNodeText(const xmlNode* node);

}  // namespace quillon
