// The XML source through the reader: fields from the names inside table elements,
// records from record elements, texts by element name, XSLT, and bad documents.
#include "sources/xml/xml_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "tests/util/test_files.h"

namespace quillon {
namespace {

// One delivered value as text plus a null flag; the defaulted == lets whole rows be compared in
// EXPECT_EQ.
struct TValue {
    std::string Text;
    bool Null;
    bool operator==(const TValue&) const = default;
};
// Failure output prints NULL for a null value and quotes text, so null and empty text look
// different.
std::ostream& operator<<(std::ostream& os, const TValue& v) {
    return os << (v.Null ? "NULL" : "'" + v.Text + "'");
}
using TRows = std::vector<std::vector<TValue>>;
const TValue kNull{"", true};
TValue V(const char* text) {
    return {text, false};
}

// Registers the XML kind and collects, through the reader's callbacks, each record, the field
// names and the log messages.
class XmlSource : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSource(dsXML, MakeXmlSource);
        reader.setOnSetData([this](const TTrValues& values) {
            std::vector<TValue> row;
            // names is rebuilt on every record, so after a read it holds the names carried by the
            // last record.
            names.clear();
            for (const TTrValue& v : values) {
                row.push_back({v.StrValue, v.ValueIsNull});
                names.push_back(v.FieldName);
            }
            rows.push_back(row);
        });
        reader.setOnWriteToLog([this](const std::string& s, const std::string& m) { log.emplace_back(s, m); });
    }

    // Binary mode keeps the bytes exactly as given, byte-order marks and Latin-1 bytes included.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir.File(name), std::ios::binary) << text;
        return dir.File(name);
    }

    // A limit of 0 reads everything; any other value turns ReadAllData off and caps the record
    // count. Fields the test set on c beforehand, such as the style sheet, carry over between
    // calls.
    void Read(const std::string& file, const std::string& table = "rows", const std::string& record = "row",
              std::uint32_t limit = 0) {
        c.ConnectionType = dsXML;
        c.SourceFile = file;
        c.XMLTableTag = table;
        c.XMLRecordTag = record;
        c.ReadAllData = limit == 0;
        c.NoOfRecordsToRead = limit;
        reader.setConnection(c);
        // rows and log are cleared first, so each call's results stand alone.
        rows.clear();
        log.clear();
        reader.ReadData();
    }

    // True when an entry has exactly this status and a message containing part anywhere.
    bool Logged(const std::string& status, const std::string& part) const {
        for (const auto& [s, m] : log)
            if (s == status && m.find(part) != std::string::npos) return true;
        return false;
    }

    test::TTempDir dir;
    TReaderConnection c;
    TDataReader reader;
    TRows rows;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> log;
};

// Three records sit inside the table element; the row after it, outside rows, must not become a
// record.
const char* const kPretty = R"(<?xml version="1.0"?>
<doc>
  <rows>
    <row>
      <id>1</id>
      <name>Ann</name>
    </row>
    <row>
      <id>2</id>
    </row>
    <row>
      <ID>3</ID>
      <name><![CDATA[a<b]]> &amp; c</name>
      <deep><inner>never</inner></deep>
    </row>
  </rows>
  <row><id>outside</id></row>
</doc>
)";

TEST_F(XmlSource, FieldsAndRecordsOfAPrettyPrintedFile) {
    Read(Write("a.xml", kPretty));
    // The table element and the record element come first as fields, then child names in the order
    // first seen, including deep and inner, which only the third record has.
    EXPECT_EQ(names, (std::vector<std::string>{"[rows]", "[row]", "[id]", "[name]", "[deep]", "[inner]"}));
    EXPECT_EQ(rows, (TRows{
                        {kNull, kNull, V("1"), V("Ann"), kNull, kNull},
                        // A missing child is null, not the value of the record before.
                        {kNull, kNull, V("2"), kNull, kNull, kNull},
                        // Names differing in case are one field; CDATA and text form one value;
                        // an element two levels down is a field but null.
                        {kNull, kNull, V("3"), V("a<b & c"), kNull, kNull},
                    }));
}

