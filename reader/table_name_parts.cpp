// The parts of a table name as users write it, and names and texts as SQL literals.
#include "reader/table_name_parts.h"

namespace quillon {

// text as an SQL string literal: a quote inside is doubled.
std::string SqlLiteral(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Where a name quoted as "a.b", `a`.`b` or [a].[b] ends: the first character at or after
// from that stands outside quotes and is stop, or the end.
std::size_t FindOutsideQuotes(std::string_view name, char stop, std::size_t from) {
    char closing = '\0';
    for (std::size_t i = from; i < name.size(); ++i) {
        const char c = name[i];
        if (closing != '\0') {
            if (c == closing) closing = '\0';  // a doubled quote closes and opens again
        } else if (c == '"' || c == '`') {
            closing = c;
        } else if (c == '[') {
            closing = ']';
        } else if (c == stop) {
            return i;
        }
    }
    return name.size();
}

// One part of a name as the catalog stores it: without its quotes, a doubled quote
// inside made single.
std::string Unquoted(std::string_view part) {
    if (part.size() < 2) return std::string(part);
    const char open = part.front();
    const char close = open == '[' ? ']' : open;
    if ((open != '"' && open != '`' && open != '[') || part.back() != close) return std::string(part);
    std::string out;
    const std::string_view inner = part.substr(1, part.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
    }
    return out;
}

TTableNameParts SplitTableName(std::string_view table) {
    const std::size_t dot = FindOutsideQuotes(table, '.');
    if (dot == table.size()) return {std::string(), Unquoted(table)};
    return {Unquoted(table.substr(0, dot)), Unquoted(table.substr(dot + 1))};
}

}  // namespace quillon
