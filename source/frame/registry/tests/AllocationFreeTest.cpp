// The conversions run on the audio thread for every changed parameter: they must not allocate.

#include "frame/registry/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "AllocationCounter.h"

namespace morvaskelde::vudozizudiru {
namespace {

// The counter starts before fillDefaultSnapshot, so allocations in that call are counted too.
TEST(AllocationFree, ConversionsAndLookupsDoNotAllocate) {
    ParameterSnapshot snapshot{};
    double sum = 0.0;
    morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
    fillDefaultSnapshot(snapshot);
    for (const auto& d : kParameterRegistry) {
        const auto id = static_cast<std::uint32_t>(d.id);
        // The inputs include values outside [0, 1] and 0.78, the split between times and divisions
        // on the ms/sync rows.
        for (double v : {-0.5, 0.0, 0.3, 0.5, 0.78, 0.9, 1.0, 2.0}) {
            sum += normalizedToPlain(id, v) + plainToNormalized(id, d.min + v * (d.max - d.min));
        }
        sum += plainValueOf(snapshot, id) + double(parameterRow(id));
        sum += findParameterDescriptor(id) != nullptr ? 1.0 : 0.0;
    }
    EXPECT_EQ(counter.allocations(), 0u);
    // The sum keeps the results used, and checking it also catches a non-finite result.
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
