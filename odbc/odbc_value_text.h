// How fetched ODBC values become text: numbers, exact decimals, dates and times,
// UTF-16 and binary values. Each writes into the caller's string in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillon {

// A date or time value that is not a calendar value (a zero month, hour 25 ...).
class EOdbcValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

// "YYYY-MM-DD HH:NN:SS.ZZZ" with the milliseconds of a nanosecond fraction; throws
// EOdbcValueError for a value that is not a calendar value.
void FormatOdbcTimestamp(int year, int month, int day, int hour, int minute, int second, std::uint32_t fraction,
                         std::string& out);
// "HH:NN:SS".
void FormatOdbcTime(int hour, int minute, int second, std::string& out);

// Two lowercase hexadecimal digits per byte.
void AppendHexText(const unsigned char* data, std::size_t size, std::string& out);

// UTF-16 (native byte order, as unixODBC's SQLWCHAR) to UTF-8; an unpaired surrogate
// becomes U+FFFD.
void AppendUtf16AsUtf8(const char16_t* data, std::size_t units, std::string& out);

}  // namespace quillon
