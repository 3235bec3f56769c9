// The cancel watch's timing, with calls marked by hand instead of a driver's: a call
// that a stop request or the time-out gave up on ends the export after the grace period;
// a call that comes back in time, and a stream of short calls, are left alone.
#include "odbc/odbc_cancel_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "util/cancel_socket.h"

namespace quillon {
namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

std::atomic<int> gEnds{0};
std::atomic<TStuckRead> gWhat{TStuckRead::Cancelled};
std::string gReason;

void RecordEnd(TStuckRead what, const char* reason) {
    gWhat = what;
    gReason = reason;
    ++gEnds;
}

class CancelWatch : public testing::Test {
protected:
    void SetUp() override {
        ResetCancelSockets();
        gEnds = 0;
        gReason.clear();
        SetStuckReadEnd(RecordEnd);
    }
    void TearDown() override {
        SetStuckReadEnd(nullptr);
        ResetCancelSockets();
    }
    // Waits up to `limit` for the watch to end the export.
    static bool WaitForEnd(milliseconds limit) {
        for (const auto until = TClock::now() + limit; TClock::now() < until;) {
            if (gEnds > 0) return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return gEnds > 0;
    }
};

TEST_F(CancelWatch, StopDuringACallThatNeverReturnsEndsTheExportAfterTheGrace) {
    TOdbcCancelWatch watch(0);
    watch.Enter();
    const auto stopped = TClock::now();
    ShutCancelSockets();
    ASSERT_TRUE(WaitForEnd(TOdbcCancelWatch::kGrace + milliseconds(1500)));
    EXPECT_GE(TClock::now() - stopped, TOdbcCancelWatch::kGrace);
    EXPECT_EQ(gWhat, TStuckRead::Cancelled);
    EXPECT_FALSE(watch.TimedOut());
    watch.Leave();
}

TEST_F(CancelWatch, CallsThatComeBackAreLeftToEndTheReadThemselves) {
    TOdbcCancelWatch watch(1);
    // Short calls for longer than the time-out: no single call waits that long.
    for (const auto until = TClock::now() + milliseconds(1600); TClock::now() < until;) {
        const TOdbcWatchedCall call(&watch);
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_FALSE(watch.TimedOut());
    // A stop during a call that returns within the grace period.
    watch.Enter();
    ShutCancelSockets();
    std::this_thread::sleep_for(milliseconds(600));
    watch.Leave();
    EXPECT_FALSE(WaitForEnd(TOdbcCancelWatch::kGrace + milliseconds(500)));
}

TEST_F(CancelWatch, CallWaitingForTheTimeOutIsCancelledThenEndsTheExport) {
    TOdbcCancelWatch watch(1);
    watch.Enter();
    ASSERT_TRUE(WaitForEnd(milliseconds(1000) + TOdbcCancelWatch::kGrace + milliseconds(1500)));
    EXPECT_EQ(gWhat, TStuckRead::TimedOut);
    EXPECT_EQ(gReason, "the server sent nothing for 1 seconds (TimeOut)");
    EXPECT_TRUE(watch.TimedOut());
    watch.Leave();
}

}  // namespace
}  // namespace quillon
