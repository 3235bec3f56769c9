// Text forms of times used in progress reports and read parameters.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

// Elapsed seconds as "hh:nn:ss"; hours count on past 24 so a long run shows its true length.
std::string FormatElapsed(double seconds);
// Local wall-clock time as "dd/mm/yyyy hh:nn:ss".
std::string FormatStartedTime(std::int64_t epochSeconds);
// Local wall-clock time as "YYYYMMDDHHNNSS".
std::string FormatCompactTime(std::int64_t epochSeconds);

}  // namespace quillon
