// PLAN=plan.json: an export cut into parts that other processes or machines run. Without
// PART or VERIFY the plan is written and nothing is read; PART=k (or all) runs parts and
// leaves a receipt beside each finished file; VERIFY=1 checks the receipts.
#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/console.h"

namespace quillon {

// The argument asks for a plan or one of its parts (PLAN, PART or VERIFY given).
bool AsksForPlan(const TCommandItems& items);

// Runs what the argument asks of the plan and returns the exit status. environmentPassword
// is QUILLON_PASSWORD, for the parts as for any export.
int RunPlanCommand(const TCommandItems& items, std::optional<std::string> environmentPassword, bool showLog,
                   TConsole& console);

}  // namespace quillon
