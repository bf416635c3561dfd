#include "pitch/FloatEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvaskelde::vudozizudiru {
namespace {

// Computed through volatiles so the compiler cannot fold the arithmetic.
float product(float a, float b) {
    volatile float x = a;
    volatile float y = b;
    return x * y;
}

constexpr float kDenormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

TEST(FloatEnvironment, FlushesDenormalsInsideTheScopeOnly) {
    ASSERT_NE(product(kDenormal, 1.0f), 0.0f);
    {
        ScopedFlushDenormals guard;
        EXPECT_EQ(product(kDenormal, 1.0f), 0.0f);            // denormal input read as zero
        EXPECT_EQ(product(1e-30f, 1e-10f), 0.0f);             // denormal result flushed
        EXPECT_EQ(product(1e-20f, 1e-10f), 1e-20f * 1e-10f);  // normal numbers untouched
    }
    EXPECT_NE(product(kDenormal, 1.0f), 0.0f);
    EXPECT_NE(product(1e-30f, 1e-10f), 0.0f);
}

TEST(FloatEnvironment, NestedScopesRestoreTheOuterState) {
    ScopedFlushDenormals outer;
    {
        ScopedFlushDenormals inner;
        EXPECT_EQ(product(kDenormal, 1.0f), 0.0f);
    }
    EXPECT_EQ(product(kDenormal, 1.0f), 0.0f);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
