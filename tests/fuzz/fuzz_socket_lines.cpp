// Fuzzes the line splitting of a client's bytes: fed in pieces whose sizes come from the
// input, the lines joined with their line ends give back the bytes (but for the carriage
// returns before a line feed), and no line is over the limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sources/socket/line_splitter.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::size_t kLimit = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = 1 + data[0] % 17;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    quillon::TLineSplitter splitter(kLimit);
    std::string joined;
    bool tooLong = false;
    std::string_view line;
    for (std::size_t at = 0; at < input.size() && !tooLong; at += step) {
        splitter.Feed(input.substr(at, step));
        for (;;) {
            const auto r = splitter.Next(line);
            if (r == quillon::TLineSplitter::TResult::Line) {
                Check(line.size() <= kLimit);
                joined.append(line);
                joined += '\n';
                continue;
            }
            tooLong = r == quillon::TLineSplitter::TResult::TooLong;
            break;
        }
    }
    if (tooLong) return 0;
    if (splitter.Rest(line)) joined.append(line);
    // The input without each CR that stands right before an LF.
    std::string expected;
    for (std::size_t i = 0; i < input.size(); ++i)
        if (!(input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n')) expected += input[i];
    Check(joined == expected);
    return 0;
}
