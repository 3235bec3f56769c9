// The ODBC cancel watch's thread: four looks a second at the reading thread's driver call.
#include "odbc/odbc_cancel_watch.h"

#include "odbc/odbc_api_internal.h"
#include "util/cancel_socket.h"

namespace quillon {

using namespace odbc_internal;

namespace {

constexpr std::chrono::milliseconds kLook(250);

}  // namespace

TOdbcCancelWatch::TOdbcCancelWatch(int timeOutSeconds) : FSeconds(timeOutSeconds) {
    FThread = std::thread([this] { Run(); });
}

TOdbcCancelWatch::~TOdbcCancelWatch() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    if (FCanceller.joinable()) FCanceller.join();
}

void TOdbcCancelWatch::setStatement(TOdbcRawHandle statement) {
    const std::lock_guard<std::mutex> lock(FStatementLock);
    FStatement = statement;
}

bool TOdbcCancelWatch::TimedOut() const {
    return FTimedOut.load() ||
           (FSeconds > 0 && std::chrono::steady_clock::now() - FCallStart >= std::chrono::seconds(FSeconds));
}

std::string TOdbcCancelWatch::Reason() const {
    return "the server sent nothing for " + std::to_string(FSeconds) + " seconds (TimeOut)";
}

void TOdbcCancelWatch::Cancel() {
    // One cancel at a time: a driver still busy with the last one gets no second.
    if (FCancelling.load()) return;
    if (FCanceller.joinable()) FCanceller.join();
    FCancelling = true;
    FCanceller = std::thread([this] {
        {
            // A statement exists only once the driver manager is loaded.
            const std::lock_guard<std::mutex> lock(FStatementLock);
            if (FStatement != nullptr && Api().SQLCancel != nullptr) Api().SQLCancel(FStatement);
        }
        FCancelling = false;
    });
}

void TOdbcCancelWatch::Run() {
    using TClock = std::chrono::steady_clock;
    unsigned long seenCalls = FCalls.load(std::memory_order_relaxed);
    TClock::time_point since = TClock::now();
    // The call of seenCalls was asked to cancel at cancelledAt, for what.
    bool cancelled = false;
    TClock::time_point cancelledAt;
    TStuckRead what = TStuckRead::Cancelled;
    std::unique_lock<std::mutex> lock(FLock);
    while (!FWake.wait_for(lock, kLook, [this] { return FStop; })) {
        const unsigned long calls = FCalls.load(std::memory_order_relaxed);
        const TClock::time_point now = TClock::now();
        if (calls != seenCalls || !FInside.load(std::memory_order_relaxed)) {
            seenCalls = calls;
            since = now;
            cancelled = false;
            continue;
        }
        const bool stop = CancelSocketsShut();
        if (!cancelled) {
            const bool stalled = FSeconds > 0 && now - since >= std::chrono::seconds(FSeconds);
            if (!stop && !stalled) continue;
            if (!stop) FTimedOut = true;
            cancelled = true;
            cancelledAt = now;
            what = stop ? TStuckRead::Cancelled : TStuckRead::TimedOut;
            Cancel();
            continue;
        }
        // Ctrl-C while the time-out waits for the driver: the user's stop is what ends it.
        if (stop) what = TStuckRead::Cancelled;
        if (now - cancelledAt < kGrace) continue;
        const std::string reason = what == TStuckRead::TimedOut ? Reason() : std::string();
        lock.unlock();
        EndStuckRead(what, reason.c_str());
        return;
    }
}

}  // namespace quillon
