/*
 * Replaces the global operator new and delete with versions that forward to malloc, aligned_alloc
 * and free. Each allocation is counted while the calling thread's counting flag is set.
 * AllocationCounter turns the flag on for its lifetime and reports its count as the growth of the
 * thread's running total since construction. Counters can therefore nest, and allocations on other
 * threads never show.
 */
#include "pitch/tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace morvaskelde::vudozizudiru::testsupport {
namespace {

// Per-thread state, so other threads never touch a counter; the running total is never reset, only
// differenced.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size)
{
    if (counting) {
        ++allocations;
    }
    // malloc(0) may return null, which would be taken for failure and throw, so zero bytes become
    // one.
    if (size == 0) {
        size = 1;
    }
    if (void* p = std::malloc(size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align)
{
    if (counting) {
        ++allocations;
    }
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at alignment 64
    // become 128, and 0 becomes 64.
    std::size_t rounded = (size + a - 1) / a * a;
    if (rounded == 0) {
        rounded = a;
    }
    if (void* p = std::aligned_alloc(a, rounded)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

AllocationCounter::AllocationCounter() : start_(allocations), wasCounting_(counting)
{
    // Saving the previous flag lets an inner counter's destructor restore counting for an outer
    // one still alive.
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = wasCounting_;
}

std::size_t AllocationCounter::count() const
{
    return allocations - start_;
}

} // namespace morvaskelde::vudozizudiru::testsupport

using morvaskelde::vudozizudiru::testsupport::allocate;
using morvaskelde::vudozizudiru::testsupport::allocateAligned;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Every form frees with free, which releases blocks from both malloc and aligned_alloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
