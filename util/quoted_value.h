// The one rule for a value between quotes in a delimited file: every quote inside the
// value is doubled, so a reader can tell it from the closing quote.
#pragma once

#include <string_view>

namespace quillon {

// Hands Value to Put in pieces, with each occurrence of Quote followed by one more
// Quote; an empty Quote hands Value over whole. The enclosing quotes are the caller's.
template <class TPut>
void PutQuotedValue(std::string_view Value, std::string_view Quote, TPut&& Put) {
    if (Quote.empty()) {
        Put(Value);
        return;
    }
    std::size_t start = 0;
    for (std::size_t at = Value.find(Quote); at != std::string_view::npos; at = Value.find(Quote, start)) {
        const std::size_t end = at + Quote.size();
        Put(Value.substr(start, end - start));  // the text up to and with the quote
        Put(Quote);                             // and the quote once more
        start = end;
    }
    Put(Value.substr(start));
}

}  // namespace quillon
