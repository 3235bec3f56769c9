// Dates and times as the text the reader delivers ("YYYY-MM-DD HH:NN:SS.ZZZ").
#include "util/date_time_text.h"

#include <time.h>

#include <charconv>
#include <stdexcept>

namespace quillon {

namespace {

// Writes Value with at least Width digits, zero-padded.
char* PutNumber(char* out, long long Value, int Width) {
    // 24 characters hold the digits of any long long.
    char digits[24];
    const bool negative = Value < 0;
    // The digits are written without the sign, so the zero padding goes after the minus: -5 with
    // Width 2 gives "-05".
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, negative ? -Value : Value);
    const int length = static_cast<int>(end - digits);
    if (negative) *out++ = '-';
    // Pads only up to Width and never cuts the number, e.g. month 3 gives "03" and year 12345
    // stays "12345".
    for (int i = length; i < Width; ++i) *out++ = '0';
    for (const char* p = digits; p != end; ++p) *out++ = *p;
    return out;
}

}  // namespace

char* PutLocalDateTime(char* out, std::int64_t EpochSeconds) {
    const time_t seconds = static_cast<time_t>(EpochSeconds);
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return nullptr;
    // tm_year counts from 1900 and tm_mon from 0, so both are adjusted.
    out = PutNumber(out, static_cast<long long>(local.tm_year) + 1900, 4);
    *out++ = '-';
    out = PutNumber(out, local.tm_mon + 1, 2);
    *out++ = '-';
    out = PutNumber(out, local.tm_mday, 2);
    *out++ = ' ';
    out = PutNumber(out, local.tm_hour, 2);
    *out++ = ':';
    out = PutNumber(out, local.tm_min, 2);
    *out++ = ':';
    return PutNumber(out, local.tm_sec, 2);
}

std::string FormatDateTimeMs(std::int64_t EpochSeconds, int Milliseconds) {
    // Four more characters for "." and the three digits of the milliseconds.
    char text[kLocalDateTimeRoom + 4];
    char* out = PutLocalDateTime(text, EpochSeconds);
    if (out == nullptr)
        throw std::runtime_error("Cannot convert the time " + std::to_string(EpochSeconds) + " to a local date");
    // Out-of-range milliseconds are clamped, e.g. 1500 becomes 999, so the fraction always has
    // exactly three digits.
    if (Milliseconds < 0) Milliseconds = 0;
    if (Milliseconds > 999) Milliseconds = 999;
    *out++ = '.';
    out = PutNumber(out, Milliseconds, 3);
    return std::string(text, out);
}

}  // namespace quillon
