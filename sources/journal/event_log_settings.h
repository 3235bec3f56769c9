// What the EventLog source reads of the connection, taken from it in one place.
#pragma once

#include <string>

#include "model/connection.h"

namespace quillon {

struct TEventLogSettings {
    // The log read: System, Security or a unit (DataBase).
    std::string Log;
    // The machine named in the records (Server).
    std::string Server;
    // A folder of journal files read instead of this machine's journal; empty: the local one.
    std::string Directory;
};

inline TEventLogSettings EventLogSettingsOf(const TReaderConnection& c) {
    return {c.DataBase, c.Server, c.Directory};
}

}  // namespace quillon
