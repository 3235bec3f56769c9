// Ending a client library's blocking read at the first stop request (Ctrl-C, SIGTERM).
//
// A read blocked inside a driver or client library (a server that went silent, a long
// query) never comes back to look at the stop flag. A source registers the sockets of
// its connections for as long as they are open, and the signal handler itself shuts
// every registered socket down (shutdown is async-signal-safe): the blocked read fails at
// once and the export ends as cancelled with the complete lines written so far. No
// thread waits for the signal, as a second thread would make every export pay for
// thread-safe locks in malloc and the drivers.
#pragma once

#include <vector>

namespace quillon {

class TCancelSocket {
public:
    // A socket registered after the stop request is shut down at once.
    explicit TCancelSocket(int socket);
    // Unregisters the socket; call it before the socket is closed.
    ~TCancelSocket();
    TCancelSocket(const TCancelSocket&) = delete;
    TCancelSocket& operator=(const TCancelSocket&) = delete;

private:
    int FSlot = -1;
};

// Shuts every registered socket down and every one registered from now on. Only
// async-signal-safe calls: for the signal handler.
void ShutCancelSockets() noexcept;
// True once ShutCancelSockets ran: an error of a read that follows comes from the stop.
bool CancelSocketsShut() noexcept;
// The socket descriptors open in the process now, and those opened since an earlier
// list: how a driver's connection is found when the driver does not tell its socket.
std::vector<int> OpenSocketDescriptors();
std::vector<int> SocketsOpenedSince(const std::vector<int>& before);

// Forgets that the sockets were shut (tests).
void ResetCancelSockets() noexcept;

}  // namespace quillon
