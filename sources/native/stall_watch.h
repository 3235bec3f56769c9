// A limit on how long a client library may wait for a silent server.
//
// libpq has no read time-out: a server that stops sending (stopped, a proxy or firewall
// that holds the connection) keeps a blocking call waiting for ever, and TCP keepalives
// do not help while the peer's kernel still acknowledges. The watch runs a thread that
// shuts the client's socket down once the reading thread has been inside one client call
// for the limit without coming back; the call then fails at once and Fired() tells the
// failure apart from a server that closed the connection itself. Time spent outside the
// client (writing the output to a slow pipe) never counts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quillon {

class TStallWatch {
public:
    // No thread when seconds <= 0: nothing is watched.
    TStallWatch(int socket, int seconds);
    ~TStallWatch();
    TStallWatch(const TStallWatch&) = delete;
    TStallWatch& operator=(const TStallWatch&) = delete;

    // Marks one client call; cheap enough for every row.
    void Enter() {
        FCalls.fetch_add(1, std::memory_order_relaxed);
        FInside.store(true, std::memory_order_relaxed);
    }
    void Leave() { FInside.store(false, std::memory_order_relaxed); }
    bool Fired() const { return FFired.load(); }
    // "the server sent nothing for 5 seconds (TimeOut)".
    std::string Reason() const;

private:
    void Run();

    const int FSocket;
    const int FSeconds;
    std::atomic<unsigned long> FCalls{0};
    std::atomic<bool> FInside{false};
    std::atomic<bool> FFired{false};
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

// Enter on construction, Leave at the end of the scope.
class TStallWatchCall {
public:
    explicit TStallWatchCall(TStallWatch* watch) : FWatch(watch) {
        if (FWatch != nullptr) FWatch->Enter();
    }
    ~TStallWatchCall() {
        if (FWatch != nullptr) FWatch->Leave();
    }
    TStallWatchCall(const TStallWatchCall&) = delete;
    TStallWatchCall& operator=(const TStallWatchCall&) = delete;

private:
    TStallWatch* FWatch;
};

}  // namespace quillon
