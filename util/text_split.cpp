// Splitting texts at a delimiter, plain or with quoted values.
#include "util/text_split.h"

#include <string>

#include "util/ascii_text.h"

namespace quillon {

namespace {

bool MatchesAt(std::string_view Text, std::size_t Pos, std::string_view Part) {
    return Text.size() - Pos >= Part.size() && Text.compare(Pos, Part.size(), Part) == 0;
}

// The bytes from Start up to (not including) End; empty when End is not past Start, as
// happens after overlapping delimiters.
std::string_view Piece(std::string_view Text, std::size_t Start, std::size_t End) {
    if (Start >= End || Start >= Text.size()) return {};
    return Text.substr(Start, End - Start);
}

}  // namespace

StringArray SplitString(std::string_view Text, std::string_view Delimiter) {
    StringArray result;
    if (Delimiter.empty()) {
        result.emplace_back(Text);
        return result;
    }
    const std::size_t n = Text.size();
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        if (MatchesAt(Text, i, Delimiter)) {
            result.emplace_back(Piece(Text, start, i));
            start = i + Delimiter.size();
            if (last) result.emplace_back();
        } else if (last) {
            result.emplace_back(Piece(Text, start, n));
        }
    }
    return result;
}

StringArray SplitQuotedLine(std::string_view Line, std::string_view Delimiter, std::string_view Quote,
                            std::int32_t Count) {
    const std::size_t count = Count > 0 ? static_cast<std::size_t>(Count) : 0;
    StringArray result(count);
    if (Delimiter.empty()) return result;
    Quote = TrimBlanksAndControls(Quote);
    const std::size_t n = Line.size();
    std::size_t k = 0;

    if (Quote.empty()) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (MatchesAt(Line, i, Delimiter)) {
                if (k >= count) return result;
                result[k++] = Piece(Line, start, i);
                start = i + Delimiter.size();
            } else if (i + 1 == n && k < count) {
                result[k] = Piece(Line, start, n);
            }
        }
        if (result.empty()) result.emplace_back(Line);
        return result;
    }

    std::string quotedSeparator(Quote);
    quotedSeparator += Delimiter;
    bool quoted = Line.starts_with(Quote);
    std::size_t start = quoted ? Quote.size() : 0;
    std::size_t i = start;
    const auto stopWithLine = [&]() -> StringArray& {
        if (result.empty()) result.emplace_back(Line);
        return result;
    };
    while (i < n) {
        const std::string_view separator = quoted ? std::string_view(quotedSeparator) : Delimiter;
        if (!MatchesAt(Line, i, separator)) {
            ++i;
            continue;
        }
        if (k >= count) return stopWithLine();
        result[k++] = Piece(Line, start, i);
        i += separator.size();
        start = i;
        quoted = MatchesAt(Line, i, Quote);
        // The search for the closing quote starts after the opening one, so a quoted
        // value that begins with the delimiter (",x") is not cut at its first character.
        if (quoted) start = i = i + Quote.size();
    }
    if (k >= count) return stopWithLine();
    std::string_view rest = Piece(Line, start, n);
    // Only a closing quote that is really there is dropped: an unterminated quoted value
    // keeps all of its characters.
    if (quoted && rest.ends_with(Quote)) rest.remove_suffix(Quote.size());
    result[k] = rest;
    return result;
}

}  // namespace quillon
