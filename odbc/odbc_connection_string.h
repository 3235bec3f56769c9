// ODBC connection strings: their attributes, credentials added beside them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// True when a data source text is a connection string ("DRIVER={x};Database=y",
// "DSN=name;Option=1") rather than a data source name: a name cannot hold "=".
bool IsOdbcConnectionString(std::string_view dataSource);

// One attribute of an ODBC connection string "KEY=value;KEY={value with ; and }}};...".
struct TConnectionAttribute {
    // Without blanks (and stray ";") around it.
    std::string Key;
    // The value itself: out of its braces with "}}" undone, or the plain value without
    // blanks around it.
    std::string Value;
    // The value as the string writes it: braces and "}}" kept, no blanks around it.
    std::string Written;
};

// The attributes in the order the string gives them; a braced value may hold ";", "="
// and "}}", and runs to the end of the string when its "}" is missing.
std::vector<TConnectionAttribute> ConnectionAttributes(std::string_view connectionString);

// True when the connection string names the attribute `key` (any letter case).
bool HasConnectionAttribute(std::string_view connectionString, std::string_view key);
// The value of the attribute `key` (any letter case; braces taken off, "}}" as "}"),
// nullopt when the string does not name it.
std::optional<std::string> FindConnectionAttribute(std::string_view connectionString, std::string_view key);

// An attribute value as a connection string must carry it: in braces, with every "}"
// doubled, when it holds ";", "{", "}" or a blank; unchanged otherwise.
std::string ConnectionAttributeValue(std::string_view value);

// The connection string with UID and PWD added for a user name and a password given
// beside it; an attribute the string already names keeps the string's value.
std::string WithCredentials(std::string connectionString, std::string_view userName, std::string_view password);

}  // namespace quillon
