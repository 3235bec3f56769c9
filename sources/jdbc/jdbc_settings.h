// What the JDBC source reads of the connection, taken from it in one place.
#pragma once

#include <cstdint>
#include <string>

#include "model/connection.h"

namespace quillon {

struct TJdbcSettings {
    // The JDBC URL (DSN).
    std::string Url;
    // Seconds to connect and for a query; 0: the driver's own limits.
    std::int32_t TimeOut = 0;
    // Both empty when the user name is blank: the URL alone decides.
    std::string UserName;
    std::string Password;
};

TJdbcSettings JdbcSettingsOf(const TReaderConnection& connection);

}  // namespace quillon
