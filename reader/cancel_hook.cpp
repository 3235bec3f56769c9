// The registry of cancel hooks, shared by the program and its loaded modules.
#include "reader/cancel_hook.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace quillon {

namespace {

// Lock serialises registering, removing and running hooks. Hooks holds the address of each live
// TCancelHook's FCancel member, so an entry is valid only until that object's destructor removes
// it. Ran stays true after the first run, so later registrations fire at once.
struct TCancelHooks {
    std::mutex Lock;
    std::vector<const std::function<void()>*> Hooks;
    std::atomic<bool> Ran{false};
};

TCancelHooks& Registry() {
    static TCancelHooks hooks;
    return hooks;
}

}  // namespace

TCancelHook::TCancelHook(std::function<void()> cancel) : FCancel(std::move(cancel)) {
    TCancelHooks& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.Lock);
    registry.Hooks.push_back(&FCancel);
    // This runs under the lock, so a hook registered after RunCancelHooks has set Ran still runs
    // exactly once. RunCancelHooks returns early from then on and never reaches it.
    if (registry.Ran) FCancel();
}

TCancelHook::~TCancelHook() {
    TCancelHooks& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.Lock);
    // The destructor takes the same lock, so it waits while RunCancelHooks is calling hooks, and
    // FCancel is not destroyed mid-call.
    registry.Hooks.erase(std::remove(registry.Hooks.begin(), registry.Hooks.end(), &FCancel), registry.Hooks.end());
}

void RunCancelHooks() {
    TCancelHooks& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.Lock);
    // The exchange lets only the first call run the hooks, until ResetCancelHooks clears Ran.
    if (registry.Ran.exchange(true)) return;
    for (const std::function<void()>* hook : registry.Hooks) (*hook)();
}

bool CancelHooksRan() {
    return Registry().Ran;
}

void ResetCancelHooks() {
    Registry().Ran = false;
}

}  // namespace quillon
