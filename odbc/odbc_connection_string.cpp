// The connection string of each driver-named kind.
#include "odbc/odbc_connection_string.h"

#include <algorithm>
#include <optional>

#include "odbc/odbc_connection.h"
#include "util/ascii_text.h"
#include "util/path_tools.h"

namespace quillon {

std::string BuildOdbcConnectionString(TReaderConnection c) {
    c.SourceFile = ExpandCommonDocumentsDir(c.SourceFile);
    c.Directory = ExpandCommonDocumentsDir(c.Directory);
    c.SourceFile.erase(std::remove(c.SourceFile.begin(), c.SourceFile.end(), '"'), c.SourceFile.end());
    switch (c.ConnectionType) {
        case dsExcel:
            if (c.ExcelVersion == Excel2007)
                return "DRIVER={Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)};IMEX=1;MaxScanRows=0;"
                       "FirstRowHasNames=0;DBQ=" +
                       c.SourceFile + ";";
            return "DRIVER={Microsoft Excel Driver (*.xls)};IMEX=1;MaxScanRows=0;FirstRowHasNames=0;DBQ=" +
                   c.SourceFile + ";";
        case dsAccess:
            if (c.AccessVersion == Access2007)
                return "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=" + c.SourceFile + ";";
            return "DRIVER={Microsoft Access Driver (*.MDB)};DBQ=" + c.SourceFile + ";";
        case dsDbf:
            return "Driver={Microsoft Visual FoxPro Driver};SourceType=DBF;Exclusive=No;Collate=Machine;NULL=NO;"
                   "DELETED=NO;BACKGROUNDFETCH=NO;SourceDB=" +
                   c.Directory + ";";
        case dsSqlServer:
            if (NoCredentials(c.UserName, c.Password))
                return SqlServerDriver() + ";Server=" + c.Server + ";Database=" + c.DataBase +
                       ";Trusted_Connection=Yes";
            // The driver manager's trace masks a password only after "PWD=" in capitals.
            return SqlServerDriver() + ";Server=" + c.Server + ";Database=" + c.DataBase + ";Uid=" + c.UserName +
                   ";PWD=" + c.Password;
        default:
            return {};
    }
}

bool IsOdbcConnectionString(std::string_view dataSource) {
    return dataSource.find('=') != std::string_view::npos;
}

std::optional<std::string> FindConnectionAttribute(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos) return std::nullopt;
        const bool wanted = EqualsIgnoringCase(TrimBlanks(text.substr(pos, eq - pos)), key);
        // Past the value: a braced value may hold ";" and ends at its single "}".
        std::size_t end = eq + 1;
        while (end < text.size() && text[end] == ' ') ++end;
        std::string value;
        if (end < text.size() && text[end] == '{') {
            for (++end; end < text.size(); ++end) {
                if (text[end] != '}') {
                    value += text[end];
                    continue;
                }
                if (end + 1 < text.size() && text[end + 1] == '}') {
                    value += '}';
                    ++end;
                    continue;
                }
                break;
            }
            end = text.find(';', end);
        } else {
            end = text.find(';', end);
            value.assign(TrimBlanks(text.substr(eq + 1, end == std::string_view::npos ? end : end - eq - 1)));
        }
        if (wanted) return value;
        if (end == std::string_view::npos) return std::nullopt;
        pos = end + 1;
    }
    return std::nullopt;
}

bool HasConnectionAttribute(std::string_view text, std::string_view key) {
    return FindConnectionAttribute(text, key).has_value();
}

std::string ConnectionAttributeValue(std::string_view value) {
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
