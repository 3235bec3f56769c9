// Levels of the reader's log lines, and the letters and words they are shown with.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillon {

enum class TLogLevel : std::uint8_t { Information, Warning, Error };

// The level of a status letter as hosts give it ("I", "E"; anything else warns).
constexpr TLogLevel LogLevelOf(std::string_view status) {
    return status == "I" ? TLogLevel::Information : status == "E" ? TLogLevel::Error : TLogLevel::Warning;
}

// "I", "W" or "E".
constexpr std::string_view LogLetter(TLogLevel level) {
    return level == TLogLevel::Information ? "I" : level == TLogLevel::Error ? "E" : "W";
}

// "Information", "Warning" or "Error": what the host's log callback receives.
constexpr std::string_view LogWord(TLogLevel level) {
    return level == TLogLevel::Information ? "Information" : level == TLogLevel::Error ? "Error" : "Warning";
}

}  // namespace quillon
