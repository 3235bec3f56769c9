// The stall watch's thread: it looks four times a second whether the reading thread is
// still inside the same client call.
#include "sources/native/stall_watch.h"

#include <sys/socket.h>

#include <chrono>

namespace quillon {

namespace {

// Polling period of the watch thread, so a stall is noticed at most about a quarter second after
// the limit has passed.
constexpr std::chrono::milliseconds kLook(250);

}  // namespace

TStallWatch::TStallWatch(int socket, int seconds) : FSocket(socket), FSeconds(seconds) {
    // A thread starts only with both a positive limit and a valid socket; without one the
    // destructor returns at once and Enter and Leave only touch the atomics.
    if (FSeconds > 0 && FSocket >= 0) FThread = std::thread([this] { Run(); });
}

TStallWatch::~TStallWatch() {
    if (!FThread.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        // FStop is set under the lock that Run's wait holds, so the predicate sees it and the join
        // cannot hang on a missed notification.
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

std::string TStallWatch::Reason() const {
    return "the server sent nothing for " + std::to_string(FSeconds) + " seconds (TimeOut); the connection was closed";
}

void TStallWatch::Run() {
    const auto limit = std::chrono::seconds(FSeconds);
    unsigned long seenCalls = FCalls.load(std::memory_order_relaxed);
    auto since = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(FLock);
    while (!FWake.wait_for(lock, kLook, [this] { return FStop; })) {
        const unsigned long calls = FCalls.load(std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        // The clock restarts whenever a new call began since the last look or the reading thread
        // is outside the client. Only one unbroken call counts: with a 5-second limit, about 20
        // looks inside the same call lead to the shutdown.
        if (calls != seenCalls || !FInside.load(std::memory_order_relaxed)) {
            seenCalls = calls;
            since = now;
            continue;
        }
        if (now - since < limit) continue;
        // Set before the socket is shut down, so the call that fails from the shutdown already
        // finds Fired() true. The thread then ends and watches no more.
        FFired = true;
        ::shutdown(FSocket, SHUT_RDWR);
        return;
    }
}

}  // namespace quillon
