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

}  // namespace quillon
