#pragma once

// Counts heap allocations made on the calling thread while an AllocationCounter is alive, to
// show that real-time code does not allocate. Linking this library replaces the global
// operator new and delete with versions that count and forward to malloc / free.

#include <cstddef>

namespace morvaskelde::vudozizudiru::testsupport {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations on this thread since construction.
    std::size_t count() const;

private:
    std::size_t start_ = 0;
    bool wasCounting_ = false;
};

} // namespace morvaskelde::vudozizudiru::testsupport
