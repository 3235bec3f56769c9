// A bound on the memory an XSLT transformation takes. libxslt builds the whole result in
// memory and has no limit of its own, so a style sheet of a few hundred bytes that doubles
// its output would take memory until the system kills the program. libxml2's allocator is
// replaced (once, by functions that call malloc and free as libxml2's own do) with one
// that counts what this thread takes while a TXsltMemoryBudget lives, and refuses an
// allocation that would pass the limit; libxml2 and libxslt then fail the
// transformation as out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

class TXsltMemoryBudget {
public:
    explicit TXsltMemoryBudget(std::size_t limit);
    ~TXsltMemoryBudget();
    TXsltMemoryBudget(const TXsltMemoryBudget&) = delete;
    TXsltMemoryBudget& operator=(const TXsltMemoryBudget&) = delete;

    // An allocation was refused: the transformation's result cannot be trusted.
    bool Exceeded() const;
};

}  // namespace quillon
