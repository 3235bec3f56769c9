// Feed items from bytes: fields by exact element name, first of each, any order.
#include "sources/rss/rss_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

using TItems = std::vector<std::array<std::string, kRssFieldCount>>;

TItems Items(const std::string& xml, const std::string& charset = {}) {
    TRssFeed feed;
    feed.Parse(xml, "feed", charset);
    TItems items;
    std::array<std::string, kRssFieldCount> fields;
    while (feed.NextItem(fields)) items.push_back(fields);
    EXPECT_EQ(items.size(), feed.ItemCount());
    return items;
}

TEST(RssFeed, FieldsComeFromTheItemsOwnElements) {
    const TItems items = Items(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom" xmlns:dc="http://purl.org/dc/elements/1.1/">
 <channel><title>Channel</title><link>http://channel/</link>
  <item><link>http://a/</link><title>A &amp; B</title><atom:link href="x">atom</atom:link>
   <category>first</category><category>second</category><guid>g1</guid>
   <description><![CDATA[<p>html</p>]]> and text</description><author>me@x</author>
   <pubDate>Mon, 01 Jan 2024 00:00:00 GMT</pubDate><dc:creator>not the author</dc:creator></item>
  <item><Title>case matters</Title></item>
  <item><title>third</title></item>
 </channel></rss>)");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (std::array<std::string, kRssFieldCount>{"g1", "first", "me@x", "Mon, 01 Jan 2024 00:00:00 GMT",
                                                                 "A & B", "<p>html</p> and text", "http://a/"}));
    EXPECT_EQ(items[1], (std::array<std::string, kRssFieldCount>{}));
    EXPECT_EQ(items[2][4], "third");
}

TEST(RssFeed, ElementsHoldingMarkupGiveTheMarkup) {
    const TItems items = Items(R"(<rss><channel>
  <item><title><p>Item Title</p></title>
   <description><div xmlns="http://www.w3.org/1999/xhtml"><table><tr><td a="1">x &amp; y</td></tr></table></div></description></item>
  <item><description>before <b>bold</b><br/> after &lt;i&gt;<![CDATA[<em>c</em>]]></description></item>
 </channel></rss>)");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0][4], "<p>Item Title</p>");
    EXPECT_EQ(items[0][5],
              "<div xmlns=\"http://www.w3.org/1999/xhtml\"><table><tr><td a=\"1\">x &amp; y</td></tr></table></div>");
    EXPECT_EQ(items[1][5], "before <b>bold</b><br/> after &lt;i&gt;<em>c</em>");
    // A prefix declared above the element is declared in its markup.
    EXPECT_EQ(Items("<rss xmlns:x=\"urn:x\"><channel><item><description><x:p>hi</x:p></description></item></channel>"
                    "</rss>")[0][5],
              "<x:p xmlns:x=\"urn:x\">hi</x:p>");
}

TEST(RssFeed, DocumentsWithoutItemsGiveNone) {
    for (const std::string xml : {"<rss><channel><title>t</title></channel></rss>", "<rss/>",
                                  "<feed><channel><item/></channel></feed>", "<rss><item/></rss>"})
        EXPECT_TRUE(Items(xml).empty()) << xml;
    // Elements after the items change nothing.
    EXPECT_EQ(Items("<rss><channel><item/><item/><image/><textInput/></channel></rss>").size(), 2u);
}

TEST(RssFeed, TheEncodingComesFromTheDocumentElseTheHint) {
    const std::string latin1 = "<rss><channel><item><title>caf\xe9</title></item></channel></rss>";
    EXPECT_EQ(Items("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + latin1)[0][4], "caf\u00e9");
    EXPECT_EQ(Items(latin1, "windows-1252")[0][4], "caf\u00e9");
    EXPECT_EQ(Items("<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + latin1, "UTF-8")[0][4], "caf\u00e9");
    EXPECT_THROW(Items(latin1), TXmlError);  // UTF-8 by default, and not valid UTF-8
}

TEST(RssFeed, BadDocumentsAreErrorsAndEntitiesStayInside) {
    EXPECT_THROW(Items("<html><body><p>Not found<br></body></html>"), TXmlError);
    EXPECT_THROW(Items("<rss><channel><item><title>cut"), TXmlError);
    const std::string external = R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<rss><channel><item><title>&x;</title></item></channel></rss>)";
    try {
        const TItems items = Items(external);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0][4].find("root:"), std::string::npos);
    } catch (const TXmlError&) {
        // Refusing the document is as good as leaving the entity unread.
    }
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">";
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    for (int i = 1; i < 10; ++i) {
        bomb += std::string("<!ENTITY ") + names[i] + " \"";
        for (int k = 0; k < 10; ++k) bomb += std::string("&") + names[i - 1] + ";";
        bomb += "\">";
    }
    bomb += "]><rss><channel><item><title>&j;</title></item></channel></rss>";
    EXPECT_THROW(Items(bomb), TXmlError);
}

}  // namespace
}  // namespace quillon
