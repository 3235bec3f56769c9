// Line splitting of a client's bytes, fed in every possible split.
#include "sources/socket/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

struct TSplit {
    std::vector<std::string> Lines;
    bool TooLong = false;
};

// Feeds text in pieces of `step` bytes, then ends the stream.
TSplit Split(const std::string& text, std::size_t step, std::size_t maxLength) {
    TLineSplitter splitter(maxLength);
    TSplit result;
    std::string_view line;
    for (std::size_t at = 0; at < text.size() && !result.TooLong; at += step) {
        splitter.Feed(std::string_view(text).substr(at, step));
        for (;;) {
            const auto r = splitter.Next(line);
            if (r == TLineSplitter::TResult::Line) {
                result.Lines.emplace_back(line);
                continue;
            }
            result.TooLong = r == TLineSplitter::TResult::TooLong;
            break;
        }
    }
    if (!result.TooLong && splitter.Rest(line)) result.Lines.emplace_back(line);
    return result;
}

TEST(LineSplitter, LinesComeOutWholeHoweverTheBytesArrive) {
    struct Case {
        std::string Text;
        std::vector<std::string> Lines;
    };
    const Case cases[] = {
        {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
        {"one\ntwo", {"one", "two"}},  // a last line without its end
        {"\n\r\n", {"", ""}},          // empty lines are lines
        {"a\rb\n", {"a\rb"}},          // a lone CR is data
        {"x\r\r\n", {"x\r"}},          // only the CR right before LF goes
        {"", {}},
    };
    for (const Case& c : cases)
        for (std::size_t step = 1; step <= c.Text.size() + 1; ++step) {
            const TSplit s = Split(c.Text, step, 100);
            EXPECT_FALSE(s.TooLong);
            EXPECT_EQ(s.Lines, c.Lines) << "step " << step;
        }
}

TEST(LineSplitter, ALineOverTheLimitIsRefusedWithOrWithoutItsEnd) {
    EXPECT_EQ(Split("12345\n", 6, 5).Lines, std::vector<std::string>{"12345"});
    EXPECT_EQ(Split("12345\r\n", 7, 5).Lines, std::vector<std::string>{"12345"});
    EXPECT_TRUE(Split("123456\n", 7, 5).TooLong);
    // Without a line end in sight the limit is noticed as soon as it is passed.
    EXPECT_TRUE(Split("ok\n123456", 3, 5).TooLong);
    EXPECT_EQ(Split("ok\n123456", 3, 5).Lines, std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace quillon
