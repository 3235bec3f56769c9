// The catalog services for hosts that build connection dialogs and for the command
// line's LIST and TEST items: the tables (sheets, objects) of a source, the servers a
// host can offer, the databases (mailboxes, objects) of a server, and a connection test.
// Every kind answers through the source registered for it, so a kind joins the moment
// its source is built in; a kind without one says it is not available in this build.
#pragma once

#include <memory>
#include <string>

#include "model/connection.h"
#include "model/reader_callbacks.h"
#include "util/string_array.h"

namespace quillon {

class TDataReader;

// The server lists GetServersList knows, by their exact names.
inline constexpr const char* kServersOdbc = "ODBC";
inline constexpr const char* kServersOracle = "ORACLE";
inline constexpr const char* kServersSqlServer = "SQL SERVER";

class TimpDM {
public:
    TimpDM();
    ~TimpDM();
    TimpDM(const TimpDM&) = delete;
    TimpDM& operator=(const TimpDM&) = delete;

    // Where the log lines of the sources asked go (unset: nowhere).
    void setOnWriteToLog(TWriteToLog callback);

    // Fills TablesList with the tables (or sheets, or objects) of the source. Returns
    // leaving the list as it was when the connection names no file or database to
    // look in (Access, Excel, QVX without SourceFile, or without an existing workbook;
    // InterBase, SQLite, SQL Server Compact without DataBase). Raises with the source's
    // message when the listing fails; the list is then as it was.
    void GetTablesListR(TReaderConnection C, StringArray& TablesList, bool ShowSystemTables, bool ShowViews);
    // Connects and disconnects; raises when the connection cannot be made.
    void TestRConnection(TReaderConnection C);
    // Clears the list and fills it with the data sources ("ODBC"), the aliases of the
    // Oracle names file ("ORACLE") or the SQL Server instances ("SQL SERVER"); any other
    // text, in any other case, leaves it empty. Failures of the lists are not reported:
    // the list holds what was found.
    void GetServersList(const std::string& TargetType, StringArray& ServersList);
    // Fills aList with the databases (or mailboxes, or objects) of the server. False
    // with the reason in Error when a SQL Server listing fails; other failures raise.
    // Kinds without such a list leave it as it was and answer true.
    bool GetListOfDataBasesR(TReaderConnection C, StringArray& aList, std::string& Error);

private:
    TDataReader& Reader(const TReaderConnection& connection);

    std::unique_ptr<TDataReader> FReader;
    TWriteToLog FLog;
};

// The process's catalog services, made on first use (main thread only).
TimpDM& ImpDM();

// Which kinds have an answer, for hosts that tell the user before asking.
bool HasTablesList(TDataSourceType kind);
bool HasDatabasesList(TDataSourceType kind);
// The names (KIND= values) of the kinds for which has(kind) holds, joined by ", ".
std::string KindsWith(bool (*has)(TDataSourceType));

}  // namespace quillon