// group lies above the table element and gives no field; sub lies between the table and the record
// and is a field; a row element inside a second rows element is still a record.
TEST_F(XmlSource, AncestorsNestingAndTagChoices) {
    const std::string file = Write("n.xml",
                                   "<root><group>G1<rows>T<sub><row>R1<id>1</id></row></sub><row><id>2</id>"
                                   "<rows>x</rows></row></rows></group><rows><row/></rows></root>");
    Read(file, "rows", "row");
    EXPECT_EQ(names, (std::vector<std::string>{"[rows]", "[sub]", "[row]", "[id]"}));
    EXPECT_EQ(rows, (TRows{
                        {V("T"), kNull, V("R1"), V("1")},
                        // A child named like the table overrides the table's text.
                        {V("x"), kNull, kNull, V("2")},
                        {kNull, kNull, kNull, kNull},
                    }));
    // With no text around it, the CDATA section alone forms the value; the fields here are rows,
    // row and v.
    Read(Write("cdata.xml", "<rows><row><v><![CDATA[only <cdata>]]></v></row></rows>"));
    EXPECT_EQ(rows, (TRows{{kNull, kNull, V("only <cdata>")}})) << "CDATA alone is the value";
    Read(file, "rows", "rows");
    EXPECT_TRUE(rows.empty()) << "a table tag equal to the record tag gives no record";
    // A table tag that appears nowhere in the document gives no records.
    Read(file, "nothing", "row");
    EXPECT_TRUE(rows.empty());
}

TEST_F(XmlSource, LimitEndsTheWholeRead) {
    // Three records with a limit of 2: two are delivered, then AbortExecution is set, so the whole
    // read stops and not just this table.
    Read(Write("a.xml", kPretty), "rows", "row", 2);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(reader.AbortExecution);
    EXPECT_TRUE(Logged("Information", "Read first 2 records"));
}

TEST_F(XmlSource, DeclaredEncodingsAreHonoured) {
    // The encoding declaration is obeyed: the Latin-1 byte arrives converted to UTF-8 in the
    // value.
    Read(Write("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rows><row><n>caf\xE9</n></row></rows>"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], V("caf\xC3\xA9"));
    // UTF-16 LE with no declaration: the byte-order mark and a zero high byte after each ASCII
    // character. rows[0][1] is the record element's own text.
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("<rows><row>x</row></rows>")) utf16 += std::string{ch, '\0'};
    Read(Write("utf16.xml", utf16));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], V("x"));
}

TEST_F(XmlSource, StyleSheetsAndTheirLimits) {
    // The sheet turns attributes into elements; Bob has no age, and the empty age element that
    // results is read as null, not as empty text.
    const std::string file = Write("p.xml", "<people><person name=\"Ann\" age=\"31\"/><person name=\"Bob\"/></people>");
    const std::string sheet =
        Write("p.xsl", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><rows><xsl:for-each select="people/person">
    <row><name><xsl:value-of select="@name"/></name><age><xsl:value-of select="@age"/></age></row>
  </xsl:for-each></rows></xsl:template></xsl:stylesheet>)");
    c.XMLTransformationType = xttXSLT;
    c.XSLTFile = sheet;
    Read(file);
    EXPECT_EQ(rows, (TRows{{kNull, kNull, V("Ann"), V("31")}, {kNull, kNull, V("Bob"), kNull}}));

    // A style sheet may not write files.
    const std::string writer =
        Write("w.xsl", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
  xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
  <xsl:template match="/"><exsl:document href=")" +
                           dir.File("written.txt") +
                           R"(" method="text">x</exsl:document><rows/></xsl:template></xsl:stylesheet>)");
    // exsl:document would create written.txt; the read must instead log an error naming the sheet,
    // and the file must not exist afterwards.
    c.XSLTFile = writer;
    Read(file);
    EXPECT_TRUE(Logged("Error", "w.xsl")) << (log.empty() ? "" : log.back().second);
    EXPECT_FALSE(std::ifstream(dir.File("written.txt")).good());

    c.XSLTFile = dir.File("none.xsl");
    Read(file);
    EXPECT_TRUE(Logged("Error", "none.xsl"));

    // A few hundred bytes that double a text without end: stopped at the memory limit,
    // before the system runs out.
    c.XSLTFile =
        Write("twice.xsl", R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><rows><row><xsl:call-template name="twice">
    <xsl:with-param name="s" select="'0123456789abcdef'"/></xsl:call-template></row></rows></xsl:template>
  <xsl:template name="twice"><xsl:param name="s"/><xsl:call-template name="twice">
    <xsl:with-param name="s" select="concat($s, $s)"/></xsl:call-template></xsl:template>
</xsl:stylesheet>)xsl");
    // Starting from 16 characters, the text reaches 512 MiB after 25 doublings (16 × 2^25 bytes),
    // so the limit stops it early; no record is delivered and the error names the sheet, the file
    // and the limit.
    Read(file);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(Logged("Error", "twice.xsl applied to " + file + " took more than 512 MiB of memory"))
        << (log.empty() ? "" : log.back().second);

    c.XSLTFile.clear();
    // XQuery is not applied: a warning is logged and the file is read as it is, giving two person
    // records.
    c.XMLTransformationType = xttXQUERY;
    Read(file, "people", "person");
    EXPECT_EQ(rows.size(), 2u) << "read as it is";
    EXPECT_TRUE(Logged("Warning", "XQuery transformations are not supported"));
    // The transformation type is set back so that c holds no transformation after this test.
    c.XMLTransformationType = xttNone;
}

