#include "xml/xml_parse.h"

#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace quillon {

namespace {

// Every document we parse is opened by us (bytes, a file descriptor, read callbacks),
// never by libxml2 from a name; so libxml2's loader is only ever asked for what a
// document names inside itself (external entities, the external DTD subset), and that
// is refused. libxml2 reports the refusal ("failed to load external entity").
xmlParserInput* RefuseExternalResource(const char*, const char*, xmlParserCtxt*) {
    return nullptr;
}

}  // namespace

void EnsureXmlSafety() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternalResource);
    });
}

std::string XmlErrorText(const std::string& name) {
    const xmlError* error = xmlGetLastError();
    std::string text = name;
    if (error == nullptr || error->message == nullptr) {
        text += ": the XML is not well-formed";
    } else {
        if (error->line > 0) text += ": line " + std::to_string(error->line);
        if (error->int2 > 0) text += ", column " + std::to_string(error->int2);
        std::string reason = error->message;
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
        text += ": " + reason;
    }
    xmlResetLastError();
    return text;
}

TXmlDocPtr ParseXmlDocument(std::string_view bytes, const std::string& name, const char* encodingHint) {
    EnsureXmlSafety();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw TXmlError(name + ": the document is over 2 GiB");
    xmlResetLastError();
    // The hint is only a fallback: a byte-order mark or a declared encoding wins, so
    // look for a declaration before passing it on.
    const char* encoding = nullptr;
    if (encodingHint != nullptr && *encodingHint != '\0') {
        const std::string_view head = bytes.substr(0, 512);
        const auto starts = [&](std::string_view prefix) { return head.substr(0, prefix.size()) == prefix; };
        const bool hasBom = starts("\xEF\xBB\xBF") || starts("\xFE\xFF") || starts("\xFF\xFE") ||
                            (head.size() >= 2 && (head[0] == '\0' || head[1] == '\0'));
        const bool declares =
            starts("<?xml") && head.substr(0, head.find("?>")).find("encoding") != std::string_view::npos;
        if (!hasBom && !declares) encoding = encodingHint;
    }
    xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(), encoding, kSafeXmlOptions);
    if (doc == nullptr) throw TXmlError(XmlErrorText(name));
    return TXmlDocPtr(doc);
}

}  // namespace quillon
