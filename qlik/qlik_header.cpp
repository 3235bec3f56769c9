// The table header reader shared by the QVX and QVD files.
#include <cstdint>
#include <string>

#include "qlik/date_parse.h"
#include "qlik/qlik_error.h"
#include "qlik/qlik_header_internal.h"
#include "qlik/qlik_values_internal.h"
#include "util/ascii_text.h"

namespace quillon {

namespace {

// Space, tab, CR and LF count as blanks, so an element that holds only a line break or indentation
// is read as empty.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a view into the same characters, so the string it was built from must outlive the
// result.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Wraps a name in angle brackets for messages; "NoOfRecords" becomes "<NoOfRecords>".
std::string Tag(std::string_view name) {
    return "<" + std::string(name) + ">";
}

}  // namespace

// Order matters: a parse failure reports the XML reader's own offset and reason, and the root is
// only looked up once parsing has succeeded.
TQlikHeaderReader::TQlikHeaderReader(std::string_view text, std::string_view rootName) {
    if (!FDoc.Parse(text)) {
        throw EQlikFileError("the table header is damaged at byte " + std::to_string(FDoc.ErrorOffset()) + ": " +
                             FDoc.ErrorWhat());
    }
    FRoot = FDoc.Root();
    if (FRoot == nullptr)
        throw EQlikFileError("the table header is damaged: it holds no " + Tag(rootName) + " element");
    // The root name is compared without regard to case.
    if (!EqualsIgnoringCase(FRoot->Name, rootName))
        Fail(FRoot, "the top element is " + Tag(FRoot->Name) + ", not " + Tag(rootName));
}

// Always throws. The byte offset is where the element's content begins, or 0 when no element is
// given, as for a root check before any element is known.
void TQlikHeaderReader::Fail(const TElement* at, const std::string& what) const {
    const std::size_t offset = at != nullptr ? at->ContentBegin : 0;
    throw EQlikFileError("the table header is damaged at byte " + std::to_string(offset) + ": " + what);
}

// The quoted value is the element's text before trimming. For example: <Precision> of field "A" is
// "x", not a whole number from 0 to 15.
void TQlikHeaderReader::BadValue(const TElement* element, std::string_view name, std::string_view owner,
                                 const std::string& value, const std::string& expected) const {
    Fail(element, Tag(name) + " of " + std::string(owner) + " is \"" + value + "\", not " + expected);
}

// A missing child is reported at its parent's offset, because the child itself has no place in the
// text.
const TQlikHeaderReader::TElement* TQlikHeaderReader::Required(const TElement* parent, std::string_view name,
                                                               std::string_view owner) const {
    const TElement* element = FDoc.Child(parent, name);
    if (element == nullptr) Fail(parent, std::string(owner) + " has no " + Tag(name) + " element");
    return element;
}

// Callers tell a missing element (nullptr) apart from a present but empty one (non-null with an
// empty value).
const TQlikHeaderReader::TElement* TQlikHeaderReader::Value(const TElement* parent, std::string_view name,
                                                            std::string& value) const {
    const TElement* element = FDoc.Child(parent, name);
    value = element != nullptr ? FDoc.Text(element) : std::string();
    return element;
}

// Only a missing element returns false here. A present but empty element still replaces out with
// an empty string and returns true.
bool TQlikHeaderReader::Text(const TElement* parent, std::string_view name, std::string& out) const {
    std::string value;
    if (Value(parent, name, value) == nullptr) return false;
    out = std::move(value);
    return true;
}

// A blank value returns false and leaves out unchanged. ParseInteger accepts one leading '+' and
// trims only spaces and tabs. Any other text, or a number outside min..max, raises; for example,
// "11" with 0..10 raises.
bool TQlikHeaderReader::Integer(const TElement* parent, std::string_view name, std::string_view owner, std::int64_t min,
                                std::int64_t max, std::int64_t& out) const {
    std::string value;
    const TElement* element = Value(parent, name, value);
    if (element == nullptr || Trimmed(value).empty()) return false;
    std::int64_t number = 0;
    if (!ParseInteger(value, number) || number < min || number > max)
        BadValue(element, name, owner, value,
                 "a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    out = number;
    return true;
}

// The upper bound is INT32_MAX and min is an int32, so the cast below cannot lose bits.
bool TQlikHeaderReader::Int32(const TElement* parent, std::string_view name, std::string_view owner, std::int32_t& out,
                              std::int32_t min) const {
    std::int64_t number = 0;
    if (!Integer(parent, name, owner, min, INT32_MAX, number)) return false;
    out = static_cast<std::int32_t>(number);
    return true;
}

// Accepts "true" or "false" in any case, or any whole number, where non-zero means true. "yes"
// raises.
bool TQlikHeaderReader::Boolean(const TElement* parent, std::string_view name, std::string_view owner,
                                bool& out) const {
    std::string value;
    const TElement* element = Value(parent, name, value);
    if (element == nullptr || Trimmed(value).empty()) return false;
    if (!ParseBoolean(value, out)) BadValue(element, name, owner, value, "true, false or a number");
    return true;
}

// The result is an index into names. FindHeaderName trims the text and ignores case, so " float "
// matches a name "FLOAT".
bool TQlikHeaderReader::Choice(const TElement* parent, std::string_view name, std::string_view owner,
                               std::span<const std::string_view> names, int& out) const {
    std::string value;
    const TElement* element = Value(parent, name, value);
    if (element == nullptr || Trimmed(value).empty()) return false;
    const int k = FindHeaderName(names, value);
    if (k < 0) {
        std::string known;
        // Joins the accepted names for the message; {"A", "B"} gives "one of A, B".
        for (std::string_view n : names) known += (known.empty() ? "" : ", ") + std::string(n);
        BadValue(element, name, owner, value, "one of " + known);
    }
    out = k;
    return true;
}

// A missing element leaves out untouched; a present one always overwrites it. The fixed form is
// tried first. Its format error falls back to ParseDateTimeText, which also takes a date alone or
// fractional seconds. Other exceptions propagate.
void TQlikHeaderReader::Stamp(const TElement* parent, std::string_view name, double& out) const {
    std::string value;
    if (Value(parent, name, value) == nullptr) return;
    const std::string_view text = Trimmed(value);
    // Reset before parsing, so a blank or unreadable stamp yields 0 rather than the caller's
    // earlier value.
    out = 0;
    if (text.empty()) return;
    try {
        out = DayNumberFromStamp(ParseDateTimeByFormat(text, "YYYY-MM-DD HH:NN:SS"));
    } catch (const EDateTimeFormatError&) {
        if (!ParseDateTimeText(text, out)) out = 0;
    }
}

}  // namespace quillon
