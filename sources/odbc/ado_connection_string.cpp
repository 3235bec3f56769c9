// Reading an ADO connection string and writing the ODBC one of its provider.
#include "sources/odbc/ado_connection_string.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "odbc/odbc_connection.h"
#include "odbc/odbc_connection_string.h"
#include "sources/odbc/oracle_odbc.h"
#include "util/ascii_text.h"

namespace quillon {

namespace {

using TAttributes = std::vector<std::pair<std::string, std::string>>;

// "Key=Value;..." where a value may be quoted with " or ' (a doubled quote stands for
// itself) and keys are compared without regard to case.
TAttributes ParseAdoString(std::string_view text) {
    TAttributes attributes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eq = text.find('=', pos);
        const std::size_t semicolon = text.find(';', pos);
        // A segment with no '=' before its ';' is skipped whole, so "junk;Key=1" yields only Key.
        // If no '=' is left, the rest of the text is dropped.
        if (eq == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < eq)) {
            if (semicolon == std::string_view::npos) break;
            pos = semicolon + 1;
            continue;
        }
        std::string key(TrimBlanks(text.substr(pos, eq - pos)));
        std::size_t v = eq + 1;
        while (v < text.size() && text[v] == ' ') ++v;
        std::string value;
        if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
            const char quote = text[v++];
            while (v < text.size()) {
                if (text[v] == quote) {
                    // A doubled quote inside the quotes adds one quote and goes on, so 'O''Brien'
                    // gives O'Brien. A single quote ends the value.
                    if (v + 1 < text.size() && text[v + 1] == quote) {
                        value += quote;
                        v += 2;
                        continue;
                    }
                    ++v;
                    break;
                }
                value += text[v++];
            }
            // Anything between the closing quote and the next ';' is dropped.
            const std::size_t end = text.find(';', v);
            pos = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            const std::size_t end = text.find(';', v);
            // An unquoted value runs to the next ';', or to the end when the count is npos, and is
            // trimmed.
            value = std::string(TrimBlanks(text.substr(v, end == std::string_view::npos ? end : end - v)));
            pos = end == std::string_view::npos ? text.size() : end + 1;
        }
        // Pairs with an empty key are dropped. Duplicate keys are all kept in order, and Find
        // returns the first.
        if (!key.empty()) attributes.emplace_back(std::move(key), std::move(value));
    }
    return attributes;
}

// Returns the first pair whose key matches without regard to case, or null, which Value turns into
// an empty string.
const std::string* Find(const TAttributes& attributes, std::string_view key) {
    for (const auto& [k, v] : attributes)
        if (EqualsIgnoringCase(k, key)) return &v;
    return nullptr;
}

std::string Value(const TAttributes& attributes, std::string_view key) {
    const std::string* value = Find(attributes, key);
    return value != nullptr ? *value : std::string();
}

void Append(std::string& text, std::string_view key, std::string_view value) {
    // A separator is added only when the text already holds something that does not end in ';'.
    if (!text.empty() && text.back() != ';') text += ';';
    text += key;
    text += '=';
    text += ConnectionAttributeValue(value);
}

// The caller passes a name already upper-cased, and every prefix used here is upper case.
bool StartsWith(std::string_view upperName, std::string_view prefix) {
    return upperName.substr(0, prefix.size()) == prefix;
}

// Keys ADO itself reads; they have no place in an ODBC string.
bool IsAdoOnlyKey(std::string_view key) {
    for (std::string_view ado : {"Provider", "Data Source", "User ID", "Password", "Extended Properties",
                                 "Persist Security Info", "Initial Catalog", "Integrated Security"})
        if (EqualsIgnoringCase(key, ado)) return true;
    return false;
}

std::string Credentials(const TAttributes& a) {
    std::string text;
    if (const std::string user = Value(a, "User ID"); !user.empty()) Append(text, "UID", user);
    if (const std::string password = Value(a, "Password"); !password.empty()) Append(text, "PWD", password);
    return text;
}

