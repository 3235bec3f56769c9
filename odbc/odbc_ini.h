// Values of the ODBC installation's own configuration: a data source's entry in odbc.ini
// (the user's file, then the system's, as the driver manager finds them) and a driver's
// section of odbcinst.ini, read through unixODBC's libodbcinst, the same reader the
// drivers use for their own settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/odbc_connection_string.h"

namespace quillon {

// The value of `key` in the section `dataSource` of odbc.ini (any letter case, blanks
// around it taken off); empty when the entry or the key is missing, or when libodbcinst
// cannot be loaded.
std::string OdbcDataSourceValue(std::string_view dataSource, std::string_view key);

// The value of `key` in the section `driver` of odbcinst.ini, as above.
std::string OdbcDriverValue(std::string_view driver, std::string_view key);

// Every attribute of the data source's section of odbc.ini, in the file's order (Value
// and Written alike). Empty when no section of that name exists; nullopt with `error`
// set when libodbcinst cannot be loaded.
std::optional<std::vector<TConnectionAttribute>> DataSourceIniAttributes(std::string_view dataSource,
                                                                         std::string& error);

}  // namespace quillon
