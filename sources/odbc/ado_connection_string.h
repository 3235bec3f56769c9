// ADO (OLE DB) connection strings turned into ODBC ones: each OLE DB provider that has
// an ODBC counterpart here maps to its driver's string.
#pragma once

#include <string>
#include <string_view>

#include "util/string_array.h"

namespace quillon {

// MSDASQL gives its DSN or driver (with the string's other attributes); SQLOLEDB,
// SQLNCLI* and MSOLEDBSQL* the SQL Server driver's string; Jet and ACE the Access
// driver's string; OraOLEDB.Oracle and MSDAORA the Oracle rule (`dataSources` and
// `drivers` are the registered ones). Values holding ";", "{" or "}" are braced.
// Throws std::runtime_error for a provider without an ODBC counterpart, and for the
// Oracle rule's failures.
std::string AdoToOdbcConnectionString(std::string_view adoString, const StringArray& dataSources,
                                      const StringArray& drivers);

}  // namespace quillon
