// One table read in parts side by side (PARTS, PARTITIONS): each part by a reader of its
// own on a thread and a connection of its own, the records written by the export's
// thread in the order of the parts, so the file holds the lines one read would give.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/export_options.h"
#include "app/export_run.h"
#include "reader/part_plan.h"

namespace quillon {

class TDataReader;
class TSource;

// The parts of an export, planned before its output is opened.
struct TExportParts {
    // One SQL condition per part in the order they are written; a single empty one: the
    // table is read as one statement, as without PARTS.
    std::vector<std::string> Predicates;
    // How each part is named in its lines: its predicate as the plan or the user gave it.
    std::vector<std::string> Labels;
    std::string Snapshot;
    // What the planning keeps open (the snapshot's connection) until every part joined.
    std::shared_ptr<void> Hold;
    std::unique_ptr<TSource> Planner;

    TExportParts();
    ~TExportParts();
    TExportParts(TExportParts&&) noexcept;
    TExportParts& operator=(TExportParts&&) noexcept;

    bool ReadAsOne() const { return Predicates.size() == 1 && Predicates[0].empty(); }
    // Closes what the planning kept open.
    void Release();
};

// A line of the log: its status word ("Error", "Warning", "Information") and text.
using TPartLog = std::function<void(const std::string& status, const std::string& message)>;

// How the reader's table is cut: the kind's source plans (its own split and snapshot),
// else PARTITIONS as the user wrote them, else one part with a warning that says why.
// The split's line and the warnings go to log. Returns the exit status: success, a
// usage error (a request the source cannot meet; the message in error) or a failure
// (the planning's own lines in the log say why).
int PlanExportParts(const TExportSettings& settings, TDataReader& reader, const TPartLog& log, TExportParts& parts,
                    std::string& error);

// Reads the parts side by side and hands their records to handlers on this thread: with
// one handler (one file) part 0 to its end, then part 1, ...; with one per part (a file
// per part) each part's records to its own, as they come. The log lines of the parts,
// named by part, and the one progress line of the whole table go to the first. A part
// that fails stops the others (its error line says which part and why); so does a stop
// request. Raises what a writer raises, after every part has stopped.
void ReadInParts(const TExportSettings& settings, TDataReader& reader, TExportParts& parts,
                 const std::vector<TEventHandlers*>& handlers);

// FILE with {part}: the name of part index's file (numbered from 1).
std::string PartFileName(const std::string& pattern, std::size_t index);

// "part 3 of 4 (id >= 100 and id < 200)": how a part is named in its lines.
std::string PartName(std::size_t index, std::size_t count, const std::string& predicate);

}  // namespace quillon
