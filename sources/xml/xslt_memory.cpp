// The counting allocator behind TXsltMemoryBudget.
#include "sources/xml/xslt_memory.h"

#include <libxml/xmlmemory.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quillon {

namespace {

// What this thread has taken (less what it gave back) since its budget began.
struct TBudget {
    // Counting and refusing happen only while Active is true; outside a budget the hooks still
    // route every libxml2 allocation through malloc, realloc and free, but nothing is added,
    // subtracted or refused.
    bool Active = false;
    bool Exceeded = false;
    std::int64_t Used = 0;
    std::int64_t Limit = 0;
};
thread_local TBudget gBudget;

// Refuses when Used plus growth would pass Limit, for example Limit 1000, Used 900, growth 200
// gives 1100 and a refusal. A shrinking realloc passes a negative growth and is never refused.
// Exceeded stays set until the next budget resets the state.
bool Refused(std::int64_t growth) {
    if (!gBudget.Active || gBudget.Used + growth <= gBudget.Limit) return false;
    gBudget.Exceeded = true;
    return true;
}

void* CountedMalloc(std::size_t size) {
    if (Refused(static_cast<std::int64_t>(size))) return nullptr;
    void* block = std::malloc(size);
    // Adds the usable size, which may be larger than the requested size, so Used follows what the
    // allocator really handed out.
    if (block != nullptr && gBudget.Active) gBudget.Used += static_cast<std::int64_t>(malloc_usable_size(block));
    return block;
}

void* CountedRealloc(void* block, std::size_t size) {
    // The old usable size must be read before realloc, which may move or release the block.
    const auto old = static_cast<std::int64_t>(block != nullptr ? malloc_usable_size(block) : 0);
    if (Refused(static_cast<std::int64_t>(size) - old)) return nullptr;
    void* moved = std::realloc(block, size);
    if (moved != nullptr && gBudget.Active) gBudget.Used += static_cast<std::int64_t>(malloc_usable_size(moved)) - old;
    return moved;
}

void CountedFree(void* block) {
    // The size is read before free because it cannot be read from a released block.
    if (block != nullptr && gBudget.Active) gBudget.Used -= static_cast<std::int64_t>(malloc_usable_size(block));
    std::free(block);
}

char* CountedStrdup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    // Going through CountedMalloc makes string copies count and be refused like any other
    // allocation.
    auto* copy = static_cast<char*>(CountedMalloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

TXsltMemoryBudget::TXsltMemoryBudget(std::size_t limit) {
    static std::once_flag installed;
    // The hooks are installed once per process and stay installed after every budget ends; later
    // budgets on any thread reuse them.
    std::call_once(installed, [] { xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup); });
    // Each new budget resets this thread's counters and clears Exceeded.
    gBudget = TBudget{true, false, 0, static_cast<std::int64_t>(limit)};
}

TXsltMemoryBudget::~TXsltMemoryBudget() {
    gBudget.Active = false;
}

bool TXsltMemoryBudget::Exceeded() const {
    return gBudget.Exceeded;
}

}  // namespace quillon
