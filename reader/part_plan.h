// A table read in parts: what the export asks a source for (how many parts, how to cut
// the table, whether one snapshot is wanted) and the plan a database source answers with
// (one predicate per part and what the parts share). Each part is then read by a reader
// of its own, on a connection of its own, with its predicate and the snapshot to join in
// its connection (TReaderConnection::Part).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon {

// What the export asks for.
struct TPartRequest {
    // Parts wanted, 2 or more.
    int Parts = 2;
    // SPLITBY: the column to split on; empty: the source chooses (its primary key, the
    // physical pages of the table, ...).
    std::string SplitColumn;
    // SNAPSHOT=none turns this off: the parts need not read one snapshot, so the source
    // takes no lock and exports nothing for it.
    bool SnapshotWanted = true;
    // PARTITIONS: the user's predicates, one per part, as written; empty when not given.
    std::vector<std::string> Partitions;
    // The table read (as the connection names it); empty for a SELECT statement.
    std::string Table;
};

// What a source plans for the parts of one table.
struct TPartPlan {
    // One SQL condition per part, in the order of their ranges: the output holds part 0's
    // rows, then part 1's, ... Together they must take every row once.
    std::vector<std::string> Predicates;
    // The one "I" line that says how the table was split ("Split into 4 parts by ...").
    std::string SplitLine;
    // "W" lines, such as "parts read without one snapshot".
    std::vector<std::string> Warnings;
    // The snapshot every part joins (a PostgreSQL snapshot id, ...); empty: none.
    std::string Snapshot;
    // What the planning opened and must keep open until every part has joined the
    // snapshot (the connection that exported it); released by the export once each part
    // has begun to deliver or has ended.
    std::shared_ptr<void> Hold;
};

// A request the source cannot meet as asked (a SPLITBY column that does not exist or
// cannot be split): the export ends as a usage error with this message, which names the
// setting.
class TPartRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The warning of a read whose parts do not share one snapshot.
inline constexpr const char* kPartsWithoutSnapshot = "parts read without one snapshot";

}  // namespace quillon
