// Signal handlers that turn SIGINT and SIGTERM into a stop request.
#include "app/cancel_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "reader/cancel_hook.h"

namespace quillon {

namespace {

volatile std::sig_atomic_t gCancelSignal = 0;
// The signal handler's byte goes in at [1]; the watcher thread waits at [0].
int gWakePipe[2] = {-1, -1};

extern "C" void OnCancelSignal(int signal) {
    // Only async-signal-safe calls here; SA_RESETHAND has already restored the default
    // action, so a second signal ends the program.
    gCancelSignal = signal;
    if (gWakePipe[1] >= 0) {
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(gWakePipe[1], &byte, 1);
        errno = saved;
    }
}

// A read blocked inside a client library never sees the flag: the watcher thread wakes
// at the signal and runs the sources' cancel hooks, which end the blocked call.
void StartWatcher() {
    if (gWakePipe[0] >= 0 || pipe2(gWakePipe, O_CLOEXEC) != 0) return;
    std::thread([] {
        char byte = 0;
        for (;;) {
            const ssize_t n = read(gWakePipe[0], &byte, 1);
            if (n == 1) RunCancelHooks();
            if (n == 0 || (n < 0 && errno != EINTR)) return;
        }
    }).detach();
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
    StartWatcher();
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
    ResetCancelHooks();
}

}  // namespace quillon
