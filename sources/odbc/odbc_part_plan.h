// The parts of one table read through ODBC: the split asked on the planning connection
// in the dialect of the database behind it (SQL_DBMS_NAME), the snapshot the parts
// share, and a part connection's join of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/source_kind.h"
#include "odbc/odbc_connection.h"
#include "reader/part_plan.h"
#include "reader/table_split.h"

namespace quillon {

using TOdbcPartPlan = TSplitPlan;

inline constexpr const char* kOdbcConsistentSnapshot = "consistent";

// Plans the parts the request asks for on the open planning connection: the user's
// PARTITIONS as given, else the table's split; then the snapshot (none when the request
// wants none). Throws TPartRequestError for a bad SPLITBY, TTableLineError when the
// snapshot cannot be made.
TOdbcPartPlan PlanOdbcParts(TOdbcConnection& planning, const TPartRequest& request);

// Joins the snapshot on a part's open connection (autocommit off, the transaction begun
// as the database needs); nothing for an empty snapshot. Throws TTableLineError, or
// std::invalid_argument for a snapshot no plan makes.
void JoinOdbcSnapshot(TOdbcConnection& part, const std::string& snapshot);

}  // namespace quillon
