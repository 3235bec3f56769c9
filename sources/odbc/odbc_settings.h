// What the ODBC source reads of the connection, taken from it in one place.
#pragma once

#include <cstdint>
#include <string>

#include "model/connection.h"

namespace quillon {

struct TOdbcSettings {
    // ODBC itself or a kind that reaches its data through a driver (Excel, Access, dBase,
    // SQL Server, Oracle, ADO).
    TDataSourceType Kind{};
    // The data source name or connection string; SQL Server: the server; Oracle: the
    // server's name; ADO: the ADO connection string.
    std::string Server;
    std::string UserName;
    std::string Password;
    // SQL Server: the database.
    std::string DataBase;
    // The table being read, for the statistics of COUNT=estimate.
    std::string Table;
    // dBase: the folder of the tables, as given.
    std::string Directory;
    // The connection string of the driver-named kinds; empty for the others.
    std::string DriverConnectionString;
    ToraConnectAs OraConnectAs = ocaNormal;
    bool ShowSystemTables = false;
    bool DisableBulkFetch = false;
    // Seconds a call to the driver may take; 0: no limit.
    std::int32_t TimeOut = 0;
};

TOdbcSettings OdbcSettingsOf(const TReaderConnection& connection);

}  // namespace quillon
