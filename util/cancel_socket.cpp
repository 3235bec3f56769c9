// The registry of sockets a stop request shuts down: a fixed table of atomic slots, so
// the signal handler reads it without a lock and without allocating.
#include "util/cancel_socket.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string_view>

namespace quillon {

namespace {

// When all 64 slots are taken, a further socket gets no slot (FSlot stays -1), so a stop request
// does not shut it.
constexpr int kSlots = 64;
// socket + 1 for a socket the stop request shuts, -(socket + 1) for a deferred one, 0 free.
std::atomic<int> gSockets[kSlots] = {};
std::atomic<bool> gShut{false};
std::atomic<TStuckReadEnd> gStuckReadEnd{nullptr};

// Adding 1 keeps socket 0 apart from a free slot: socket 5 gives 6, or -6 when deferred.
int SlotValue(int socket, bool deferred) {
    return deferred ? -(socket + 1) : socket + 1;
}

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

}  // namespace

TCancelSocket::TCancelSocket(int socket, bool deferred) : FSocket(socket) {
    if (socket < 0) return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        // The exchange claims a slot only while it still holds 0, so two sockets registered at the
        // same time never share one.
        if (gSockets[i].compare_exchange_strong(expected, SlotValue(socket, deferred))) {
            FSlot = i;
            break;
        }
    }
    // gShut is read after the slot is stored, so a stop that came before the slot was stored still
    // shuts this socket, and a later stop finds it in the table.
    if (gShut && !deferred) ::shutdown(socket, SHUT_RDWR);
}

void TCancelSocket::setDeferred(bool deferred) {
    // Only the sign of the slot changes. A socket without a slot stays unregistered.
    if (FSlot >= 0) gSockets[FSlot].store(SlotValue(FSocket, deferred));
}

TCancelSocket::~TCancelSocket() {
    if (FSlot >= 0) gSockets[FSlot].store(0);
}

void ShutCancelSockets() noexcept {
    gShut = true;
    for (std::atomic<int>& slot : gSockets)
        if (const int value = slot.load(); value > 0) ::shutdown(value - 1, SHUT_RDWR);
}

bool CancelSocketsShut() noexcept {
    return gShut;
}

std::vector<int> OpenSocketDescriptors() {
    std::vector<int> sockets;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return sockets;
    // The directory stream's own descriptor is open during the listing and is left out of the
    // result.
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        int fd = -1;
        const std::string_view name(entry->d_name);
        // Entries such as "." and ".." do not parse as numbers and are skipped.
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd == own) continue;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) sockets.push_back(fd);
    }
    ::closedir(dir);
    return sockets;
}

std::vector<int> SocketsOpenedSince(const std::vector<int>& before) {
    std::vector<int> opened;
    for (const int socket : OpenSocketDescriptors())
        if (std::find(before.begin(), before.end(), socket) == before.end()) opened.push_back(socket);
    return opened;
}

void ResetCancelSockets() noexcept {
    gShut = false;
}

void SetStuckReadEnd(TStuckReadEnd end) noexcept {
    gStuckReadEnd = end;
}

void EndStuckRead(TStuckRead what, const char* reason) {
    // The pointer is loaded once, so SetStuckReadEnd(nullptr) on another thread cannot empty it
    // between the test and the call.
    if (const TStuckReadEnd end = gStuckReadEnd.load(); end != nullptr) end(what, reason);
}

}  // namespace quillon
