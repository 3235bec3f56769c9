// What the RSS source reads of the connection, taken from it in one place.
#pragma once

#include <string>

#include "model/connection.h"
#include "net/curl_session.h"

namespace quillon {

struct TRssSettings {
    // The feed's address (SourceFile).
    std::string Address;
    // TimeOut and the trusted CAs.
    TNetOptions Net;
};

inline TRssSettings RssSettingsOf(const TReaderConnection& c) {
    TRssSettings s;
    s.Address = c.SourceFile;
    s.Net.TimeOutSeconds = c.TimeOut;
    s.Net.CaFile = c.SSLCACert;
    return s;
}

}  // namespace quillon
