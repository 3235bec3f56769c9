// What the socket source reads of the connection, taken from it in one place.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "model/connection.h"

namespace quillon {

struct TSocketSettings {
    // The address listened on (empty: every address) and the port (0: the system chooses).
    std::string Server;
    std::int32_t Port = 0;
    // The file whose content is sent back after each line; empty: nothing is.
    std::string ResponseFile;
    // The longest silence of a client before its connection is closed (TimeOut, else 30 s).
    std::chrono::seconds StallLimit{30};
};

inline TSocketSettings SocketSettingsOf(const TReaderConnection& c) {
    TSocketSettings s;
    s.Server = c.Server;
    s.Port = c.Port;
    s.ResponseFile = c.ResponseFile;
    if (c.TimeOut > 0) s.StallLimit = std::chrono::seconds(c.TimeOut);
    return s;
}

}  // namespace quillon
