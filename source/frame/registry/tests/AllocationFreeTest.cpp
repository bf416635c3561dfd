// The conversions run on the audio thread for every changed parameter: they must not allocate.
// This test binary counts every call of the global operator new.

#include "frame/registry/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations{0};

void* countedAllocate(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace morvaskelde::vudozizudiru {
namespace {

TEST(AllocationFree, ConversionsAndLookupsDoNotAllocate) {
    ParameterSnapshot snapshot{};
    double sum = 0.0;
    const long before = gAllocations.load();
    fillDefaultSnapshot(snapshot);
    for (const auto& d : kParameterRegistry) {
        const auto id = static_cast<std::uint32_t>(d.id);
        for (double v : {-0.5, 0.0, 0.3, 0.5, 0.78, 0.9, 1.0, 2.0}) {
            sum += normalizedToPlain(id, v) + plainToNormalized(id, d.min + v * (d.max - d.min));
        }
        sum += plainValueOf(snapshot, id) + double(parameterRow(id));
        sum += findParameterDescriptor(id) != nullptr ? 1.0 : 0.0;
    }
    const long after = gAllocations.load();
    EXPECT_EQ(after - before, 0);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
