// Oracle reached through an Oracle ODBC driver: where its statements run, and the
// names its column types go by.
#pragma once

#include <string>
#include <string_view>

#include "model/connection.h"
#include "util/string_array.h"

namespace quillon {

// The ODBC data source of an Oracle server: `server` itself when it names a data
// source, else "DBQ=<server>" with the first driver whose name starts with "Oracle".
// Throws std::runtime_error when no such driver is registered, and for SYSDBA and
// SYSOPER sessions, which the driver cannot open.
std::string OracleDataSource(const std::string& server, ToraConnectAs connectAs, const StringArray& dataSources,
                             const StringArray& drivers);

// The column type name as the Oracle source reports it ("BINARY_FLOAT" gives
// "BINARY FLOAT", "TIMESTAMP WITH TIME ZONE" gives "TIMESTAMP TZ"); empty for a type
// outside Oracle's own.
std::string OracleDataType(std::string_view typeName);

}  // namespace quillon
