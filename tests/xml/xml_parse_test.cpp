// The safe parse: entities, CDATA, the encoding fallback, and what a document may not
// pull in.
#include "xml/xml_parse.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "xml/xml_node_text.h"

namespace quillon {
namespace {

// Parses under the name "test.xml" with an optional encoding hint and joins the root's text while
// doc is still in scope, since GetNodeText reads from the parsed tree.
std::string RootText(const std::string& xml, const char* hint = nullptr) {
    TXmlDocPtr doc = ParseXmlDocument(xml, "test.xml", hint);
    return GetNodeText(xmlDocGetRootElement(doc.get()));
}

TEST(XmlParse, NodeTextJoinsTextAndCdataChildrenOnly) {
    // Only direct text and CDATA children are joined: the text inside b and the comment are
    // dropped, and CDATA content comes through literally with its angle brackets.
    EXPECT_EQ(RootText("<a>one<b>skipped</b><![CDATA[<two>]]><!-- no -->three</a>"), "one<two>three");
    // An internal entity declared in the DOCTYPE is expanded, and predefined and numeric
    // references are decoded; the numeric one comes out as UTF-8 bytes.
    EXPECT_EQ(RootText("<!DOCTYPE a [<!ENTITY e \"expanded\">]><a>x &e; &amp; &#233;</a>"), "x expanded & \xC3\xA9");
    // A null node gives an empty string rather than failing.
    EXPECT_EQ(GetNodeText(nullptr), "");
}

TEST(XmlParse, EncodingFromDocumentBeforeHint) {
    // Declared Latin-1 wins over a hint; an undeclared document takes the hint.
    EXPECT_EQ(RootText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", "UTF-8"), "\xC3\xA9");
    // With no declaration and no byte order mark, the lone high byte is read by the hint and comes
    // out as the same two UTF-8 bytes.
    EXPECT_EQ(RootText("<a>\xE9</a>", "windows-1252"), "\xC3\xA9");
    // The FF FE mark at the start decides the encoding even though the hint names a single-byte
    // code page.
    static constexpr char kUtf16[] = "\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0";
    // The literal holds zero bytes, so the string is built with an explicit length; sizeof minus
    // one drops the literal's terminating NUL.
    EXPECT_EQ(RootText(std::string(kUtf16, sizeof kUtf16 - 1), "windows-1252"), "\xC3\xA9");
}

TEST(XmlParse, ExternalResourcesAreRefused) {
    // A real file is written so that a parser fetching the external entity would put its content
    // into the text.
    const std::string secret = testing::TempDir() + "quillon_xml_secret.txt";
    std::ofstream(secret) << "SECRET";
    const std::string xxe = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret + "\">]><a>&e;</a>";
    std::string text;
    // Either refusing with TXmlError or expanding the entity to nothing passes; only the file's
    // content reaching the text fails.
    try {
        text = RootText(xxe);
    } catch (const TXmlError&) {
    }
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    std::remove(secret.c_str());
}

TEST(XmlParse, ErrorsNameDocumentPlaceAndReason) {
    try {
        // The mismatched closing tag is on the second line, so the message must start with the
        // document name and that line; rfind with position 0 tests only the prefix.
        ParseXmlDocument("<a>\n<b></a>", "feed.xml");
        FAIL() << "no error";
    } catch (const TXmlError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("feed.xml: line 2", 0), 0u) << what;
    }
    // Billion laughs: libxml2's amplification limit stops it.
    std::string bomb = "<!DOCTYPE a [<!ENTITY a0 \"xxxxxxxxxxxxxxxx\">";
    // Each entity a1 to a11 references the one before it ten times, so a11 would expand to 16 ×
    // 10^11 bytes, about 1.6 TB.
    for (int i = 1; i < 12; ++i)
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
            std::string s;
            for (int j = 0; j < 10; ++j) s += "&a" + std::to_string(i - 1) + ";";
            return s;
        }() + "\">";
    bomb += "]><a>&a11;</a>";
    EXPECT_THROW(ParseXmlDocument(bomb, "bomb.xml"), TXmlError);
}

}  // namespace
}  // namespace quillon
