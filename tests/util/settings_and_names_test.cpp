// Setting words, field and identifier names, table masks, and XML elements.
#include <gtest/gtest.h>

#include <string>

#include "model/field_map.h"
#include "util/name_tools.h"
#include "util/setting_words.h"
#include "util/xml_element.h"

namespace quillon {
namespace {

TEST(DecodeDelimiterName, Words) {
    // Names are matched with their exact case once trailing blanks are dropped. Leading blanks or
    // lower case leave the text unchanged. Empty or all-blank text decodes to one space, and any
    // unknown text, multi-byte included, is returned as given.
    const std::pair<std::string, std::string> cases[] = {
        {"TAB  ", "\t"}, {"  TAB", "  TAB"}, {"", " "},  {"   ", " "}, {"SPACE", " "}, {"CR+LF", "\r\n"}, {"CR", "\r"},
        {"LF", "\n"},    {"tab", "tab"},     {";", ";"}, {"\t", "\t"}, {"||", "||"},   {"€", "€"},        {"LF ", "\n"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(DecodeDelimiterName(name), expected) << '"' << name << '"';
}

TEST(DecodeLineTerminator, Texts) {
    // Only the exact braced forms are recognised, with their exact case and no trimming. A single
    // NUL gives eolZERO, and every other text, empty included, falls back to eolCRLF.
    const std::pair<std::string, TReaderEOLType> cases[] = {
        {"{CR}+{LF}", eolCRLF},          {"{LF}", eolLF},   {"{CR}", eolCR}, {"{EOF}", eolEOF}, {"{LF}+{CR}", eolLFCR},
        {std::string(1, '\0'), eolZERO}, {"{cr}", eolCRLF}, {"", eolCRLF},   {"0", eolCRLF},    {"{LF} ", eolCRLF},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(DecodeLineTerminator(text), expected) << '"' << text << '"';
}

TEST(SettingWords, BoolToTextAndClearBit) {
    EXPECT_EQ(BoolToText(true), "True");
    EXPECT_EQ(BoolToText(false), "False");
    EXPECT_EQ(ClearBit(0xFFFFFFFFu, 0), 0xFFFFFFFEu);
    EXPECT_EQ(ClearBit(0xFFFFFFFFu, 31), 0x7FFFFFFFu);
    // An index of 33 acts like 1 (33 - 32), so bit 1 is cleared: 0xFFFFFFFF minus 2 is 0xFFFFFFFD.
    EXPECT_EQ(ClearBit(0xFFFFFFFFu, 33), 0xFFFFFFFDu);
}

TEST(UniqueFieldName, Cases) {
    TFieldMaps maps;
    // Index 2 repeats "ID", so a name checked at index 2 is compared only with indexes 0 and 1.
    for (const char* name : {"ID", "[Name]", "ID", "X"}) maps.emplace_back().FieldName = name;
    struct TCase {
        int index;
        std::string name;
        std::string expected;
    };
    // Only fields below the index count, compared with exact case. On a clash, "_" and the index
    // plus one are appended, inside the brackets for a bracketed name: "[Name]" at 2 becomes
    // "[Name_3]".
    const TCase cases[] = {
        {2, "ID", "ID_3"}, {2, "[Name]", "[Name_3]"}, {0, "ID", "ID"}, {3, "Other", "Other"}, {2, "", ""},
        {1, "X", "X"},      // only earlier fields count
        {10, "X", "X_11"},  // the index may pass the end of the list
        {2, "id", "id"},    // exact case
        {-1, "ID", "ID"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UniqueFieldName(maps, c.index, c.name), c.expected) << c.name << " at " << c.index;
}

// The one-pass namer gives every name of a list exactly what UniqueFieldName gives it
// against the names already given, a name made unique by an earlier field included.
TEST(UniqueFieldName, OnePassAgreesWithTheScan) {
    // The list mixes repeats, names that collide with an earlier generated name, bracketed and
    // empty names, and a case variant. The namer must therefore track the names it gave out, not
    // only the names it was given.
    const std::vector<std::string> names{"ID", "ID", "ID_2", "[A]", "[A]", "", "", "ID", "[A_5]", "id", "ID_2"};
    TFieldMaps scanned;
    TUniqueFieldNames namer;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string expected = UniqueFieldName(scanned, static_cast<int>(i), names[i]);
        scanned.emplace_back().FieldName = expected;
        EXPECT_EQ(namer.Next(names[i]), expected) << names[i] << " at " << i;
    }
    // The second "ID" became "ID_2", so the input "ID_2" at index 2 clashes with that generated
    // name and gets "ID_2_3".
    EXPECT_EQ(scanned[2].FieldName, "ID_2_3");
    // Fields given out of order: only the lower indexes count.
    TUniqueFieldNames sparse;
    // Take records a name at an index. Unique then checks only the lower indexes: "X" at 5 leaves
    // index 3 alone, but index 6 gives "X_7".
    sparse.Take(5, "X");
    EXPECT_EQ(sparse.Unique(3, "X"), "X");
    EXPECT_EQ(sparse.Unique(6, "X"), "X_7");
    sparse.Take(1, "X");
    // With "X" now at index 1, index 3 clashes and gets "X_4".
    EXPECT_EQ(sparse.Unique(3, "X"), "X_4");
}

TEST(BracketName, Cases) {
    const std::pair<std::string, std::string> cases[] = {
        {"a", "[a]"}, {"[a]", "[a]"}, {"[a", "[a]"}, {"a]", "[a]"}, {"", "[]"}, {"[", "[]"}, {"]", "[]"},
    };
    // Each missing bracket is added on its own, so a lone "[" or "]" becomes "[]".
    for (const auto& [name, expected] : cases) EXPECT_EQ(BracketName(name), expected) << name;
}

TEST(QuoteIdentifierIfNeeded, Cases) {
    // Names with an upper-case letter, a blank or a double quote are quoted, and inner quotes are
    // doubled. Lower-case non-ASCII letters and scripts without case stay bare.
    const std::pair<std::string, std::string> cases[] = {
        {"orders", "orders"},
        {"Orders", "\"Orders\""},
        {"order items", "\"order items\""},
        {"a\"b", "\"a\"\"b\""},
        {"My \"x\"", "\"My \"\"x\"\"\""},
        {"straße", "straße"},
        {"Ärger", "\"Ärger\""},
        {"Σigma", "\"Σigma\""},
        {"город", "город"},
        {"Город", "\"Город\""},
        {"日本", "日本"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(QuoteIdentifierIfNeeded(name), expected) << name;
}

TEST(QuoteName, DoublesTheClosingCharacter) {
    EXPECT_EQ(QuoteName("plain", '"', '"'), "\"plain\"");
    EXPECT_EQ(QuoteName("a\"b", '"', '"'), "\"a\"\"b\"");
    EXPECT_EQ(QuoteName("a`b", '`', '`'), "`a``b`");
    // Only the closing character is doubled: "]" becomes "]]" while "[" stays single.
    EXPECT_EQ(QuoteName("x]y[z", '[', ']'), "[x]]y[z]");
    EXPECT_EQ(QuoteName("", '"', '"'), "\"\"");
}

TEST(MatchesMask, Cases) {
    struct TCase {
        std::string name;
        std::string mask;
        bool expected;
    };
    // The mask must match the whole name, with exact case. "*" matches any run, empty included,
    // "?" matches exactly one character, and brackets are plain characters.
    const TCase cases[] = {
        {"orders", "*", true},
        {"", "*", true},
        {"", "", true},
        {"", "?", false},
        {"orders", "ord*", true},
        {"orders", "*ers", true},
        {"orders", "o*d*s", true},
        {"orders", "o?ders", true},
        {"orders", "Orders", false},
        {"orders", "order", false},
        {"orders", "orders?", false},
        {"orders", "*x*", false},
        {"a.b", "a?b", true},
        {"abab", "*ab", true},
        {"aaa", "a*a*a", true},
        {"aa", "a*a*a", false},
        {"tbl_2024", "tbl_????", true},
        {"tbl_24", "tbl_????", false},
        // "?" is one character, whatever its UTF-8 length.
        {"äb", "?b", true},
        {"€", "?", true},
        {"€", "???", false},
        {"x€y", "x*y", true},
        {"€€", "*?", true},
        {"a€", "*€", true},
        {"[a]", "[a]", true},
        {"a", "[a]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.expected) << c.name << " ~ " << c.mask;
}

TEST(MatchesMask, LongPathologicalMaskIsFast) {
    // Backtracking over every "*" would take exponential time on this pair.
    const std::string name(5000, 'a');
    std::string mask;
    for (int i = 0; i < 50; ++i) mask += "*a";
    mask += "*b";
    // Fifty "*a" groups fit easily into 5000 "a", so only the final "b" decides the result.
    EXPECT_FALSE(MatchesMask(name, mask));
    EXPECT_TRUE(MatchesMask(name + "b", mask));
}

TEST(XmlElement, MakeAndRead) {
    // The value is not escaped: "<" is written as it is.
    EXPECT_EQ(MakeXmlElement("1 < 2", "Value"), "<Value>1 < 2</Value>");
    // The tag is found without regard to case, and the content of the first match is returned raw,
    // entities included. An opening tag with attributes does not match, text with no closing tag
    // returns the rest, and inner markup is kept.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"<a><B>1</b></a>", "b", "1"},
        {"<b x=1>2</b>", "b", ""},
        {"<TableName>t&amp;1</TableName>", "tablename", "t&amp;1"},
        {"<x>1</x><x>2</x>", "x", "1"},
        {"<x>open", "x", "open"},
        {"</x><x>late", "x", ""},
        {"", "x", ""},
        {"<Fields><F>a</F><F>b</F></Fields>", "Fields", "<F>a</F><F>b</F>"},
    };
    for (const auto& [xml, tag, expected] : cases) EXPECT_EQ(GetXmlElementValue(xml, tag), expected) << xml;
}

}  // namespace
}  // namespace quillon
