// Connection strings for the kinds that reach their data through a named ODBC driver.
#pragma once

#include <string>

#include "model/connection.h"

namespace quillon {

// Excel, Access, dBase (Visual FoxPro) and SQL Server connection strings; the empty
// string for every other kind.
std::string BuildOdbcConnectionString(TReaderConnection connection);

}  // namespace quillon
