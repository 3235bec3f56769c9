// Exit statuses of the program.
#pragma once

namespace quillon {

inline constexpr int kExitSuccess = 0;
// The read logged an error, or a failure (file, driver, conversion) ended the run.
inline constexpr int kExitFailure = 1;
// A required key is missing or a value is not usable.
inline constexpr int kExitUsage = 2;
// A driver or client library crashed (a fatal signal during the read); the line before
// says which and how many complete records the output holds.
inline constexpr int kExitCrashed = 3;
// Stopped by SIGINT or SIGTERM; every line written before is in the file.
inline constexpr int kExitCancelled = 130;

}  // namespace quillon
