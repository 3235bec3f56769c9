// The table and file limit shared by the table loop and the file search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/reader_types.h"

namespace quillon {

// The last index of a list of count entries that a read covers: all of them, or the
// first NoOfTablesToRead (0 meaning all, through the unsigned wrap of 0 - 1).
inline std::int64_t LastIndexToRead(const TReaderConnection& c, std::size_t count) {
    const auto all = static_cast<std::int64_t>(count) - 1;
    if (c.ReadAllTables) return all;
    const auto limit = static_cast<std::int64_t>(static_cast<std::uint32_t>(c.NoOfTablesToRead - 1u));
    return limit < all ? limit : all;
}

}  // namespace quillon
