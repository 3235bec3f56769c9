// Plans of the ODBC parts: the split asked first with autocommit on (a failed question
// must not end the snapshot's transaction), then the snapshot the parts join.
#include "sources/odbc/odbc_part_plan.h"

#include <stdexcept>

#include "model/source_kind_ids.h"
#include "odbc/odbc_statement.h"
#include "reader/table_client.h"
#include "sources/odbc/odbc_split_queries.h"
#include "sources/odbc/odbc_table_client.h"

namespace quillon {

namespace {

// Autocommit back on ends the connection's transaction.
std::function<void()> EndTransaction(TOdbcConnection& connection) {
    // The lambda keeps a reference, so the connection must outlive the plan's Release. A
    // TOdbcFailure is swallowed so that releasing never throws. A closed connection is left alone.
    return [&connection] {
        try {
            if (connection.IsOpen()) connection.setAutoCommit(true);
        } catch (const TOdbcFailure&) {
        }
    };
}

}  // namespace

// The split is decided first, while autocommit is still on. Then the database kind reported by the
// driver chooses how the parts will share a snapshot.
TOdbcPartPlan PlanOdbcParts(TOdbcConnection& planning, const TPartRequest& request) {
    TOdbcPartPlan plan;
    const std::string& table = request.Table;
    const TDataSourceType database = DatabaseKindOfDbmsName(planning.DbmsName());
    TOdbcSplitQueries queries(planning);
    // User PARTITIONS skip SplitTable entirely. For example, three predicates on orders give the
    // description "Parts of orders: 3 by PARTITIONS".
    if (!request.Partitions.empty()) {
        plan.Split.Predicates = request.Partitions;
        plan.Split.Description = "Parts of " + (table.empty() ? std::string("the statement") : table) + ": " +
                                 std::to_string(request.Partitions.size()) + " by PARTITIONS";
    } else {
        plan.Split = SplitTable(database, table, request.SplitColumn, request.Parts, queries);
    }
    // Release starts as a no-op so a caller can always call it, including on the early return
    // below.
    plan.Release = [] {};
    // Without predicates there are no parts, so no snapshot, lock or transaction is made.
    if (plan.Split.Predicates.empty()) return plan;
    const bool shared = request.SnapshotWanted;
    const std::string without = kPartsWithoutSnapshot;
    try {
        switch (database) {
            case dsPostgreSQL: {
                // The exported snapshot is only usable while this transaction stays open. Release
                // turns autocommit back on and so ends it; it should run only after every part has
                // joined.
                planning.setAutoCommit(false);
                plan.Release = EndTransaction(planning);
                const auto rows = queries.Query(kPgExportSnapshot);
                // An empty result, an empty first row or a null first value all mean no snapshot
                // was exported.
                if (rows.empty() || rows[0].empty() || !rows[0][0])
                    throw TTableLineError("The server exported no snapshot for the parts of " + table);
                plan.Snapshot = *rows[0][0];
                break;
            }
            case dsMySql:
                plan.Snapshot = kOdbcConsistentSnapshot;
                // Snapshot stays "consistent" even here, but no lock is taken. SNAPSHOT=none on
                // orders warns with "(SNAPSHOT=none: no read lock on orders)".
                if (!shared || table.empty()) {
                    plan.Warnings.push_back(without + (table.empty()
                                                           ? std::string(" (a statement takes no read lock)")
                                                           : " (SNAPSHOT=none: no read lock on " + table + ")"));
                    break;
                }
                ExecuteOdbcCommand(planning, MySqlLockStatement(table));
                // The lock lasts until Release sends the unlock statement. Release is skipped if
                // the connection has already closed.
                plan.Release = [&planning] {
                    try {
                        if (planning.IsOpen()) ExecuteOdbcCommand(planning, kMySqlUnlock);
                    } catch (const TOdbcFailure&) {
                    }
                };
                break;
            case dsSqLite:
                // A read of the planning connection keeps writers from committing until
                // every part has begun its own read.
                plan.Snapshot = kOdbcConsistentSnapshot;
                planning.setAutoCommit(false);
                plan.Release = EndTransaction(planning);
                queries.Query("select count(*) from sqlite_master");
                break;
            default:
                plan.Warnings.push_back(without + ": the database behind the data source shares none");
                break;
        }
    } catch (const TOdbcFailure& failure) {
        // Release runs before rethrowing so a failed step leaves no transaction or lock behind.
        // ODBC failures are converted through OdbcFailure, and anything else is rethrown
        // unchanged.
        plan.Release();
        throw OdbcFailure(failure);
    } catch (...) {
        plan.Release();
        throw;
    }
    return plan;
}

void JoinOdbcSnapshot(TOdbcConnection& part, const std::string& snapshot) {
    if (snapshot.empty()) return;
    const TDataSourceType database = DatabaseKindOfDbmsName(part.DbmsName());
    // "consistent" is accepted only for MySQL and SQLite. PostgreSQL accepts any non-empty string,
    // which PgOdbcJoinStatement then turns into its join.
    const bool consistent = snapshot == kOdbcConsistentSnapshot && (database == dsMySql || database == dsSqLite);
    if (database != dsPostgreSQL && !consistent)
        throw std::invalid_argument("\"" + snapshot + "\" is no snapshot of this database");
    // Checked before the connection changes.
    const std::string join = database == dsPostgreSQL ? PgOdbcJoinStatement(snapshot) : std::string();
    try {
        // Autocommit goes off so the part's reads stay inside the transaction that the following
        // statement begins.
        part.setAutoCommit(false);
    } catch (const TOdbcFailure& failure) {
        throw OdbcFailure(failure);
    }
    if (database == dsPostgreSQL) {
        ExecuteOdbcStatements(part, {join});
    } else if (database == dsMySql) {
        ExecuteOdbcStatements(part, {kMySqlPartBegin});
    } else {
        // Reading sqlite_master starts the part's own read transaction, which fixes the data it
        // sees.
        TOdbcSplitQueries queries(part);
        queries.Query("select count(*) from sqlite_master");
    }
}

}  // namespace quillon
