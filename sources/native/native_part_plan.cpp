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

TNativePartPlan PlanNativeParts(TNativeClient& planning, TDataSourceType kind, const std::string& table,
                                const std::string& splitBy, int parts, bool shared) {
    TNativePartPlan plan;
    TNativeSplitQueries queries(planning);
    plan.Split = SplitTable(kind, table, splitBy, parts, queries);
    plan.Release = [] {};
    const std::string without = "parts read without one snapshot";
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
            if (!shared) {
                plan.Warnings.push_back(without + " (SNAPSHOT=none: no read lock on " + table + ")");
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
                                    ": each part reads in a snapshot of its own, so the parts agree only "
                                    "while " +
                                    table + " is not written");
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
