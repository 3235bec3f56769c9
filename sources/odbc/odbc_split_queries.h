// The questions of a table's split, and a part's join of the shared snapshot, asked on
// an ODBC connection the caller keeps open.
#pragma once

#include <string>
#include <vector>

#include "odbc/odbc_connection.h"
#include "reader/table_split.h"

namespace quillon {

class TOdbcSplitQueries final : public TSplitQueries {
public:
    explicit TOdbcSplitQueries(TOdbcConnection& connection) : FConnection(connection) {}
    // Throws TTableLineError with the driver's diagnostics.
    std::vector<TRow> Query(const std::string& statement) override;

private:
    TOdbcConnection& FConnection;
};

// Runs each statement on the connection, its rows (if any) read and dropped; throws
// TTableLineError with the driver's diagnostics.
void ExecuteOdbcStatements(TOdbcConnection& connection, const std::vector<std::string>& statements);

}  // namespace quillon
