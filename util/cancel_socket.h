// Ending a client library's blocking read at the first stop request (Ctrl-C, SIGTERM).
//
// A read blocked inside a driver or client library (a server that went silent, a long
// query) never comes back to look at the stop flag. A source registers the sockets of
// its connections for as long as they are open, and the signal handler itself shuts
// every registered socket down (shutdown is async-signal-safe): the blocked read fails at
// once and the export ends as cancelled with the complete lines written so far. No
// thread waits for the signal, as a second thread would make every export pay for
// thread-safe locks in malloc and the drivers.
//
// Some client code cannot bear its socket shut under it (psqlODBC crashes when that
// happens while it fetches a cursor's next block). Such a socket is registered as
// deferred: the handler leaves it alone, and a watch of the code's own (the ODBC cancel
// watch) asks the library to cancel instead and, when the library does not give the call
// back, ends the export through EndStuckRead.
#pragma once

#include <vector>

namespace quillon {

class TCancelSocket {
public:
    // A socket registered after the stop request is shut down at once, unless deferred.
    explicit TCancelSocket(int socket, bool deferred = false);
    // Unregisters the socket; call it before the socket is closed.
    ~TCancelSocket();
    TCancelSocket(const TCancelSocket&) = delete;
    TCancelSocket& operator=(const TCancelSocket&) = delete;

    // Deferred: the stop request leaves the socket open. Changing it back after the stop
    // request does not shut the socket either: the read it served has ended by then.
    void setDeferred(bool deferred);

private:
    int FSocket = -1;
    int FSlot = -1;
};

// Shuts every registered socket down and every one registered from now on. Only
// async-signal-safe calls: for the signal handler.
void ShutCancelSockets() noexcept;
// True once ShutCancelSockets ran (a stop was requested): an error of a read that
// follows comes from the stop.
bool CancelSocketsShut() noexcept;
// The socket descriptors open in the process now, and those opened since an earlier
// list: how a driver's connection is found when the driver does not tell its socket.
std::vector<int> OpenSocketDescriptors();
std::vector<int> SocketsOpenedSince(const std::vector<int>& before);

// Forgets that the sockets were shut (tests).
void ResetCancelSockets() noexcept;

// The last resort for a read that a client library holds although the stop request or
// the time-out asked it to give the read back: the front end ends the export at once
// with the complete lines in the file, as after a crash, and does not return.
enum class TStuckRead { Cancelled, TimedOut };
// reason: what gave up on the read ("the server sent nothing for 5 seconds (TimeOut)").
using TStuckReadEnd = void (*)(TStuckRead what, const char* reason);
// Set by the front end for the time of the read; nullptr takes it away.
void SetStuckReadEnd(TStuckReadEnd end) noexcept;
// Calls the end that is set; returns only when none is (or the one set returns: tests).
void EndStuckRead(TStuckRead what, const char* reason);

}  // namespace quillon
