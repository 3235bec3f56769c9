// Ending an ODBC read that the driver holds, at a stop request (Ctrl-C, SIGTERM) or after
// the time-out.
//
// The signal handler may not call the driver, and cutting the driver's connection under
// it is not safe: psqlODBC crashes when its socket is shut down while it waits for a
// cursor's next block. So while a statement is read, a thread looks four times a second
// whether a stop was requested while the reading thread is inside a driver call, or (with
// a time-out) whether that thread has been inside one driver call for the time-out. Then
// it asks the driver to cancel the statement (SQLCancel, which ODBC allows from another
// thread; psqlODBC then sends the server a cancel request), and a driver that gives the
// call back ends the read the usual way. A call still not back after kGrace (a server
// that went silent answers no cancel, and psqlODBC cancels nothing while it fetches) ends
// the export through EndStuckRead, with the complete lines in the file.
//
// SQLCancel runs on a thread of its own, as a driver may take long over it (a cancel
// request to a server that does not accept connections), and the grace period must still
// end. Time spent outside the driver (writing the output to a slow pipe) never counts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "odbc/odbc_library.h"

namespace quillon {

class TOdbcCancelWatch {
public:
    // How long a call may stay out after the cancel before the export is ended.
    static constexpr std::chrono::milliseconds kGrace{2000};

    // timeOutSeconds <= 0: only stop requests are watched.
    explicit TOdbcCancelWatch(int timeOutSeconds);
    ~TOdbcCancelWatch();
    TOdbcCancelWatch(const TOdbcCancelWatch&) = delete;
    TOdbcCancelWatch& operator=(const TOdbcCancelWatch&) = delete;

    // The statement a cancel is for; null before it is allocated and before it is freed
    // (waits for a cancel under way, so the handle is never freed under SQLCancel).
    void setStatement(TOdbcRawHandle statement);

    // Marks one driver call; cheap enough for every row.
    void Enter() {
        if (FSeconds > 0) FCallStart = std::chrono::steady_clock::now();
        FCalls.fetch_add(1, std::memory_order_relaxed);
        FInside.store(true, std::memory_order_relaxed);
    }
    void Leave() { FInside.store(false, std::memory_order_relaxed); }

    // For the reading thread, after a call failed: the failure is the time-out's (the
    // watch gave up on the call, or the call lasted the time-out, so that a driver's own
    // read time-out reads the same).
    bool TimedOut() const;
    // "the server sent nothing for 5 seconds (TimeOut)".
    std::string Reason() const;

private:
    void Run();
    void Cancel();

    const int FSeconds;
    std::atomic<unsigned long> FCalls{0};
    std::atomic<bool> FInside{false};
    std::atomic<bool> FTimedOut{false};
    std::chrono::steady_clock::time_point FCallStart;  // the reading thread's own
    std::mutex FStatementLock;
    TOdbcRawHandle FStatement = nullptr;
    std::atomic<bool> FCancelling{false};
    std::thread FCanceller;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

// Enter on construction, Leave at the end of the scope; nothing without a watch.
class TOdbcWatchedCall {
public:
    explicit TOdbcWatchedCall(TOdbcCancelWatch* watch) : FWatch(watch) {
        if (FWatch != nullptr) FWatch->Enter();
    }
    ~TOdbcWatchedCall() {
        if (FWatch != nullptr) FWatch->Leave();
    }
    TOdbcWatchedCall(const TOdbcWatchedCall&) = delete;
    TOdbcWatchedCall& operator=(const TOdbcWatchedCall&) = delete;

private:
    TOdbcCancelWatch* FWatch;
};

}  // namespace quillon
