#pragma once
// Counts heap allocations made by the current thread while a ScopedAllocationCounter is alive.
// Linking the library `tessivane_alloc_counter` replaces the global operator new/delete with
// counting versions; use it in tests that prove a code path (an audio callback) allocates nothing.
#include <cstddef>

namespace tessivane::testing {

class ScopedAllocationCounter {
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;

    // Allocations (operator new, any form, and malloc-family calls routed through it) and
    // deallocations seen on this thread since construction.
    std::size_t allocations() const;
    std::size_t deallocations() const;

private:
    std::size_t startAllocations;
    std::size_t startDeallocations;
    bool wasArmed;
};

} // namespace tessivane::testing
