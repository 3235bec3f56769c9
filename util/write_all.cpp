// Writing a whole buffer to a file descriptor.
#include "util/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace quillon {

// Loops until every byte is accepted, advancing past short writes; written always holds the bytes
// already taken, so after a failure it tells the caller how far the file got.
int WriteAll(int fd, const void* data, std::size_t size, std::size_t& written) {
    const char* bytes = static_cast<const char*>(data);
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0) {
            // An interrupted call is simply retried, not reported as an error.
            if (errno == EINTR) continue;
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// Same loop, for callers that only need the error code.
int WriteAll(int fd, const void* data, std::size_t size) {
    std::size_t written = 0;
    return WriteAll(fd, data, size, written);
}

}  // namespace quillon
