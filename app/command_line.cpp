// Splitting the argument into items and looking keys up in them.
#include "app/command_line.h"

namespace quillon {

namespace {

constexpr char kDelimiter = ';';
constexpr char kQuote = '"';

// Blanks and control characters (codes 1 to 32) separate items like ";" does.
bool IsBlankOrControl(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

// Reads a quoted item starting at the opening quote; pos ends after the closing quote.
std::string ExtractQuoted(std::string_view text, std::size_t& pos) {
    std::string item;
    ++pos;  // opening quote
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == kQuote) {
            if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
                item += kQuote;
                pos += 2;
                continue;
            }
            ++pos;  // closing quote
            return item;
        }
        item += c;
        ++pos;
    }
    return item;  // no closing quote: the item runs to the end
}

}  // namespace

std::vector<std::string> SplitCommandItems(std::string_view argument) {
    std::vector<std::string> items;
    // Characters after an embedded NUL are not part of the argument.
    argument = argument.substr(0, argument.find('\0'));
    std::size_t pos = 0;
    const std::size_t end = argument.size();
    while (pos < end && IsBlankOrControl(argument[pos])) ++pos;
    while (pos < end) {
        if (argument[pos] == kQuote) {
            items.push_back(ExtractQuoted(argument, pos));
        } else {
            const std::size_t start = pos;
            while (pos < end && !IsBlankOrControl(argument[pos]) && argument[pos] != kDelimiter) ++pos;
            items.emplace_back(argument.substr(start, pos - start));
        }
        while (pos < end && IsBlankOrControl(argument[pos])) ++pos;
        if (pos < end && argument[pos] == kDelimiter) {
            if (pos + 1 == end) items.emplace_back();
            do {
                ++pos;
            } while (pos < end && IsBlankOrControl(argument[pos]));
        }
    }
    return items;
}

std::optional<std::string_view> TCommandItems::Find(std::string_view key) const {
    for (const std::string& item : FItems) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        if (EqualsIgnoringCase(std::string_view(item).substr(0, eq), key)) {
            return std::string_view(item).substr(eq + 1);
        }
    }
    return std::nullopt;
}

std::string TCommandItems::Value(std::string_view key) const {
    const auto value = Find(key);
    return value ? std::string(*value) : std::string();
}

}  // namespace quillon
