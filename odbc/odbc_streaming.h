// The settings that make a driver stream a result instead of holding all of it in
// memory, for the data sources that leave them unset: the SQLite driver steps through
// the rows (StepAPI=1), psqlODBC reads through a cursor a block at a time
// (UseDeclareFetch=1, Fetch=1000).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/odbc_connection_string.h"

namespace quillon {

// The drivers whose streaming settings are known.
enum class TStreamingDriver { Unknown, Sqlite, PsqlOdbc };

// The driver from its shared library ("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so").
TStreamingDriver StreamingDriverOf(std::string_view driverLibrary);

// The streaming attributes to add for the driver, given which keys the data source sets
// itself (`isSet`, asked with every name the driver takes for a setting). A setting the
// data source gives keeps its value, and so does everything that goes with it: a data
// source that says UseDeclareFetch (0 or 1) gets no Fetch either.
std::vector<TConnectionAttribute> MissingStreamingAttributes(TStreamingDriver driver,
                                                             const std::function<bool(std::string_view)>& isSet);

struct TStreamingDefaults {
    // What to connect to: the data source as given when nothing is added, else a
    // connection string with the attributes appended ("DSN=name;StepAPI=1").
    std::string DataSource;
    // The attributes added, as a connection string writes them ("UseDeclareFetch=1;Fetch=1000");
    // empty when none.
    std::string Added;
};

// The data source (a name or a connection string) with the streaming attributes its
// driver needs and it leaves unset. The driver is the connection string's DRIVER, else
// the Driver of the data source's odbc.ini entry; a setting counts as set when the
// connection string, that entry or the driver's section of odbcinst.ini gives it. An
// unknown driver, a missing entry and a file data source get nothing added.
TStreamingDefaults WithStreamingDefaults(const std::string& dataSource);

}  // namespace quillon
