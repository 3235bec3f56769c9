// Signal handlers that turn SIGINT and SIGTERM into a stop request.
#include "app/cancel_signal.h"

#include <cerrno>
#include <csignal>

#include "util/cancel_socket.h"

namespace quillon {

namespace {

volatile std::sig_atomic_t gCancelSignal = 0;

extern "C" void OnCancelSignal(int signal) {
    // Only async-signal-safe calls here; SA_RESETHAND has already restored the default
    // action, so a second signal ends the program. A read blocked in a client library
    // ends when its socket is shut down.
    gCancelSignal = signal;
    const int saved = errno;
    ShutCancelSockets();
    errno = saved;
}

void SetAction(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallCancelHandlers() {
    // SA_RESTART: a signal must not make a driver's blocking read fail half way.
    SetAction(SIGINT, OnCancelSignal, SA_RESTART | SA_RESETHAND);
    SetAction(SIGTERM, OnCancelSignal, SA_RESTART | SA_RESETHAND);
    SetAction(SIGPIPE, SIG_IGN, 0);
}

void RemoveCancelHandlers() {
    SetAction(SIGINT, SIG_DFL, 0);
    SetAction(SIGTERM, SIG_DFL, 0);
}

bool CancelRequested() {
    return gCancelSignal != 0;
}

int CancelSignal() {
    return gCancelSignal;
}

void ResetCancelRequest() {
    gCancelSignal = 0;
    ResetCancelSockets();
}

}  // namespace quillon
