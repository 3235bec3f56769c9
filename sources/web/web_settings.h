// What the web-service sources read of the connection, taken from it in one place.
#pragma once

#include <cstdint>
#include <string>

#include "model/connection.h"
#include "net/http_client.h"

namespace quillon {

struct TWebSettings {
    std::string UserName;
    std::string Password;
    // BrightPearl: the data centre.
    std::string Server;
    // BrightPearl: the resource searched ("order", "contact", ...).
    std::string DataBase;
    // SalesForce: the object read (or SelectStatement when IsTable is false); Google: the
    // spreadsheet as title=key.
    std::string Table;
    bool IsTable = false;
    std::string SelectStatement;
    // TimeOut (0: 30 seconds) and the trusted CAs.
    THttpOptions Http;
    // SalesForce.
    std::string ClientId;
    std::string ClientSecret;
    std::string SecurityToken;
    // BrightPearl.
    std::string Email;
    std::string SearchString;
    // Google: the sheet of the spreadsheet and the lines skipped before its records.
    std::int32_t SheetNo = 0;
    std::uint32_t HeaderLines = 0;
};

TWebSettings WebSettingsOf(const TReaderConnection& connection);

}  // namespace quillon
