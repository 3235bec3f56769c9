// Counting the records a statement will return beside the read: in a child process
// with a connection of its own, so the count runs on another core while the rows of
// the read already stream.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "odbc/odbc_statement.h"
#include "util/cancel_socket.h"

namespace quillon {

struct TOdbcCountOutcome {
    bool Counted = false;
    std::int64_t Count = 0;
    // The statement could not be opened (connect or execute); otherwise the count ran
    // but gave no number.
    bool OpenFailed = false;
    std::string Error;
};

// Runs a "select count(*) ..." statement here and now and reads its single number.
TOdbcCountOutcome CountOdbcRecords(const TOdbcTarget& target, const std::string& statement);

// One count beside the read. A process rather than a thread: a process that starts a
// thread stays multi-threaded for good, and every lock in the drivers (SQLite takes
// several per value) and in malloc then costs an atomic operation; that made a narrow
// table 15 % slower than counting first. A process that runs other threads at the
// moment has paid that price, and there a child could deadlock on a lock held at the
// fork: it counts before the read, as if no process could be started.
class TOdbcBackgroundCount {
public:
    TOdbcBackgroundCount() = default;
    // A count not taken is stopped: the read was abandoned.
    ~TOdbcBackgroundCount();
    TOdbcBackgroundCount(const TOdbcBackgroundCount&) = delete;
    TOdbcBackgroundCount& operator=(const TOdbcBackgroundCount&) = delete;

    void Start(const TOdbcTarget& target, const std::string& statement);
    // Started and its outcome not yet taken.
    bool Pending() const { return FPending; }
    // The outcome can be taken without waiting. A system call: ask now and then (once
    // a rowset), not for every record.
    bool Ready() const;
    // Waits for the count and hands over its outcome.
    TOdbcCountOutcome Take();

private:
    bool FPending = false;
    pid_t FChild = -1;
    int FPipe = -1;
    std::unique_ptr<TCancelSocket> FCancel;
    TOdbcCountOutcome FOutcome;
};

}  // namespace quillon
