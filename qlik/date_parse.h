// Reading dates and times from text by a user-written format such as "DD/MM/YYYY HH:NN:SS".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "model/values.h"

namespace quillon {

// Raised when a text does not match its format or names no valid month.
class EDateTimeFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Common formats offered to users, separated by commas.
inline constexpr std::string_view kPredefinedDateFormats =
    "D/M/YY,DD/MM/YY,DD/MM/YYYY,DD/MM/YYYY HH:NN:SS,DD/MM/YYYY HH:NN:SS.FFF,"
    "DD/MM/YYYY HH:NN:SS.FFF TT,DD-MMM-YY,DD-MMM-YYYY,DDMMYY,DD-MM-YY,DDMMYYYY,"
    "DDMMYYYY HHNNSS,D-M-YY,MM/DD/YY,MM/DD/YYYY,MM/DD/YYYY HH:NN:SS,MM/DD/YYYY HH:NN:SS TT,"
    "YYMMDD,YYYYMMDD,YYYYMMDD,YYYY-MM-DD HH:NN:SS.FFF";

// Walks Format and Value side by side. Letters Y M D H N S F T name the year, month,
// day, hour, minute, second, fraction (as the integer its digits spell) and AM/PM
// marker; any other format character must match the text. A letter written once takes
// one or two digits, written n times exactly n. Two-digit years fall in the 100 years
// that start 50 years before the current year; a missing year is the current year.
// Raises EDateTimeFormatError on a mismatch that leaves no usable date or time, or on
// a month outside 1..12.
TSQLTimeStamp ParseDateTimeByFormat(std::string_view Value, std::string_view Format);

// 1..12 for the first English month name that starts with Text (any case), 0 for none.
int MonthFromName(std::string_view Text);

// The year of the local clock.
int CurrentYear();

// As ParseDateTimeByFormat, with the current year given (tests pin it).
TSQLTimeStamp ParseDateTimeByFormat(std::string_view Value, std::string_view Format, int currentYear);

}  // namespace quillon
