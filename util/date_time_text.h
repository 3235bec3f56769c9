// Dates and times as the text the reader delivers ("YYYY-MM-DD HH:NN:SS.ZZZ").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon {

// The local time of EpochSeconds with the given milliseconds (0 to 999), as
// "YYYY-MM-DD HH:NN:SS.ZZZ"; the separators are fixed, whatever the user's locale.
std::string FormatDateTimeMs(std::int64_t EpochSeconds, int Milliseconds);

// The room PutLocalDateTime needs at most.
inline constexpr std::size_t kLocalDateTimeRoom = 32;

// Writes the local time of EpochSeconds as "YYYY-MM-DD HH:NN:SS" at out, which has room
// for kLocalDateTimeRoom characters, and returns the end of the text; nullptr (nothing
// written) when the time has no local date. For callers that keep the text between
// values instead of making a string for each.
char* PutLocalDateTime(char* out, std::int64_t EpochSeconds);

}  // namespace quillon
