// How the text a native client delivers for a column becomes the value text every
// database source writes (the forms of util/value_text.h): chosen once per column,
// applied to every value without a switch on the type.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// Writes the value text of `text` into `out`; false when the text is not of the form
// the column's type promises, then out holds the text as it is (an "infinity" date, a
// MariaDB duration beyond one day).
using TValueConverter = bool (*)(std::string_view text, std::string& out);

bool KeepText(std::string_view text, std::string& out);
// Exact decimals: every digit kept, trailing fractional zeros dropped.
bool DecimalValue(std::string_view text, std::string& out);
// Floating-point values with 15 significant digits.
bool FloatValue(std::string_view text, std::string& out);
// Dates and time stamps: "YYYY-MM-DD HH:NN:SS.ZZZ" and any finer digits.
bool DateTimeValue(std::string_view text, std::string& out);
// A time stamp with a zone offset ("+02", "-05:30"): the offset dropped, the local
// time as the session's zone gives it kept.
bool ZonedDateTimeValue(std::string_view text, std::string& out);
// Times of day: "HH:NN:SS" and a fraction when there is one.
bool TimeValue(std::string_view text, std::string& out);
// PostgreSQL's booleans "t" and "f" as 1 and 0.
bool PgBooleanValue(std::string_view text, std::string& out);
// PostgreSQL's bytea in hex output ("\x00ff") as lowercase hex digits.
bool PgByteaValue(std::string_view text, std::string& out);
// A UUID in capitals, as the ODBC driver writes it.
bool UpperCaseValue(std::string_view text, std::string& out);

// PostgreSQL dates and time stamps as psqlODBC hands them out, for a data source read
// through the native client: the driver rewrites what its date structure cannot hold
// (infinity, years before Christ, years past 9999). False where the ODBC path warns.
bool PgOdbcDateValue(std::string_view text, std::string& out);
bool PgOdbcDateTimeValue(std::string_view text, std::string& out);
bool PgOdbcZonedDateTimeValue(std::string_view text, std::string& out);

}  // namespace quillon
