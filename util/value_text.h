// How fetched database values become text, for ODBC and the native clients alike:
// numbers, exact decimals, dates and times, UTF-16 and binary values. Each writes into the caller's string in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// General format with at most 15 significant digits: fixed notation when the integer
// part has at most 15 digits and the magnitude is at least 0.00001, otherwise mantissa,
// "E" and exponent; trailing zeros and a trailing decimal point dropped.
void FormatOdbcDouble(double value, std::string& out);

// A driver's exact decimal text in the shape of the float format, every digit kept:
// plain digits, "-" for negatives, no exponent, trailing fractional zeros and a trailing
// point dropped ("10.50" gives "10.5", "1.5E+3" gives "1500", "-0.00" gives "0").
// Text that is not a decimal number (for example "NaN") is kept as it is.
void NormalizeDecimalText(std::string_view text, std::string& out);

void FormatOdbcInteger(std::int64_t value, std::string& out);

// "YYYY-MM-DD HH:NN:SS.ZZZ" with the milliseconds of a nanosecond fraction and any finer
// digits it has; false (out unchanged) for a value that is not a calendar value of
// the years 1 to 9999.
bool FormatOdbcTimestamp(int year, int month, int day, int hour, int minute, int second, std::uint32_t fraction,
                         std::string& out);
// "HH:NN:SS", and a fraction that is not zero as time stamps write theirs (".ZZZ" and
// any finer digits); false (out unchanged) for a time outside one day.
bool FormatOdbcTime(int hour, int minute, int second, std::uint32_t fraction, std::string& out);

// A driver's text of a date or time stamp, "YYYY-MM-DD" optionally followed by " " or
// "T" and "HH:MM", ":SS" and a fraction of up to nine digits, in the time-stamp form
// above. False (out unchanged) for any other text, and for one that is no calendar
// value: "infinity", "0000-00-00", a year beyond 9999, a date "BC" ...
bool DateTimeText(std::string_view text, std::string& out);
// A driver's text of a time of day, "HH:MM", ":SS" and a fraction of up to nine
// digits, in the form of FormatOdbcTime; false (out unchanged) for any other text and
// for durations outside one day ("-838:59:59", "25:00:00").
bool TimeText(std::string_view text, std::string& out);
// A driver's text of a floating-point value in the form of FormatOdbcDouble (read with
// std::from_chars, so "1e-07", "Infinity" and "NaN" are understood); false (out
// unchanged) for a text that is no number.
bool DoubleText(std::string_view text, std::string& out);

// Two lowercase hexadecimal digits per byte.
void AppendHexText(const unsigned char* data, std::size_t size, std::string& out);

// UTF-16 (native byte order, as unixODBC's SQLWCHAR) to UTF-8; an unpaired surrogate
// becomes U+FFFD.
void AppendUtf16AsUtf8(const char16_t* data, std::size_t units, std::string& out);

}  // namespace quillon
