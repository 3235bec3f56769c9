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

std::vector<TCommandItem> SplitCommandArgument(std::string_view argument) {
    std::vector<TCommandItem> items;
    // Characters after an embedded NUL are not part of the argument.
    argument = argument.substr(0, argument.find('\0'));
    std::size_t pos = 0;
    const std::size_t end = argument.size();
    while (pos < end && IsBlankOrControl(argument[pos])) ++pos;
    // Where the current run of blank-separated items started, and whether it was quoted.
    std::size_t runStart = pos;
    bool runQuoted = false;
    std::size_t runFirst = 0;
    bool afterBlank = false;
    while (pos < end) {
        const std::size_t start = pos;
        TCommandItem item;
        if (argument[pos] == kQuote) {
            item.Text = ExtractQuoted(argument, pos);
        } else {
            while (pos < end && !IsBlankOrControl(argument[pos]) && argument[pos] != kDelimiter) ++pos;
            item.Text.assign(argument.substr(start, pos - start));
        }
        if (!afterBlank) {
            runStart = start;
            runQuoted = argument[start] == kQuote;
            runFirst = items.size();
        }
        item.AfterBlank = afterBlank;
        items.push_back(std::move(item));
        const std::size_t itemEnd = pos;
        while (pos < end && IsBlankOrControl(argument[pos])) ++pos;
        afterBlank = pos < end && argument[pos] != kDelimiter && pos > itemEnd;
        if (!afterBlank && items.size() - runFirst > 1 && !runQuoted) {
            // The run is complete: every item of it learns what the run said as a whole.
            std::string_view run = argument.substr(runStart, itemEnd - runStart);
            for (std::size_t i = runFirst + 1; i < items.size(); ++i) items[i].Run.assign(run);
        }
        if (pos < end && argument[pos] == kDelimiter) {
            if (pos + 1 == end) items.emplace_back();
            do {
                ++pos;
            } while (pos < end && IsBlankOrControl(argument[pos]));
        }
    }
    return items;
}

std::vector<std::string> SplitCommandItems(std::string_view argument) {
    std::vector<std::string> texts;
    for (TCommandItem& item : SplitCommandArgument(argument)) texts.push_back(std::move(item.Text));
    return texts;
}

TCommandItems::TCommandItems(const std::vector<std::string>& items) {
    for (const std::string& text : items) FItems.push_back({text, false, {}});
}

std::optional<std::string_view> TCommandItems::Find(std::string_view key) const {
    for (const TCommandItem& entry : FItems) {
        const std::string& item = entry.Text;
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
