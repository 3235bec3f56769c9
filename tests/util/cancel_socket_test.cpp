// Cancel sockets: a stop request shuts down every socket registered at that moment, and
// one registered after it (a signal during the connect) before it can block.
#include "util/cancel_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace quillon {
namespace {

// True when a read on the socket ends at once with the end of the data.
bool ReadsEnd(int socket) {
    char byte = 0;
    return ::recv(socket, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(CancelSocket, StopShutsRegisteredSocketsAndLaterOnesAtOnce) {
    ResetCancelSockets();
    int open[2], gone[2], later[2];
    for (int* pair : {open, gone, later}) ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const TCancelSocket registered(open[0]);
    { const TCancelSocket ended(gone[0]); }
    EXPECT_FALSE(CancelSocketsShut());
    ShutCancelSockets();
    EXPECT_TRUE(CancelSocketsShut());
    EXPECT_TRUE(ReadsEnd(open[0]));
    EXPECT_FALSE(ReadsEnd(gone[0]));
    const TCancelSocket afterwards(later[0]);
    EXPECT_TRUE(ReadsEnd(later[0]));
    ResetCancelSockets();
    for (int* pair : {open, gone, later}) {
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

}  // namespace
}  // namespace quillon
