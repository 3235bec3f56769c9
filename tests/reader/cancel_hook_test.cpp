// Cancel hooks: a stop request reaches every call registered at that moment, and a call
// that starts after it (a signal during the connect) is ended before it can block.
#include "reader/cancel_hook.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillon {
namespace {

TEST(CancelHook, RunsRegisteredHooksOnceAndLaterOnesAtOnce) {
    ResetCancelHooks();
    int first = 0, gone = 0, later = 0;
    const TCancelHook hook([&] { ++first; });
    std::optional<TCancelHook> ended;
    ended.emplace([&] { ++gone; });
    ended.reset();
    EXPECT_FALSE(CancelHooksRan());
    RunCancelHooks();
    RunCancelHooks();
    EXPECT_TRUE(CancelHooksRan());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(gone, 0);
    const TCancelHook afterwards([&] { ++later; });
    EXPECT_EQ(later, 1);
    ResetCancelHooks();
}

}  // namespace
}  // namespace quillon
