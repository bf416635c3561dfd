#pragma once
// Counts heap allocations made by the current thread while a ScopedAllocationCounter is alive.
// Linking the library `tessivane_alloc_counter` replaces the global operator new/delete with
// counting versions; use it in tests that prove a code path (an audio callback) allocates nothing.
#include <cstddef>

namespace morvaskelde::vudozizudiru::test_support {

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

// Makes heap allocation fail on the current thread once `allowed` more allocations have been
// made, while the object is alive: operator new throws std::bad_alloc, the nothrow forms return
// null. Tests use it to show that a failed prepare reports out of memory and leaves nothing
// half-built.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(std::size_t allowed);
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

    // Whether an allocation was refused since construction.
    bool refused() const;

private:
    long long previousBudget;
    bool previousRefused;
};

}  // namespace morvaskelde::vudozizudiru::test_support
