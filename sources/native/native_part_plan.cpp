// Plans of the native clients' parts: the split asked first (a failed question must not
// end the snapshot's transaction), then the snapshot the parts join.
#include "sources/native/native_part_plan.h"

#include <stdexcept>

#include "model/source_kind_ids.h"

namespace quillon {

namespace {

class TNativeSplitQueries final : public TSplitQueries {
public:
    explicit TNativeSplitQueries(TNativeClient& client) : FClient(client) {}
    std::vector<TRow> Query(const std::string& statement) override { return FClient.QueryRows(statement); }

private:
    TNativeClient& FClient;
};

// Ends the planning connection's transaction or lock; a failure there loses nothing the
// parts read (they hold their own snapshots by then).
std::function<void()> Releaser(TNativeClient& client, std::string statement) {
    return [&client, statement = std::move(statement)] {
        try {
            if (client.IsConnected()) client.Execute(statement);
        } catch (const std::exception&) {
        }
    };
}

}  // namespace

TNativePartPlan PlanNativeParts(TNativeClient& planning, TDataSourceType kind, const TPartRequest& request) {
    TNativePartPlan plan;
    const std::string& table = request.Table;
    if (!request.Partitions.empty()) {
        plan.Split.Predicates = request.Partitions;
        plan.Split.Description = "Parts of " + (table.empty() ? std::string("the statement") : table) + ": " +
                                 std::to_string(request.Partitions.size()) + " by PARTITIONS";
    } else {
        TNativeSplitQueries queries(planning);
        plan.Split = SplitTable(kind, table, request.SplitColumn, request.Parts, queries);
    }
    plan.Release = [] {};
    if (plan.Split.Predicates.empty()) return plan;
    const bool shared = request.SnapshotWanted;
    const std::string without = kPartsWithoutSnapshot;
    switch (kind) {
        case dsPostgreSQL: {
            planning.Execute(kPgPlanBegin);
            plan.Release = Releaser(planning, "COMMIT");
            const auto rows = planning.QueryRows(kPgExportSnapshot);
            if (rows.empty() || rows[0].empty() || !rows[0][0]) throw ENativeError("the server exported no snapshot");
            plan.Snapshot = *rows[0][0];
            break;
        }
        case dsMySql:
            plan.Snapshot = kConsistentSnapshot;
            if (!shared || table.empty()) {
                plan.Warnings.push_back(without + (table.empty() ? std::string(" (a statement takes no read lock)")
                                                                 : " (SNAPSHOT=none: no read lock on " + table + ")"));
                break;
            }
            // Writers wait while the parts begin their consistent snapshots; then the lock
            // is given back.
            planning.Execute(MySqlLockStatement(table));
            plan.Release = Releaser(planning, kMySqlUnlock);
            break;
        case dsSqLite:
            // The planning connection's read keeps writers from committing until every
            // part has begun its own read.
            plan.Snapshot = kConsistentSnapshot;
            planning.Execute("BEGIN");
            planning.QueryRows("select count(*) from sqlite_master");
            plan.Release = Releaser(planning, "COMMIT");
            break;
        default:
            plan.Warnings.push_back(without +
                                    ": each part reads in a snapshot of its own, so the parts agree only while the "
                                    "table is not written");
            break;
    }
    return plan;
}

std::vector<std::string> NativeJoinStatements(TDataSourceType kind, const std::string& snapshot) {
    if (snapshot.empty()) return {};
    switch (kind) {
        case dsPostgreSQL:
            return {kPgPartBegin, PgImportSnapshotStatement(snapshot)};
        case dsMySql:
            if (snapshot == kConsistentSnapshot) return {kMySqlPartBegin};
            break;
        case dsSqLite:
            // A read transaction holds its snapshot from its first read on.
            if (snapshot == kConsistentSnapshot) return {"BEGIN", "select count(*) from sqlite_master"};
            break;
        default:
            break;
    }
    throw std::invalid_argument("\"" + snapshot + "\" is no snapshot of this database");
}

}  // namespace quillon
