// The connection string each driver-named kind gives the driver manager.
#include "sources/odbc/driver_connection_string.h"

#include <gtest/gtest.h>

#include "model/source_kind_ids.h"
#include "odbc/odbc_connection.h"

namespace quillon {
namespace {

// SelectSqlServerDriver runs before any string is built, so the SQL Server expectations below
// depend on the driver it leaves selected.
TEST(OdbcConnectionString, EveryKind) {
    SelectSqlServerDriver();
    // Each case starts from a default connection with only its kind set, so no field from an
    // earlier case leaks into the next.
    auto make = [](TDataSourceType kind) {
        TReaderConnection c;
        c.ConnectionType = kind;
        return c;
    };
    TReaderConnection excel = make(dsExcel);
    // The file name is given in quotes, and the expected DBQ value has them stripped:
    // "/data/book.xls" in quotes becomes DBQ=/data/book.xls.
    excel.SourceFile = "\"/data/book.xls\"";
    EXPECT_EQ(BuildOdbcConnectionString(excel),
              "DRIVER={Microsoft Excel Driver (*.xls)};IMEX=1;MaxScanRows=0;FirstRowHasNames=0;DBQ=/data/book.xls;");
    // Only the version changes, which selects the wider driver name while every other key stays as
    // before.
    excel.ExcelVersion = Excel2007;
    EXPECT_EQ(BuildOdbcConnectionString(excel),
              "DRIVER={Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)};IMEX=1;MaxScanRows=0;"
              "FirstRowHasNames=0;DBQ=/data/book.xls;");
    TReaderConnection access = make(dsAccess);
    access.SourceFile = "/data/db.mdb";
    EXPECT_EQ(BuildOdbcConnectionString(access), "DRIVER={Microsoft Access Driver (*.MDB)};DBQ=/data/db.mdb;");
    access.AccessVersion = Access2007;
    EXPECT_EQ(BuildOdbcConnectionString(access), "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=/data/db.mdb;");
    TReaderConnection dbf = make(dsDbf);
    // A dBase source is a directory and not a file; its path goes to SourceDB.
    dbf.Directory = "/data/dbf";
    EXPECT_EQ(BuildOdbcConnectionString(dbf),
              "Driver={Microsoft Visual FoxPro Driver};SourceType=DBF;Exclusive=No;Collate=Machine;NULL=NO;"
              "DELETED=NO;BACKGROUNDFETCH=NO;SourceDB=/data/dbf;");
    TReaderConnection sql = make(dsSqlServer);
    sql.Server = "srv";
    sql.DataBase = "db";
    // A user name of only spaces is treated as no user, which gives Trusted_Connection=Yes instead
    // of Uid and PWD.
    sql.UserName = "   ";
    EXPECT_EQ(BuildOdbcConnectionString(sql), "DRIVER={SQL Server};Server=srv;Database=db;Trusted_Connection=Yes");
    sql.UserName = "sa";
    // With a user and no password the string ends in an empty PWD= with no trailing semicolon,
    // unlike the file-based kinds.
    EXPECT_EQ(BuildOdbcConnectionString(sql), "DRIVER={SQL Server};Server=srv;Database=db;Uid=sa;PWD=");
    // A plain ODBC connection builds no driver string at all and gets the empty string.
    EXPECT_EQ(BuildOdbcConnectionString(make(dsODBC)), "");
}

}  // namespace
}  // namespace quillon
