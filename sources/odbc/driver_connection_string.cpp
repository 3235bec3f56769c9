// The connection string of each driver-named kind.
#include "sources/odbc/driver_connection_string.h"

#include <algorithm>

#include "model/source_kind_ids.h"
#include "odbc/odbc_connection.h"
#include "util/path_tools.h"

namespace quillon {

// The connection is taken by value, so expanding the paths and stripping quotes below change only
// this copy, never the caller's connection.
std::string BuildOdbcConnectionString(TReaderConnection c) {
    c.SourceFile = ExpandCommonDocumentsDir(c.SourceFile);
    c.Directory = ExpandCommonDocumentsDir(c.Directory);
    // Double quotes are removed only from the file path, because it is pasted unbraced after DBQ=.
    // For example, "C:\a b.xls" becomes C:\a b.xls. Directory keeps its quotes.
    c.SourceFile.erase(std::remove(c.SourceFile.begin(), c.SourceFile.end(), '"'), c.SourceFile.end());
    switch (c.ConnectionType) {
        case dsExcel:
            // Only Excel2007 picks the driver that also opens xlsx, xlsm and xlsb files. Every
            // other version gets the .xls-only driver.
            if (c.ExcelVersion == Excel2007)
                return "DRIVER={Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)};IMEX=1;MaxScanRows=0;"
                       "FirstRowHasNames=0;DBQ=" +
                       c.SourceFile + ";";
            return "DRIVER={Microsoft Excel Driver (*.xls)};IMEX=1;MaxScanRows=0;FirstRowHasNames=0;DBQ=" +
                   c.SourceFile + ";";
        case dsAccess:
            if (c.AccessVersion == Access2007)
                return "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=" + c.SourceFile + ";";
            return "DRIVER={Microsoft Access Driver (*.MDB)};DBQ=" + c.SourceFile + ";";
        case dsDbf:
            return "Driver={Microsoft Visual FoxPro Driver};SourceType=DBF;Exclusive=No;Collate=Machine;NULL=NO;"
                   "DELETED=NO;BACKGROUNDFETCH=NO;SourceDB=" +
                   c.Directory + ";";
        case dsSqlServer:
            // Without credentials, Trusted_Connection=Yes is written and no Uid or PWD pair
            // appears at all.
            if (NoCredentials(c.UserName, c.Password))
                return SqlServerDriver() + ";Server=" + c.Server + ";Database=" + c.DataBase +
                       ";Trusted_Connection=Yes";
            // The driver manager's trace masks a password only after "PWD=" in capitals.
            return SqlServerDriver() + ";Server=" + c.Server + ";Database=" + c.DataBase + ";Uid=" + c.UserName +
                   ";PWD=" + c.Password;
        // Any other kind yields the empty string rather than throwing.
        default:
            return {};
    }
}

}  // namespace quillon
