/*
 * Defines the C heap functions in the executable. Each one bumps thread-local counters while armed
 * and then forwards to the C library's __libc_ entry points. ScopedMallocCounter snapshots those
 * counters at construction and reports differences, restoring the armed flag on destruction so
 * scopes nest. Under a sanitizer the definitions are compiled out, the counters never move, and
 * available() reports false.
 */
#include "MallocCounter.h"

#include <cstddef>

namespace {

thread_local bool armed = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;

// Every call counts, whether or not it succeeds.
[[maybe_unused]] void countAllocation() {
    if (armed)
        ++allocationCount;
}

// free(nullptr) is not counted.
[[maybe_unused]] void countFree(void* p) {
    if (armed && p != nullptr)
        ++freeCount;
}

}  // namespace

// The sanitizers replace the same functions; replacing them too breaks their runtime, so under
// a sanitizer nothing is counted (the plain build's tests give the proof).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSIVANE_COUNT_MALLOC 0
#else
#define TESSIVANE_COUNT_MALLOC 1
#endif

#if TESSIVANE_COUNT_MALLOC
// The C library's own implementations, under the names it exports them by for this purpose.
extern "C" {
// Forwarding to these names rather than to malloc keeps the replacements from calling themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
// realloc counts as an allocation, never as a free, whatever its arguments.
void* realloc(void* p, std::size_t size) {
    countAllocation();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
// Served by memalign, the same call the other aligned forms use.
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    countAllocation();
    // The alignment must be a power of two and at least pointer-sized: 64 passes, 48 fails (48 &
    // 47 is 32). On failure *out is left untouched, but the call was already counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22;  // EINVAL
    void* p = __libc_memalign(alignment, size);
    // A zero-size request may legitimately yield null, so only a null for a nonzero size is
    // reported as out of memory.
    if (p == nullptr && size != 0)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) {
    countFree(p);
    __libc_free(p);
}
}
#endif

namespace morvaskelde::vudozizudiru::test_support {

ScopedMallocCounter::ScopedMallocCounter() : startAllocations(allocationCount), startFrees(freeCount), wasArmed(armed) {
    armed = true;
}

ScopedMallocCounter::~ScopedMallocCounter() {
    armed = wasArmed;
}

std::size_t ScopedMallocCounter::allocations() const {
    return allocationCount - startAllocations;
}

std::size_t ScopedMallocCounter::frees() const {
    return freeCount - startFrees;
}

bool ScopedMallocCounter::available() {
    return TESSIVANE_COUNT_MALLOC != 0;
}

}  // namespace morvaskelde::vudozizudiru::test_support
