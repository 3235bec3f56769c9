// Splitting texts: plain pieces and quoted values.
#include "util/text_split.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

struct TSplitCase {
    std::string text;
    std::string delimiter;
    StringArray expected;
};

TEST(SplitString, Pieces) {
    const TSplitCase cases[] = {
        {"a,b,", ",", {"a", "b", ""}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {"a||b", "||", {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",", ",", {"", ""}},
        {"abc", ",", {"abc"}},
        {"a||", "||", {"a", ""}},
        // Every position is tested, also inside a delimiter just found.
        {"a|||b", "||", {"a", "", "b"}},
        // Multi-byte characters around and in the delimiter.
        {"ä€ö€", "€", {"ä", "ö", ""}},
        {"x\xC2\xA7y", "\xC2\xA7", {"x", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitString(c.text, c.delimiter), c.expected) << '"' << c.text << '"';
}

struct TQuotedCase {
    std::string line;
    std::string delimiter;
    std::string quote;
    int count;
    StringArray expected;
};

TEST(SplitQuotedLine, Values) {
    const TQuotedCase cases[] = {
        {"\"x,y\",z", ",", "\"", 2, {"x,y", "z"}},
        {"\"x,y\",z", ",", "\"", 1, {"x,y"}},
        {"a,b,c", "", "\"", 3, {"", "", ""}},
        {"a,b,c", ",", "", 3, {"a", "b", "c"}},
        {"a,b,c", ",", "", 2, {"a", "b"}},
        {"a,b", ",", "", 4, {"a", "b", "", ""}},
        {"a,b,", ",", "", 3, {"a", "b", ""}},
        {"", ",", "", 2, {"", ""}},
        // Count 0: the whole line, unless an unquoted line holds a delimiter.
        {"abc", ",", "", 0, {"abc"}},
        {"a,b", ",", "", 0, {}},
        {"a,b", ",", "\"", 0, {"a,b"}},
        // Blanks and control characters around the quote are ignored.
        {"'a;b';c", ";", " '\t", 2, {"a;b", "c"}},
        {"a;\"b;c\";d", ";", "\"", 3, {"a", "b;c", "d"}},
        {"\"a\";\"b\"", ";", "\"", 2, {"a", "b"}},
        {"\"\",x", ",", "\"", 2, {"", "x"}},
        // Doubled quotes stay as they are.
        {"\"a\"\"b\",c", ",", "\"", 2, {"a\"\"b", "c"}},
        // A quoted value that begins with the delimiter keeps it.
        {"a,\",x\",y", ",", "\"", 3, {"a", ",x", "y"}},
        // An unterminated quoted value keeps all of its characters.
        {"a,\"bcd", ",", "\"", 2, {"a", "bcd"}},
        {"a,\"bcd\"", ",", "\"", 2, {"a", "bcd"}},
        // Multi-character delimiter and quote.
        {"##a||b##||c", "||", "##", 2, {"a||b", "c"}},
        {"a\t\"b\"", "\t", "\"", 2, {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitQuotedLine(c.line, c.delimiter, c.quote, c.count), c.expected)
            << "line '" << c.line << "' count " << c.count;
}

TEST(SplitQuotedLine, NegativeCountIsNoValues) {
    EXPECT_EQ(SplitQuotedLine("a", ",", "", -3), StringArray{"a"});
}

}  // namespace
}  // namespace quillon
