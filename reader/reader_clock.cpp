// The reader's clock and the fixed-format time texts of its reports. Formats are
// fixed ("/" and ":"), never taken from the user's locale.
#include "reader/reader_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "reader/data_reader.h"

namespace quillon {

TReaderClock TReaderClock::System() {
    TReaderClock clock;
    clock.Seconds = [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
    clock.WallSeconds = [] {
        using namespace std::chrono;
        return static_cast<std::int64_t>(system_clock::to_time_t(system_clock::now()));
    };
    return clock;
}

std::string FormatElapsed(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    // Whole seconds of the elapsed time, truncated like a clock display.
    auto total = static_cast<std::int64_t>(std::floor(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02d:%02d", static_cast<long long>(total / 3600),
                  static_cast<int>(total / 60 % 60), static_cast<int>(total % 60));
    return text;
}

namespace {
std::tm LocalTime(std::int64_t epochSeconds) {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}
}  // namespace

std::string FormatStartedTime(std::int64_t epochSeconds) {
    std::tm t = LocalTime(epochSeconds);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string FormatCompactTime(std::int64_t epochSeconds) {
    std::tm t = LocalTime(epochSeconds);
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return text;
}

}  // namespace quillon
