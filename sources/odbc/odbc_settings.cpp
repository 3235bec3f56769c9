// The ODBC settings of a connection.
#include "sources/odbc/odbc_settings.h"

#include "sources/odbc/driver_connection_string.h"

namespace quillon {

// Copies each field the ODBC source reads from the connection into one settings value; the source
// and the table client call it again for each operation rather than keeping a copy.
TOdbcSettings OdbcSettingsOf(const TReaderConnection& c) {
    TOdbcSettings s;
    s.Kind = c.ConnectionType;
    s.Server = c.Server;
    s.UserName = c.UserName;
    s.Password = c.Password;
    s.DataBase = c.DataBase;
    s.Table = c.Table;
    s.Directory = c.Directory;
    // The only field that is derived and not copied: it is built from the whole connection.
    s.DriverConnectionString = BuildOdbcConnectionString(c);
    s.OraConnectAs = c.OraConnectAs;
    s.ShowSystemTables = c.ShowSystemTables;
    s.DisableBulkFetch = c.DisableBulkFetch;
    s.TimeOut = c.TimeOut;
    return s;
}

}  // namespace quillon