std::string MsdasqlString(const TAttributes& a) {
    std::string text = Value(a, "Extended Properties");
    // When Extended Properties already name a DSN, DRIVER or FILEDSN, that choice stands and no
    // ADO key adds another.
    const bool named = HasConnectionAttribute(text, "DSN") || HasConnectionAttribute(text, "DRIVER") ||
                       HasConnectionAttribute(text, "FILEDSN");
    if (!named) {
        if (const std::string* dsn = Find(a, "DSN"))
            Append(text, "DSN", *dsn);
        else if (const std::string* driver = Find(a, "Driver"))
            text += (text.empty() || text.back() == ';' ? "" : ";") + std::string("DRIVER={") + *driver + "}";
        else if (const std::string* source = Find(a, "Data Source"))
            Append(text, "DSN", *source);
        else
            throw std::runtime_error("the MSDASQL connection string names no data source (DSN) or driver");
    }
    // Every other key is carried over, unless ADO reads it, it is DSN or Driver (handled above),
    // or the text already has it.
    for (const auto& [key, value] : a)
        if (!IsAdoOnlyKey(key) && !EqualsIgnoringCase(key, "DSN") && !EqualsIgnoringCase(key, "Driver") &&
            !HasConnectionAttribute(text, key))
            Append(text, key, value);
    // The ADO user and password are added only when the text has neither UID nor PWD, so
    // credentials already in Extended Properties win.
    if (!HasConnectionAttribute(text, "UID") && !HasConnectionAttribute(text, "PWD")) {
        const std::string credentials = Credentials(a);
        if (!credentials.empty()) text += (text.empty() || text.back() == ';' ? "" : ";") + credentials;
    }
    return text;
}

std::string SqlServerString(const TAttributes& a) {
    std::string text = SqlServerDriver();
    Append(text, "Server", Value(a, "Data Source"));
    Append(text, "Database", Value(a, "Initial Catalog"));
    const std::string credentials = Credentials(a);
    // With neither user nor password given, Windows authentication is asked for instead.
    if (credentials.empty())
        Append(text, "Trusted_Connection", "Yes");
    else
        text += ";" + credentials;
    return text;
}

std::string AccessString(const TAttributes& a, bool ace) {
    std::string text =
        ace ? "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)}" : "DRIVER={Microsoft Access Driver (*.MDB)}";
    Append(text, "DBQ", Value(a, "Data Source"));
    const std::string credentials = Credentials(a);
    if (!credentials.empty()) text += ";" + credentials;
    return text;
}

}  // namespace

std::string AdoToOdbcConnectionString(std::string_view adoString, const StringArray& dataSources,
                                      const StringArray& drivers) {
    const TAttributes a = ParseAdoString(adoString);
    const std::string provider = Value(a, "Provider");
    const std::string name = UpperAscii(provider);
    // A string naming no provider is read as MSDASQL, whose ODBC string comes from its own keys.
    if (name.empty() || StartsWith(name, "MSDASQL")) return MsdasqlString(a);
    // SQLOLEDB must match exactly or carry a dotted suffix. The other SQL Server providers match
    // by prefix.
    if (name == "SQLOLEDB" || StartsWith(name, "SQLOLEDB.") || StartsWith(name, "SQLNCLI") ||
        StartsWith(name, "MSOLEDBSQL"))
        return SqlServerString(a);
    if (StartsWith(name, "MICROSOFT.JET.OLEDB")) return AccessString(a, false);
    if (StartsWith(name, "MICROSOFT.ACE.OLEDB")) return AccessString(a, true);
    if (StartsWith(name, "ORAOLEDB.ORACLE") || StartsWith(name, "MSDAORA")) {
        std::string text = OracleDataSource(Value(a, "Data Source"), ocaNormal, dataSources, drivers);
        // A data source name becomes a connection string to carry the credentials.
        if (!IsOdbcConnectionString(text)) text = "DSN=" + ConnectionAttributeValue(text);
        const std::string credentials = Credentials(a);
        if (!credentials.empty()) text += ";" + credentials;
        return text;
    }
    // Any other provider, including ones that only look alike, throws.
    throw std::runtime_error("OLE DB provider " + provider + " has no ODBC counterpart here");
}

}  // namespace quillon
