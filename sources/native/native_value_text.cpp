// Column converters of the native clients, over the shared value text routines.
#include "sources/native/native_value_text.h"

#include "util/ascii_text.h"
#include "util/value_text.h"

namespace quillon {

bool KeepText(std::string_view text, std::string& out) {
    out.assign(text);
    return true;
}

bool DecimalValue(std::string_view text, std::string& out) {
    NormalizeDecimalText(text, out);
    return true;
}

bool FloatValue(std::string_view text, std::string& out) {
    if (DoubleText(text, out)) return true;
    out.assign(text);
    return false;
}

bool DateTimeValue(std::string_view text, std::string& out) {
    if (DateTimeText(text, out)) return true;
    out.assign(text);
    return false;
}

bool ZonedDateTimeValue(std::string_view text, std::string& out) {
    // A time before year 1 ends in " BC" after its offset: dropping the offset would
    // leave a time stamp of year 44 AD for one of 44 BC.
    if (text.size() > 3 && text.substr(text.size() - 3) == " BC") {
        out.assign(text);
        return false;
    }
    // The offset follows the time: the last "+" or "-" after the date's own dashes.
    std::string_view local = text;
    const std::size_t sign = text.find_last_of("+-");
    if (sign != std::string_view::npos && sign > 10) local = text.substr(0, sign);
    if (DateTimeText(local, out)) return true;
    out.assign(text);
    return false;
}

bool TimeValue(std::string_view text, std::string& out) {
    if (TimeText(text, out)) return true;
    out.assign(text);
    return false;
}

bool PgBooleanValue(std::string_view text, std::string& out) {
    if (text == "t") {
        out.assign(1, '1');
        return true;
    }
    if (text == "f") {
        out.assign(1, '0');
        return true;
    }
    out.assign(text);
    return false;
}

bool PgByteaValue(std::string_view text, std::string& out) {
    if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
        out.assign(text.substr(2));
        return true;
    }
    out.assign(text);
    return false;
}

bool UpperCaseValue(std::string_view text, std::string& out) {
    out.assign(text);
    for (char& ch : out) ch = AsciiUpper(ch);
    return true;
}

namespace {

bool EndsWithBc(std::string_view text) {
    return text.size() > 3 && text.substr(text.size() - 3) == " BC";
}

// A year of more than four digits: the date's first dash comes after them.
bool HasLongYear(std::string_view text) {
    const std::size_t dash = text.find('-');
    return dash != std::string_view::npos && dash > 4;
}

}  // namespace

// psqlODBC: both infinities become "0000-00-00"; a date before Christ keeps its digits
// without the era, as a time stamp at midnight; a year past 9999 keeps its first four
// digits with month and day 00.
bool PgOdbcDateValue(std::string_view text, std::string& out) {
    if (text == "infinity" || text == "-infinity") {
        out.assign("0000-00-00");
        return false;
    }
    if (EndsWithBc(text)) return DateTimeValue(text.substr(0, text.size() - 3), out);
    if (HasLongYear(text)) {
        out.assign(text.substr(0, 4));
        out += "-00-00";
        return false;
    }
    return DateTimeValue(text, out);
}

// psqlODBC: infinity is the last second of 9999, -infinity "9999-01-01 00:00:00 BC";
// a time stamp before Christ stays as written, one past 9999 becomes all zeros.
bool PgOdbcDateTimeValue(std::string_view text, std::string& out) {
    if (text == "infinity") {
        out.assign("9999-12-31 23:59:59.000");
        return true;
    }
    if (text == "-infinity") {
        out.assign("9999-01-01 00:00:00 BC");
        return false;
    }
    if (EndsWithBc(text)) {
        out.assign(text);
        return false;
    }
    if (HasLongYear(text)) {
        out.assign("0000-00-00 00:00:00");
        return false;
    }
    return DateTimeValue(text, out);
}

// As PgOdbcDateTimeValue, the zone offset dropped first.
bool PgOdbcZonedDateTimeValue(std::string_view text, std::string& out) {
    if (text == "infinity" || text == "-infinity") return PgOdbcDateTimeValue(text, out);
    if (HasLongYear(text)) return PgOdbcDateTimeValue(text, out);
    const bool bc = EndsWithBc(text);
    std::string_view body = bc ? text.substr(0, text.size() - 3) : text;
    const std::size_t sign = body.find_last_of("+-");
    if (sign != std::string_view::npos && sign > 10) body = body.substr(0, sign);
    if (!bc) return ZonedDateTimeValue(text, out);
    out.assign(body);
    out += " BC";
    return false;
}

}  // namespace quillon
