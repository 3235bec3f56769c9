// Connection strings for the kinds that reach their data through a named ODBC driver.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/reader_types.h"

namespace quillon {

// Excel, Access, dBase (Visual FoxPro) and SQL Server connection strings; the empty
// string for every other kind.
std::string BuildOdbcConnectionString(TReaderConnection connection);

// True when a data source text is a connection string ("DRIVER={x};Database=y",
// "DSN=name;Option=1") rather than a data source name: a name cannot hold "=".
bool IsOdbcConnectionString(std::string_view dataSource);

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
