// Splitting the argument into items and looking keys up in them.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

struct SplitCase {
    const char* argument;
    std::vector<std::string> items;
};

TEST(SplitCommandItems, FollowsTheItemRules) {
    const SplitCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"a=1;b=2", {"a=1", "b=2"}},
        {"  a=1 ; b=2  ", {"a=1", "b=2"}},
        // A blank ends an item just as ";" does.
        {"TABLE=two words;FILE=x", {"TABLE=two", "words", "FILE=x"}},
        {"a=1\tb=2", {"a=1", "b=2"}},
        // A ";" at the very end adds one empty item; doubled ";" gives an empty item.
        {"a=1;", {"a=1", ""}},
        {"a=1;;b=2", {"a=1", "", "b=2"}},
        // A quoted item runs to its closing quote, a doubled quote inside is one quote.
        {"\"DSN=DRIVER={SQLite3};Database=/tmp/x y.db\";TABLE=t",
         {"DSN=DRIVER={SQLite3};Database=/tmp/x y.db", "TABLE=t"}},
        {"\"a=say \"\"hi\"\"\";b=2", {"a=say \"hi\"", "b=2"}},
        {"\"a=unterminated; b", {"a=unterminated; b"}},
        // Text right after a closing quote starts the next item.
        {"\"a=1\"b=2", {"a=1", "b=2"}},
        // A ";" inside an unquoted value cuts it there.
        {"TABLE=a;b;FILE=f", {"TABLE=a", "b", "FILE=f"}},
        {"x=caf\xC3\xA9;y=\xE6\x9D\xB1", {"x=caf\xC3\xA9", "y=\xE6\x9D\xB1"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(SplitCommandItems(c.argument), c.items) << "argument: " << c.argument;
    }
}

// Words after a blank remember the run they came from, so an error can show it quoted.
TEST(SplitCommandArgument, ItemsAfterABlankKnowTheirRun) {
    const auto items = SplitCommandArgument("DSN=d;TABLE=a where b < 3 ;FILE=f x;\"Q=1\" y");
    ASSERT_EQ(items.size(), 10u);
    EXPECT_FALSE(items[1].AfterBlank);
    EXPECT_EQ(items[1].Run, "");
    for (std::size_t i = 2; i <= 5; ++i) {
        EXPECT_TRUE(items[i].AfterBlank) << i;
        EXPECT_EQ(items[i].Run, "TABLE=a where b < 3") << i;
    }
    EXPECT_FALSE(items[6].AfterBlank);
    EXPECT_EQ(items[7].Run, "FILE=f x");
    // A run that starts with a quoted item has no text to suggest.
    EXPECT_TRUE(items[9].AfterBlank);
    EXPECT_EQ(items[9].Run, "");
}

TEST(TCommandItems, KeysMatchInAnyCaseAndTheFirstWins) {
    const TCommandItems items(SplitCommandItems("table=first;TABLE=second;Dsn=d;novalue;empty=;x=a=b"));
    EXPECT_EQ(items.Value("TABLE"), "first");
    EXPECT_EQ(items.Value("dsn"), "d");
    EXPECT_EQ(items.Value("NOVALUE"), "");
    EXPECT_FALSE(items.Find("NOVALUE").has_value());
    ASSERT_TRUE(items.Find("EMPTY").has_value());
    EXPECT_EQ(*items.Find("EMPTY"), "");
    EXPECT_EQ(items.Value("X"), "a=b");
    EXPECT_FALSE(items.Find("TABL").has_value());
}

}  // namespace
}  // namespace quillon
