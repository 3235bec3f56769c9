// Names of the source kinds, as users type them (the enumerator without "ds").
#include "util/reader_types.h"

namespace quillon {

// Looks up the name by the kind's ordinal, so each name must sit at the position of its
// enumerator: ordinal 2 gives "ODBC" and 13 gives "sInsert".
const char* DataSourceTypeName(TDataSourceType kind) {
    static constexpr const char* names[kDataSourceTypeCount] = {
        "None",        "Text",    "ODBC",        "Dbf",      "Access",     "Excel",
        "SqlServer",   "Oracle",  "Entered",     "MySql",    "PostgreSQL", "Interbase",
        "OleDb",       "sInsert", "FileSystem",  "Email",    "SqLite",     "XML",
        "SqlServerCE", "Imap",    "Socket",      "Twitter",  "RSS",        "GoogleSpreadsheet",
        "FTP",         "SMTP",    "POP3",        "QVX",      "EventLog",   "SalesForce",
        "JDBC",        "Clarion", "BrightPearl", "SugarCRM", "QVD",
    };
    // A kind that the validity check rejects yields "Unknown" instead of being used as an index
    // into the table.
    return IsValidDataSourceType(kind) ? names[kind] : "Unknown";
}

}  // namespace quillon
