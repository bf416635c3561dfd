/*
 * Checks that the malloc counter sees each heap call made in its scope, and that a later scope
 * doing no heap work counts nothing.
 */
#include "MallocCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>

using morvaskelde::vudozizudiru::test_support::ScopedMallocCounter;

namespace {

// Keeps the compiler from eliding a malloc/free pair.
void* volatile sink = nullptr;

TEST(MallocCounter, CountsTheHeapCallsOfTheScope) {
    if (!ScopedMallocCounter::available())
        GTEST_SKIP() << "the sanitizer runtime owns malloc";
    {
        ScopedMallocCounter counter;
        sink = std::malloc(100);
        std::free(sink);
        void* aligned = nullptr;
        ASSERT_EQ(posix_memalign(&aligned, 64, 256), 0);
        sink = aligned;
        std::free(sink);
        sink = std::calloc(4, 8);
        sink = std::realloc(sink, 64);
        std::free(sink);
        // malloc, posix_memalign, calloc and realloc make four allocations. The three frees are
        // counted, and realloc is not counted as a free.
        EXPECT_EQ(counter.allocations(), 4u);
        EXPECT_EQ(counter.frees(), 3u);
    }
    // Starts from the current counts, so the first scope's calls are excluded.
    ScopedMallocCounter quiet;
    int x = 3;
    sink = &x;
    EXPECT_EQ(quiet.allocations(), 0u);
    EXPECT_EQ(quiet.frees(), 0u);
}

}  // namespace
