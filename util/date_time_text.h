// Dates and times as the text the reader delivers ("YYYY-MM-DD HH:NN:SS.ZZZ").
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

// The local time of EpochSeconds with the given milliseconds (0 to 999), as
// "YYYY-MM-DD HH:NN:SS.ZZZ"; the separators are fixed, whatever the user's locale.
std::string FormatDateTimeMs(std::int64_t EpochSeconds, int Milliseconds);

}  // namespace quillon
