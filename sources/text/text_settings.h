// What the text source reads of the connection, taken from it in one place.
#pragma once

#include <cstdint>
#include <string>

#include "model/connection.h"

namespace quillon {

struct TTextSettings {
    std::string SourceFile;
    std::uint32_t HeaderLines = 0;
    std::uint32_t FooterLines = 0;
    THpxFileEncoding Encoding = ftAuto;
    // The iconv name of the code page of Encoding = ftCodePage.
    std::string CodePage;
    std::string LineTerminator;
    // Delimited values; otherwise fixed-width fields by the caller's columns.
    bool Delimited = false;
    std::string Delimiter;
    // The quote character without the blanks and control characters around it; empty:
    // values are not quoted.
    std::string Quote;
};

TTextSettings TextSettingsOf(const TReaderConnection& connection);

}  // namespace quillon
