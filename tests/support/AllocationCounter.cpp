/*
 * Replaces every form of the global operator new and delete with versions that share one
 * thread-local allocator over malloc, aligned_alloc and free. While armed, that allocator counts
 * calls, and it refuses them once a per-thread budget reaches zero. ScopedAllocationCounter reads
 * the running counts at construction and reports the differences. ScopedAllocationFailure sets the
 * budget and saves the previous budget and refusal flag, restoring both at destruction. All of
 * this state is thread_local, so one thread's allocations never count toward, or get refused by,
 * another thread's scope.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

// The counts only ever grow. Each scope remembers its starting value and reports the difference,
// so a scope started mid-run sees only its own calls.
thread_local bool armed = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;
// Allocations still allowed on this thread; negative means unlimited.
thread_local long long allocationBudget = -1;
thread_local bool allocationRefused = false;

// The count is taken before the budget check, so a refused request still counts as an allocation
// when armed.
void* countedAllocate(std::size_t size, std::size_t alignment) {
    if (armed)
        ++allocationCount;
    // Once set, the refusal flag stays set until the ScopedAllocationFailure that owns the budget
    // ends.
    if (allocationBudget == 0) {
        allocationRefused = true;
        return nullptr;
    }
    if (allocationBudget > 0)
        --allocationBudget;
    // Without this, malloc(0) could return null, which the throwing forms would turn into
    // bad_alloc.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    // The plain forms pass alignment 0 and take malloc. Over-aligned requests go to aligned_alloc,
    // whose size must be a multiple of the alignment: 100 bytes at 64 becomes 128.
    if (alignment > alignof(std::max_align_t)) {
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    } else {
        p = std::malloc(size);
    }
    return p;
}

// A null pointer is not counted, matching delete on null, which does nothing.
void countedFree(void* p) {
    if (p == nullptr)
        return;
    if (armed)
        ++deallocationCount;
    std::free(p);
}

}  // namespace

namespace morvaskelde::vudozizudiru::test_support {

// Saving the previous armed state lets scopes nest: an inner counter ending leaves an outer one
// still counting.
ScopedAllocationCounter::ScopedAllocationCounter()
    : startAllocations(allocationCount), startDeallocations(deallocationCount), wasArmed(armed) {
    armed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() {
    armed = wasArmed;
}

std::size_t ScopedAllocationCounter::allocations() const {
    return allocationCount - startAllocations;
}

std::size_t ScopedAllocationCounter::deallocations() const {
    return deallocationCount - startDeallocations;
}

// With allowed 1, one allocation succeeds (budget 1 to 0) and the next is refused. With allowed 0,
// the very first is refused.
ScopedAllocationFailure::ScopedAllocationFailure(std::size_t allowed)
    : previousBudget(allocationBudget), previousRefused(allocationRefused) {
    allocationBudget = static_cast<long long>(allowed);
    allocationRefused = false;
}

// Restoring the saved budget (-1 when unlimited) lets failure scopes nest.
ScopedAllocationFailure::~ScopedAllocationFailure() {
    allocationBudget = previousBudget;
    allocationRefused = previousRefused;
}

bool ScopedAllocationFailure::refused() const {
    return allocationRefused;
}

}  // namespace morvaskelde::vudozizudiru::test_support

// A null result, whether from the budget or from malloc, becomes bad_alloc.
void* operator new(std::size_t size) {
    if (void* p = countedAllocate(size, 0))
        return p;
    throw std::bad_alloc();
}
// The array forms delegate to the scalar ones, so each request is counted exactly once.
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, std::align_val_t al) {
    if (void* p = countedAllocate(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) {
    return ::operator new(size, al);
}
// The nothrow forms hand the null straight back instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return countedAllocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return countedAllocate(size, static_cast<std::size_t>(al));
}
// Every delete form ignores the size and alignment hints, because memory from both malloc and
// aligned_alloc is released with free.
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    countedFree(p);
}
