// The connection string of each driver-named kind.
#include "odbc/odbc_connection_string.h"

#include <algorithm>
#include <optional>

#include "odbc/odbc_connection.h"
#include "util/ascii_text.h"

namespace quillon {

// A data source name cannot hold "=", so one "=" anywhere is enough: "Sales" gives false,
// "DSN=Sales" gives true.
bool IsOdbcConnectionString(std::string_view dataSource) {
    return dataSource.find('=') != std::string_view::npos;
}

// Each key ends at the next "=", so trailing text with no "=" is dropped. For example,
// "A=1;;B={x;y}}z}" gives A with value 1, and B with Value "x;y}z" and Written "{x;y}}z}".
std::vector<TConnectionAttribute> ConnectionAttributes(std::string_view text) {
    std::vector<TConnectionAttribute> attributes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos) break;
        std::string_view key = TrimBlanksAndControls(text.substr(pos, eq - pos));
        while (!key.empty() && key.front() == ';') key = TrimBlanksAndControls(key.substr(1));
        TConnectionAttribute attribute{std::string(key), {}, {}};
        std::size_t begin = eq + 1;
        while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
        std::size_t end = begin;
        if (end < text.size() && text[end] == '{') {
            // Up to the single "}": "}}" stands for one "}" inside the value.
            for (++end; end < text.size(); ++end) {
                if (text[end] != '}') {
                    attribute.Value += text[end];
                } else if (end + 1 < text.size() && text[end + 1] == '}') {
                    attribute.Value += '}';
                    ++end;
                } else {
                    // This steps past the closing brace, so Written keeps it. Without a closing
                    // brace the loop runs to the end of the text instead.
                    ++end;
                    break;
                }
            }
            attribute.Written.assign(text.substr(begin, end - begin));
            // Text between the closing brace and the next ";" is dropped. With no ";" end becomes
            // the size, so pos passes the end and the loop stops.
            end = std::min(text.find(';', end), text.size());
        } else {
            end = std::min(text.find(';', begin), text.size());
            attribute.Value.assign(TrimBlanksAndControls(text.substr(begin, end - begin)));
            attribute.Written = attribute.Value;
        }
        attributes.push_back(std::move(attribute));
        pos = end + 1;
    }
    return attributes;
}

std::optional<std::string> FindConnectionAttribute(std::string_view text, std::string_view key) {
    for (TConnectionAttribute& attribute : ConnectionAttributes(text))
        if (EqualsIgnoringCase(attribute.Key, key)) return std::move(attribute.Value);
    return std::nullopt;
}

bool HasConnectionAttribute(std::string_view text, std::string_view key) {
    return FindConnectionAttribute(text, key).has_value();
}

std::string ConnectionAttributeValue(std::string_view value) {
    // A value without these characters passes unchanged ("abc"); otherwise it is braced with each
    // "}" doubled, so "a b}" becomes "{a b}}}".
    if (value.find_first_of(";{} ") == std::string_view::npos) return std::string(value);
    std::string braced = "{";
    for (const char c : value) {
        braced += c;
        if (c == '}') braced += '}';
    }
    braced += '}';
    return braced;
}

std::string WithCredentials(std::string text, std::string_view userName, std::string_view password) {
    auto add = [&text](std::string_view key, std::string_view value) {
        // An empty value adds nothing. A key the text already names, in any letter case, keeps the
        // text's value.
        if (value.empty() || HasConnectionAttribute(text, key)) return;
        if (!text.empty() && text.back() != ';') text += ';';
        text += key;
        text += '=';
        text += ConnectionAttributeValue(value);
    };
    add("UID", userName);
    add("PWD", password);
    return text;
}

}  // namespace quillon
