// Splits the byte stream of one client into lines: a line ends at a line feed, and a
// carriage return right before it is not part of the line. A line longer than the
// limit is an error, so one client cannot make the reader hold unbounded data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon {

class TLineSplitter {
public:
    enum class TResult { Line, NeedMore, TooLong };

    explicit TLineSplitter(std::size_t maxLineLength) : FMaxLineLength(maxLineLength) {}

    // Appends bytes received; the views Next gave before become invalid.
    void Feed(std::string_view bytes);
    // The next complete line, without its line end, valid until the next Feed or Next.
    TResult Next(std::string_view& line);
    // At the end of the stream: the last line when it has no line end (false when
    // nothing is left). TooLong lines are never returned.
    bool Rest(std::string_view& line);
    // Bytes received and not yet returned as a line.
    std::size_t Pending() const { return FBuffer.size() - FStart; }

private:
    std::size_t FMaxLineLength;
    std::string FBuffer;
    // Where the next line begins, and how far its search for a line feed got.
    std::size_t FStart = 0;
    std::size_t FScanned = 0;
};

}  // namespace quillon
