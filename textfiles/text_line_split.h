// Cutting one line of a text source into the values of a record: delimited (with an
// optional quote that lets a value run over several lines) or fixed-width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/field_map.h"
#include "model/record.h"

namespace quillon {

// What the source of continuation lines has done when asked for the next line.
enum class TNextLine {
    Appended,   // the next line was appended to the text
    Footer,     // the next line is a footer line: nothing appended, joining ends
    EndOfData,  // no line is left: nothing appended, joining ends
};

// Fills values (one per field, in order) from the delimited line L. A value that begins
// with Quote ends at Quote + Delimiter; inside it a doubled Quote stands for one Quote
// (RFC 4180) and any other Quote is text. Any other value ends at Delimiter and is
// taken as it stands. Values beyond the fields are dropped (a quote in them still joins
// lines), missing ones are null, an unquoted empty value is null and a quoted one ("")
// the empty string. When a quoted value is still open at the end of L, the next line
// is joined to L through nextLine(std::string& text) -> TNextLine, which appends the
// line break that ended L as the file has it and then that line. An empty Delimiter
// assigns nothing; an empty Quote makes every value unquoted. L holds the (joined) line
// afterwards. Returns true when a quoted value was still open when the lines ran out
// (it then holds what was read).
template <class NextLine>
bool SplitDelimitedLine(std::string& L, std::string_view Delimiter, std::string_view Quote, TTrValues& values,
                        NextLine&& nextLine);

// Fills values from a fixed-width line: field i takes the characters (code points)
// StartPos to EndPos of fields[i], 1-based, fewer at the end of a short line; null when
// that is empty. Offsets is working space kept by the caller.
void SplitFixedWidthLine(std::string_view line, const TFieldMaps& fields, TTrValues& values,
                         std::vector<std::size_t>& offsets);

// ---- implementation ----------------------------------------------------------------

namespace split_detail {

inline void Assign(TTrValue& value, const std::string& text, std::size_t from, std::size_t to) {
    if (to <= from) {
        value.StrValue.clear();
        value.ValueIsNull = true;
        return;
    }
    value.StrValue.assign(text, from, to - from);
    value.ValueIsNull = false;
}

inline bool At(const std::string& text, std::size_t pos, std::size_t end, std::string_view what) {
    if (pos + what.size() > end) return false;
    for (std::size_t i = 0; i < what.size(); ++i)
        if (text[pos + i] != what[i]) return false;
    return true;
}

// First occurrence of what in text[from, end), or npos: memchr for the first byte, then
// a byte compare of the (short) rest.
inline std::size_t Find(const std::string& text, std::string_view what, std::size_t from, std::size_t end) {
    if (from >= end || what.size() > end - from) return std::string::npos;
    const char* const base = text.data();
    const char* p = base + from;
    const char* const last = base + (end - what.size());
    for (;;) {
        p = static_cast<const char*>(std::memchr(p, what[0], static_cast<std::size_t>(last - p) + 1));
        if (p == nullptr) return std::string::npos;
        std::size_t i = 1;
        while (i < what.size() && p[i] == what[i]) ++i;
        if (i == what.size()) return static_cast<std::size_t>(p - base);
        if (p == last) return std::string::npos;
        ++p;
    }
}

}  // namespace split_detail

template <class NextLine>
bool SplitDelimitedLine(std::string& L, std::string_view D, std::string_view Q, TTrValues& values,
                        NextLine&& nextLine) {
    using split_detail::Assign;
    using split_detail::At;
    using split_detail::Find;
    if (D.empty()) return false;
    const std::size_t fields = values.size();
    std::size_t k = 0;
    bool open = false;
    L.append(D);
    std::size_t n = L.size();
    std::size_t textEnd = n - D.size();

    if (Q.empty()) {
        std::size_t start = 0;
        std::size_t p = 0;
        // Every position is tested, also inside a delimiter just found.
        for (std::size_t pos; (pos = Find(L, D, p, n)) != std::string::npos;) {
            if (k >= fields) break;
            Assign(values[k++], L, start, pos);
            start = pos + D.size();
            p = pos + 1;
        }
    } else {
        std::size_t p = 0;
        while (p < n) {
            TTrValue* value = k < fields ? &values[k] : nullptr;
            ++k;
            // Quotes and values lie in the text, never in the delimiter appended to it.
            if (!At(L, p, textEnd, Q)) {
                const std::size_t pos = Find(L, D, p, n);
                if (value != nullptr) Assign(*value, L, p, std::min(pos, textEnd));
                p = pos == std::string::npos ? n : pos + D.size();
                continue;
            }
            // A quoted value: its text is copied piece by piece, one quote of each pair.
            if (value != nullptr) {
                value->StrValue.clear();
                value->ValueIsNull = false;
            }
            auto take = [&](std::size_t from, std::size_t to) {
                if (value != nullptr) value->StrValue.append(L, from, to - from);
            };
            std::size_t piece = p + Q.size();
            p = piece;
            for (;;) {
                const std::size_t pos = Find(L, Q, p, textEnd);
                if (pos == std::string::npos) {
                    // The value goes on in the next line, after the line break.
                    take(piece, textEnd);
                    L.resize(textEnd);
                    if (nextLine(L) != TNextLine::Appended) {
                        open = true;
                        n = textEnd;
                        break;
                    }
                    piece = p = textEnd;
                    textEnd = L.size();
                    L.append(D);
                    n = L.size();
                    continue;
                }
                const std::size_t after = pos + Q.size();
                if (after + Q.size() <= textEnd && At(L, after, textEnd, Q)) {
                    take(piece, after);  // a doubled quote: one of them is text
                    piece = p = after + Q.size();
                } else if (At(L, after, n, D)) {
                    take(piece, pos);
                    p = after + D.size();
                    break;
                } else {
                    p = after;  // a lone quote inside the value is text
                }
            }
            if (open) break;
        }
    }
    for (; k < fields; ++k) {
        values[k].StrValue.clear();
        values[k].ValueIsNull = true;
    }
    L.resize(textEnd);
    return open;
}

}  // namespace quillon
