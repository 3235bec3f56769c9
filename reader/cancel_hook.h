// Ending a client library's blocking call at the first stop request (Ctrl-C, SIGTERM).
//
// A read blocked inside a driver or client library (a server that went silent, a long
// query) never comes back to look at the stop flag. A source that makes such calls
// registers a hook for as long as they may run: the program's signal watcher calls every
// registered hook from its own thread, and the hook ends the call (shutdown of the
// client's socket, SQLCancel). The read then fails at once and the export ends as
// cancelled with the complete lines written so far.
#pragma once

#include <functional>

namespace quillon {

class TCancelHook {
public:
    // The hook must be safe to call from another thread while the reading thread is
    // inside the client library. One registered after the stop request runs at once.
    explicit TCancelHook(std::function<void()> cancel);
    // Waits for a hook that is running right now, so what it refers to outlives it.
    ~TCancelHook();
    TCancelHook(const TCancelHook&) = delete;
    TCancelHook& operator=(const TCancelHook&) = delete;

private:
    std::function<void()> FCancel;
};

// Calls every registered hook (once each) and every one registered from now on; from
// the signal watcher's thread, never from a signal handler.
void RunCancelHooks();
// True once RunCancelHooks ran: an error of a read that follows comes from the cancel.
bool CancelHooksRan();
// Forgets that the hooks ran (tests).
void ResetCancelHooks();

}  // namespace quillon
