// Text forms of numbers and date-times for the QVX and QVD formats. Fixed settings,
// never the user's locale: decimal point ".", dates "YYYY-MM-DD HH:NN:SS.ZZZ", date-times
// as day numbers counted from 30 December 1899 with the time of day as the fraction.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/values.h"

namespace quillon {

// The shortest text that reads back as the same double (what the writers store).
void AppendNumber(std::string& out, double value);
// A double read from a file as values are shown: at most 15 significant digits, as
// every other double column is written (fixed notation, or mantissa, "E" and exponent
// for very large and small magnitudes).
void AppendShownNumber(std::string& out, double value);
void AppendNumber(std::string& out, std::int64_t value);
void AppendNumber(std::string& out, std::uint64_t value);

// "YYYY-MM-DD HH:NN:SS.ZZZ" (milliseconds rounded); false for a day number outside the
// years 1 to 9999 or not finite, leaving out unchanged.
bool AppendDayNumberAsDateTime(std::string& out, double days);
// A duration in days as the interval format shows it: D (days), h, m and s (doubled for
// two digits at least), f for each digit of the fraction of a second, anything else (and
// brackets) as it stands. The largest unit present takes the whole duration, each smaller
// one what is left of the next larger one present ("[h]:mm:ss" gives 36:00:00 for a day
// and a half). A format with none of these units gives "[h]:mm:ss". False (out
// unchanged) for a duration too large to show.
bool AppendDaysAsInterval(std::string& out, double days, std::string_view format);
// "YYYY-MM-DD HH:NN:SS" of a day number (header time stamps), whole seconds.
std::string DayNumberToStampText(double days);
double DayNumberFromStamp(const TSQLTimeStamp& stamp);
// The local time now as a day number.
double NowAsDayNumber();

// A whole text as a number (blanks around it allowed); false when it is not one.
bool ParseNumber(std::string_view text, double& value);
// A whole text as a decimal integer (blanks around it allowed).
bool ParseInteger(std::string_view text, std::int64_t& value);
// "true"/"false" in any case, or an integer (0 is false).
bool ParseBoolean(std::string_view text, bool& value);
// "YYYY-MM-DD", "YYYY-MM-DD HH:NN:SS" or "YYYY-MM-DD HH:NN:SS.fff" as a day number.
bool ParseDateTimeText(std::string_view text, double& days);

// Appends text with &, < and > written as entities, so any value survives in an element.
void AppendXmlEscaped(std::string& out, std::string_view text);
// Appends one header element "<tag>value</tag>" and a line end, the value escaped.
void AddElement(std::string& out, std::string_view tag, std::string_view value);
// Names of the number-format types of a field header, in the order of their values.
inline constexpr std::string_view kQlikAttrNames[] = {"UNKNOWN", "ASCII", "INTEGER", "REAL",      "FIX",
                                                      "MONEY",   "DATE",  "TIME",    "TIMESTAMP", "INTERVAL"};
// The index of text (blanks around it ignored, any ASCII case) among upper-case names, or -1.
int FindHeaderName(std::span<const std::string_view> names, std::string_view text);

}  // namespace quillon