TEST_F(XmlSource, BadDocumentsKeepWhatWasDelivered) {
    // The document ends in the middle of a tag; the error names the file and gives a line and a
    // column.
    Read(Write("cut.xml", "<rows><row><id>1</id></row><row><id>2</id></row><row><id>3</id"));
    EXPECT_TRUE(Logged("Error", "cut.xml: line 1, column"));
    // The fault comes after the table is closed, yet no record is delivered, because the pass that
    // collects names meets it first.
    Read(Write("late.xml", "<rows><row><id>1</id></row><row><id>2</id></row></rows><oops"));
    EXPECT_EQ(rows.size(), 0u) << "the names pass finds the fault before any record";
    EXPECT_TRUE(Logged("Error", "late.xml: line 1"));

    // Each entity is ten copies of the one before: a is 10 characters, so h expands to 10^8 and
    // the value to 10^9 characters; the read must log an error naming the file.
    const std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<rows><row><v>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</v></row></rows>";
    Read(Write("bomb.xml", bomb));
    EXPECT_TRUE(Logged("Error", "bomb.xml"));

    // An external entity points at a local file; no delivered value may contain that file's text.
    const std::string secret = Write("secret.txt", "TOP SECRET");
    Read(Write("ext.xml", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret +
                              "\">]><rows><row><v>&x;</v></row></rows>"));
    for (const auto& row : rows)
        for (const TValue& v : row) EXPECT_EQ(v.Text.find("SECRET"), std::string::npos);

    // 5000 nested, never-closed table elements must end in a logged error naming the file.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<rows>";
    Read(Write("deep.xml", deep));
    EXPECT_TRUE(Logged("Error", "deep.xml"));
}

TEST_F(XmlSource, FieldCount) {
    c.ConnectionType = dsXML;
    c.SourceFile = Write("a.xml", kPretty);
    c.XMLTableTag = "rows";
    c.XMLRecordTag = "row";
    reader.setConnection(c);
    // The same context and source serve both calls, so the second sees the file set on the reader
    // afterwards; 6 matches the six fields of the first test.
    TSourceContext context(reader);
    const auto source = MakeXmlSource();
    EXPECT_EQ(source->CountFields(context), 6);
    c.SourceFile = dir.File("missing.xml");
    reader.setConnection(c);
    // A missing file gives a count of 0 and logs the open error.
    EXPECT_EQ(source->CountFields(context), 0);
    EXPECT_TRUE(Logged("Error", "Cannot open source file"));
}

}  // namespace
}  // namespace quillon
