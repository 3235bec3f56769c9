// The COPY csv row splitter. Quotes are searched with memchr, so long values pass in a
// few wide scans rather than byte by byte.
#include "sources/native/copy_row_decoder.h"

#include <cstring>

namespace quillon {

// Resizes the field slots to the column count. The per-column unquote buffers are only resized, so
// buffers that already exist keep their grown capacity from row to row.
void TCopyRowDecoder::setFieldCount(std::size_t count) {
    FFields.assign(count, TCopyField{});
    FUnquoted.resize(count);
}

// Records which field failed and why, then returns false so callers can write `return Fail(...)`.
// Error() and ErrorField() keep these until the next failure.
bool TCopyRowDecoder::Fail(std::size_t field, const char* reason) {
    FErrorField = field;
    FError = reason;
    return false;
}

// Walks the row once, field by field. Each field is either quoted (scanned to its closing quote)
// or plain (scanned to the next comma). Then exactly one comma must follow every field but the
// last, and the last must end the row. For example, with three fields, `a,"b""c",` gives "a",
// `b"c` and NULL.
bool TCopyRowDecoder::Decode(std::string_view row) {
    if (!row.empty() && row.back() == '\n') row.remove_suffix(1);
    const std::size_t count = FFields.size();
    const char* p = row.data();
    const char* const end = p + row.size();
    // With no columns described, only an empty row is accepted.
    if (count == 0) return row.empty() ? true : Fail(0, "the row has fields where none were described");
    for (std::size_t i = 0; i < count; ++i) {
        TCopyField& field = FFields[i];
        if (p < end && *p == '"') {
            // Quoted: up to the quote that is not doubled.
            const char* start = ++p;
            bool doubled = false;
            for (;;) {
                // memchr over an empty range (p at end) finds nothing, so a quote that opens the
                // last byte of the row is reported as not closed.
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                if (quote == nullptr) return Fail(i, "a quoted value is not closed");
                // A quote followed by another quote is an escaped quote inside the value, not its
                // end.
                if (quote + 1 < end && quote[1] == '"') {
                    doubled = true;
                    p = quote + 2;
                    continue;
                }
                p = quote + 1;
                break;
            }
            // The inner text runs from after the opening quote up to, but not including, the
            // closing quote.
            const std::string_view inner(start, static_cast<std::size_t>(p - 1 - start));
            if (doubled) {
                std::string& buffer = FUnquoted[i];
                buffer.clear();
                std::size_t from = 0;
                for (;;) {
                    const std::size_t quote = inner.find('"', from);
                    if (quote == std::string_view::npos) {
                        buffer.append(inner.substr(from));
                        break;
                    }
                    // Keeps the first quote of each doubled pair and skips the second. For `b""c`,
                    // it appends `b"` and then `c`.
                    buffer.append(inner.substr(from, quote + 1 - from));
                    from = quote + 2;
                }
                field.Text = buffer;
            } else {
                field.Text = inner;
            }
            // A quoted value is never NULL, so `""` yields empty text.
            field.Null = false;
            if (p < end && *p != ',') return Fail(i, "a quoted value is followed by more text");
        } else {
            const auto* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
            const char* stop = comma != nullptr ? comma : end;
            field.Text = std::string_view(p, static_cast<std::size_t>(stop - p));
            // Only the field's own bytes are searched, so a quote in a later field is left for
            // that field's own check.
            if (std::memchr(p, '"', field.Text.size()) != nullptr)
                return Fail(i, "a value holds a quote but is not quoted");
            field.Null = field.Text.empty();
            p = stop;
        }
        if (i + 1 < count) {
            if (p >= end) return Fail(i + 1, "the row has fewer fields than the columns described");
            ++p;  // the comma
        } else if (p != end) {
            return Fail(count - 1, "the row has more fields than the columns described");
        }
    }
    return true;
}

}  // namespace quillon
