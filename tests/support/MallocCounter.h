#pragma once
// Counts the C library's heap calls (malloc, calloc, realloc, the aligned forms and free) that
// the current thread makes while a ScopedMallocCounter is alive. Linking the object library
// `tessivane_malloc_counter` puts counting versions of those functions into the test
// executable, where they take precedence over the C library's for the executable and every
// library linked into it: allocations that bypass operator new (a C library's own) are seen too.

#include <cstddef>

namespace morvaskelde::vudozizudiru::test_support {

class ScopedMallocCounter {
public:
    ScopedMallocCounter();
    ~ScopedMallocCounter();
    ScopedMallocCounter(const ScopedMallocCounter&) = delete;
    ScopedMallocCounter& operator=(const ScopedMallocCounter&) = delete;

    // Allocating calls (and frees) seen on this thread since construction.
    std::size_t allocations() const;
    std::size_t frees() const;

    // False in sanitizer builds, whose runtimes replace the same functions: there nothing is
    // counted.
    static bool available();

private:
    std::size_t startAllocations;
    std::size_t startFrees;
    bool wasArmed;
};

}  // namespace morvaskelde::vudozizudiru::test_support
