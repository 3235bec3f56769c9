// The parts of one table read through a native client: how the table is split (asked on
// the planning connection), the snapshot the parts share, and what each part's
// connection runs to join it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "reader/part_plan.h"
#include "reader/table_split.h"
#include "sources/native/native_client.h"

namespace quillon {

using TNativePartPlan = TSplitPlan;

// The snapshot of MySQL and SQLite parts: each part begins its own while the planning
// connection keeps the table from changing.
inline constexpr const char* kConsistentSnapshot = "consistent";

// Plans the parts the request asks for on the planning client (connected): the user's
// PARTITIONS as given, else the table's split; then the snapshot (none when the request
// wants none). Throws TPartRequestError for a bad SPLITBY, ENativeError when the
// snapshot cannot be made.
TNativePartPlan PlanNativeParts(TNativeClient& planning, TDataSourceType kind, const TPartRequest& request);

// The statements a part's connection runs right after it connects to read in the
// snapshot; none for an empty snapshot. Throws std::invalid_argument for a snapshot no
// plan of the kind makes.
std::vector<std::string> NativeJoinStatements(TDataSourceType kind, const std::string& snapshot);

}  // namespace quillon
