// The web-service settings of a connection.
#include "sources/web/web_settings.h"

#include <charconv>

namespace quillon {

TWebSettings WebSettingsOf(const TReaderConnection& c) {
    TWebSettings s;
    s.UserName = c.UserName;
    s.Password = c.Password;
    s.Server = c.Server;
    s.DataBase = c.DataBase;
    s.Table = c.Table;
    s.IsTable = c.IsTable;
    s.SelectStatement = c.SelectStatement;
    if (c.TimeOut > 0) s.Http.TimeOutSeconds = c.TimeOut;
    s.Http.CaFile = c.SSLCACert;
    s.ClientId = c.Client_id;
    s.ClientSecret = c.Client_Secret;
    s.SecurityToken = c.Security_Token;
    if (const std::string* email = FindKindSetting(c, "Email")) s.Email = *email;
    if (const std::string* search = FindKindSetting(c, "SearchString")) s.SearchString = *search;
    // The command line checked the number; a value it did not give stays 0.
    if (const std::string* sheet = FindKindSetting(c, "GoogleSpreadSheetNo"))
        std::from_chars(sheet->data(), sheet->data() + sheet->size(), s.SheetNo);
    s.HeaderLines = c.HeaderLines;
    return s;
}

}  // namespace quillon
