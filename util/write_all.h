// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>

namespace quillon {

// Writes every byte, retrying short writes and interrupted calls; returns 0, or the
// errno of the write that failed.
int WriteAll(int fd, const void* data, std::size_t size);
// The same, telling in written how many bytes reached the file before a failure.
int WriteAll(int fd, const void* data, std::size_t size, std::size_t& written);

}  // namespace quillon
