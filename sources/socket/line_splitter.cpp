// Line splitting of a client's byte stream.
#include "sources/socket/line_splitter.h"

#include <cstring>

namespace quillon {

void TLineSplitter::Feed(std::string_view bytes) {
    // Lines already returned are dropped before the buffer grows, so it holds at most
    // one unfinished line and the bytes of one read.
    if (FStart > 0) {
        FBuffer.erase(0, FStart);
        FScanned -= FStart;
        FStart = 0;
    }
    FBuffer.append(bytes);
}

TLineSplitter::TResult TLineSplitter::Next(std::string_view& line) {
    const char* data = FBuffer.data();
    const std::size_t size = FBuffer.size();
    const void* found = FScanned < size ? std::memchr(data + FScanned, '\n', size - FScanned) : nullptr;
    if (found == nullptr) {
        FScanned = size;
        return size - FStart > FMaxLineLength ? TResult::TooLong : TResult::NeedMore;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    std::size_t length = end - FStart;
    if (length > 0 && data[end - 1] == '\r') --length;
    if (length > FMaxLineLength) return TResult::TooLong;
    line = std::string_view(data + FStart, length);
    FStart = end + 1;
    FScanned = FStart;
    return TResult::Line;
}

bool TLineSplitter::Rest(std::string_view& line) {
    const std::size_t length = FBuffer.size() - FStart;
    if (length == 0 || length > FMaxLineLength) return false;
    line = std::string_view(FBuffer.data() + FStart, length);
    FStart = FBuffer.size();
    FScanned = FStart;
    return true;
}

}  // namespace quillon
