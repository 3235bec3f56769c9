// The table and file limit shared by the table loop and the file search, and where the
// file search of a file kind looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/connection.h"

namespace quillon {

// The last index of a list of count entries that a read covers: all of them, or the
// first NoOfTablesToRead (0 meaning all, through the unsigned wrap of 0 - 1).
inline std::int64_t LastIndexToRead(const TReaderConnection& c, std::size_t count) {
    const auto all = static_cast<std::int64_t>(count) - 1;
    if (c.ReadAllTables) return all;
    const auto limit = static_cast<std::int64_t>(static_cast<std::uint32_t>(c.NoOfTablesToRead - 1u));
    return limit < all ? limit : all;
}

// The folder and mask a file kind searches: SourceFile split at its last "/" (a bare name
// lies in the current folder, given as empty), the mask being FilesMask when
// UseFilesMask is set.
inline void SourceFileSearch(const TReaderConnection& c, std::string& directory, std::string& mask) {
    const std::string& path = c.SourceFile;
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        directory.clear();
        mask = path;
    } else {
        directory = path.substr(0, slash == 0 ? 1 : slash);
        mask = path.substr(slash + 1);
    }
    if (c.UseFilesMask) mask = c.FilesMask;
}

}  // namespace quillon
