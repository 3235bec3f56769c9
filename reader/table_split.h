// How one table is cut into parts that several connections read side by side, each
// part a condition on the table's rows, the parts together holding every row once: by
// PostgreSQL's physical pages (no key needed), else by ranges of an integer or date/time
// key whose bounds lie at quantiles of its values. The questions go to the database
// through TSplitQueries, which each database family answers on its own connection; the
// statements and the rules live here once, for the native clients and ODBC alike.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/source_kind.h"
#include "reader/part_plan.h"

namespace quillon {

// A connection the planner asks on: the rows of a query, each value a text or nullopt
// for NULL. Throws (any std::exception) when the query fails.
class TSplitQueries {
public:
    using TRow = std::vector<std::optional<std::string>>;
    virtual ~TSplitQueries() = default;
    virtual std::vector<TRow> Query(const std::string& statement) = 0;
};

// SPLITBY names no column of the table, or one that is no integer or date/time column:
// a request the export refuses as a usage error.
using TSplitSettingError = TPartRequestError;

struct TTableSplit {
    // One condition per part, in the order of their ranges; empty when no split was found.
    std::vector<std::string> Predicates;
    // How the table was cut, for the log ("Parts of t: 4 by pages ...").
    std::string Description;
    // Why no split was found, when none was.
    std::string Reason;
    // The predicates name physical row positions (PostgreSQL's ctid): they hold only on
    // the table itself, never on a statement wrapped around it.
    bool OnTableItself = false;
};

// What a database family's planning gives: the split, what the parts join, the
// warnings, and how to end what the planning connection holds for the parts (a
// transaction, a lock) once every part has joined or the plan is given up.
struct TSplitPlan {
    TTableSplit Split;
    // PostgreSQL's exported snapshot's name, the family's mark of a consistent snapshot
    // for MySQL and SQLite, empty when the parts read without one.
    std::string Snapshot;
    // "parts read without one snapshot" and the like, for the log.
    std::vector<std::string> Warnings;
    std::function<void()> Release;
};

class TSourceContext;

// The plan the export reads, whose hold ends the planning's holds and then closes the
// planning connection (`close`); nullopt, after the reason is logged, when no split was
// found and the table is read in one part.
std::optional<TPartPlan> PartPlanOf(TSourceContext& context, TSplitPlan made, std::function<void()> close);

// Plans `parts` parts (at least 2) of `table` (as the user named it, already the text of
// a select statement's FROM) on the database `database` (dsPostgreSQL, dsMySql,
// dsSqLite; any other kind gets no split). `splitBy` is the SPLITBY setting, empty to
// choose: PostgreSQL's pages, else the primary key when it is one integer or date/time
// column. Throws TSplitSettingError for a bad SPLITBY; a failed query of the plan gives
// no split, with the reason.
TTableSplit SplitTable(TDataSourceType database, const std::string& table, const std::string& splitBy, int parts,
                       TSplitQueries& queries);

// The database kind behind a name a driver gives its database (SQL_DBMS_NAME:
// "PostgreSQL", "MySQL", "MariaDB", "SQLite"); dsNone for others.
TDataSourceType DatabaseKindOfDbmsName(const std::string& dbmsName);

// PostgreSQL's shared snapshot. The planning connection exports the snapshot of its
// transaction (kPgExportSnapshot's one row is its name; natively in a transaction begun
// with kPgPlanBegin, through ODBC as the first statement with autocommit off) and stays
// in it until every part has joined. A part begins a transaction of its own and imports
// the snapshot before its first query: natively kPgPartBegin, then
// PgImportSnapshotStatement; through ODBC, with autocommit off, PgOdbcJoinStatement as
// the first statement, so that the driver's BEGIN comes first and no savepoint of its
// statement-level rollback wraps the import.
inline constexpr const char* kPgPlanBegin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
inline constexpr const char* kPgExportSnapshot = "SELECT pg_export_snapshot()";
inline constexpr const char* kPgPartBegin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
// The import of a snapshot by its name; throws std::invalid_argument for a name that is
// not one PostgreSQL gives (hexadecimal digits and dashes), so no text of a plan file
// ever becomes SQL.
std::string PgImportSnapshotStatement(const std::string& snapshot);
std::string PgOdbcJoinStatement(const std::string& snapshot);

// MySQL/MariaDB: each part's consistent snapshot, started while the planning session
// holds the table's read lock; the lock is given back once every part has begun.
inline constexpr const char* kMySqlPartBegin = "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY";
std::string MySqlLockStatement(const std::string& table);
inline constexpr const char* kMySqlUnlock = "UNLOCK TABLES";

}  // namespace quillon
