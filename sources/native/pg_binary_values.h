// PostgreSQL values in their binary form (as binary COPY sends them) written as the
// value text the text form gives through native_value_text.h under the session settings
// the client fixes (DateStyle ISO, IntervalStyle postgres, bytea as hex): the same bytes
// whichever way a value came. Values no ODBC driver can deliver (infinity, a date before
// year 1 or after 9999, a time of 24:00:00) get the server's own text.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// Writes the value text of one binary value into `out`; returns null, or why the bytes
// are no value of the type (a wrong length, text that is no UTF-8).
using TBinaryConverter = const char* (*)(std::string_view bytes, std::string& out);

const char* BinaryBool(std::string_view bytes, std::string& out);
const char* BinaryInt16(std::string_view bytes, std::string& out);
const char* BinaryInt32(std::string_view bytes, std::string& out);
const char* BinaryInt64(std::string_view bytes, std::string& out);
const char* BinaryOid(std::string_view bytes, std::string& out);
const char* BinaryFloat4(std::string_view bytes, std::string& out);
const char* BinaryFloat8(std::string_view bytes, std::string& out);
const char* BinaryNumeric(std::string_view bytes, std::string& out);
// text, varchar, bpchar, name, json: the bytes themselves, checked for UTF-8.
const char* BinaryText(std::string_view bytes, std::string& out);
// jsonb: a format version byte (1), then the text.
const char* BinaryJsonb(std::string_view bytes, std::string& out);
const char* BinaryBytea(std::string_view bytes, std::string& out);
const char* BinaryUuid(std::string_view bytes, std::string& out);
const char* BinaryDate(std::string_view bytes, std::string& out);
const char* BinaryTime(std::string_view bytes, std::string& out);
const char* BinaryTimeTz(std::string_view bytes, std::string& out);
const char* BinaryTimestamp(std::string_view bytes, std::string& out);
// A timestamptz read in a session whose time zone is UTC: the time as the text form
// shows it, its "+00" dropped.
const char* BinaryTimestampUtc(std::string_view bytes, std::string& out);
const char* BinaryInterval(std::string_view bytes, std::string& out);

}  // namespace quillon
