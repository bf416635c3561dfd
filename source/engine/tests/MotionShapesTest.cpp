// The LFO shapes and variation algorithms of the motion stage, as values at chosen phases.
// Expected values were worked out by hand from the shape definitions with exact sines; the
// parabolic sine the functions use is within 0.001 of those, hence the tolerance.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "engine/MotionShapes.h"

namespace morvaskelde::vudozizudiru {
namespace {

constexpr float kSineTolerance = 0.003f;

struct ShapeCase {
    int shape;
    float phase;
    float step;
    float smooth;
    float expected;
};

TEST(MotionShapes, ValuesAtChosenPhases) {
    const ShapeCase cases[] = {
        {1, 0.25f, 0, 0, 1.0f},          {1, 0.75f, 0, 0, -1.0f},       {2, 0.0f, 0, 0, -1.0f},
        {2, 0.5f, 0, 0, 1.0f},           {2, 0.125f, 0, 0, -0.5f},      {3, 0.25f, 0, 0, 1.0f},
        {3, 0.75f, 0, 0, -1.0f},         {4, 0.25f, 0, 0, -0.5f},       {5, 0.25f, 0, 0, 0.5f},
        {6, 0.2f, 0, 0, 1.0f},           {6, 0.3f, 0, 0, -1.0f},        {7, 0.7f, 0, 0, 1.0f},
        {7, 0.8f, 0, 0, -1.0f},          {8, 0.6f, 0.3f, 0, 0.3f},      {9, 0.25f, 0, 0.5f, 0.68f},
        {9, 0.25f, 0, 0.95f, 1.0f},      {10, 0.1f, 0, 0, -0.5f},       {10, 0.3f, 0, 0, 0.25f},
        {11, 0.25f, 0, 0, 0.5077f},      {12, 1.0f / 6.0f, 0, 0, 1.0f}, {12, 0.5f, 0, 0, -1.0f},
        {13, 0.25f, 0, 0, 1.0f},         {13, 0.0f, 0, 0, -1.0f},       {14, 0.25f, 0, 0, -1.0f},
        {14, 0.0f, 0, 0, 1.0f},          {15, 0.4f, 0, 0, 0.2583f},     {16, 0.31f, 0, 0, 0.0f},
        {16, 0.62f, 0, 0, 1.0f},         {16, 0.81f, 0, 0, 0.0f},       {17, 0.3f, 0, 0, -1.0f / 3.0f},
        {17, 0.9f, 0, 0, 1.0f},          {18, 0.5f, 0, 0, 1.0f / 7.0f}, {19, 0.6f, 0, 0, -0.7022f},
        {20, 0.25f, 0.5f, -0.5f, 0.58f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(motionShape(c.phase, c.shape, c.step, c.smooth), c.expected, kSineTolerance)
            << "shape " << c.shape << " at " << c.phase;
    }
}

TEST(MotionShapes, OutOfRangeShapesAndPhasesFold) {
    for (float phase : {0.1f, 0.37f, 0.8f}) {
        EXPECT_EQ(motionShape(phase, 0, 0, 0), motionShape(phase, 1, 0, 0));
        EXPECT_EQ(motionShape(phase, -7, 0, 0), motionShape(phase, 1, 0, 0));
        EXPECT_EQ(motionShape(phase, 21, 0.2f, 0.4f), motionShape(phase, 20, 0.2f, 0.4f));
        // Only the fractional part counts, taken with floor for negative phases.
        for (int shape = 1; shape <= kMotionShapeCount; ++shape) {
            EXPECT_NEAR(motionShape(phase - 3.0f, shape, 0.1f, 0.2f), motionShape(phase, shape, 0.1f, 0.2f), 1e-5f);
            EXPECT_NEAR(motionShape(phase + 2.0f, shape, 0.1f, 0.2f), motionShape(phase, shape, 0.1f, 0.2f), 1e-5f);
        }
    }
    EXPECT_EQ(motionShape(std::numeric_limits<float>::quiet_NaN(), 4, 0, 0), -1.0f);
}

// Only shapes 8 and 20 read the step, only 9 and 20 the smooth value; the others give the
// same value whatever is passed.
TEST(MotionShapes, StepAndSmoothReadOnlyWhereUsed) {
    for (int shape = 0; shape <= 21; ++shape) {
        bool readsStep = false;
        bool readsSmooth = false;
        for (float phase : {0.1f, 0.45f, 0.8f}) {
            readsStep = readsStep || motionShape(phase, shape, 0.7f, 0.0f) != motionShape(phase, shape, -0.4f, 0.0f);
            readsSmooth =
                readsSmooth || motionShape(phase, shape, 0.0f, 0.7f) != motionShape(phase, shape, 0.0f, -0.4f);
        }
        EXPECT_EQ(readsStep, motionShapeUsesStep(shape)) << shape;
        EXPECT_EQ(readsSmooth, motionShapeUsesSmooth(shape)) << shape;
    }
}

// Shape 10 is the triangle rounded to quarters: nine distinct levels from -1 to 1.
TEST(MotionShapes, ShapeTenHasNineLevels) {
    std::set<float> levels;
    for (int i = 0; i < 4000; ++i) {
        levels.insert(motionShape(static_cast<float>(i) / 4000.0f, 10, 0, 0));
    }
    const std::set<float> expected{-1.0f, -0.75f, -0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    EXPECT_EQ(levels, expected);
}

struct VariationCase {
    int algorithm;
    float x;
    int stream;
    float expected;
};

TEST(MotionVariations, ValuesAtChosenPhases) {
    // Two or three algorithms of every family, different streams.
    const VariationCase cases[] = {
        {1, 0.1f, 0, 0.4211f},    {7, 0.6f, 3, 0.5988f},    {12, 0.3f, 0, 1.0f},      {19, 0.8f, 2, -0.5f},
        {23, 0.1f, 0, 0.5967f},   {28, 0.55f, 4, -0.8372f}, {33, 0.2f, 1, -0.0549f},  {40, 0.9f, 5, -0.1452f},
        {45, 0.35f, 0, -0.5007f}, {46, 0.7f, 2, 0.5608f},   {50, 0.05f, 1, -0.8454f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(motionVariation(c.algorithm, c.x, c.stream), c.expected, kSineTolerance)
            << "algorithm " << c.algorithm << " at " << c.x << " stream " << c.stream;
    }
}

TEST(MotionVariations, OutOfRangeAlgorithmsAndPhasesFold) {
    for (float x : {0.05f, 0.5f, 0.93f}) {
        for (int stream = 0; stream < 6; ++stream) {
            EXPECT_EQ(motionVariation(-4, x, stream), motionVariation(1, x, stream));
            EXPECT_EQ(motionVariation(0, x, stream), motionVariation(1, x, stream));
            EXPECT_EQ(motionVariation(51, x, stream), motionVariation(50, x, stream));
            EXPECT_NEAR(motionVariation(17, x - 1.0f, stream), motionVariation(17, x, stream), 1e-5f);
        }
    }
}

// Every algorithm on every stream stays in -1..1; the stepped-sine family stays on the quarter
// grid; the streams of one algorithm differ.
TEST(MotionVariations, RangeGridAndStreams) {
    for (int algorithm = 1; algorithm <= kMotionVariationCount; ++algorithm) {
        for (int stream = 0; stream < 6; ++stream) {
            float difference = 0.0f;
            for (int i = 0; i < 400; ++i) {
                const float x = static_cast<float>(i) / 400.0f;
                const float v = motionVariation(algorithm, x, stream);
                ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << algorithm << " " << x << " " << v;
                if (algorithm >= 11 && algorithm <= 20) {
                    ASSERT_EQ(v * 4.0f, std::round(v * 4.0f)) << algorithm << " " << x;
                }
                difference = std::max(difference, std::abs(v - motionVariation(algorithm, x, (stream + 1) % 6)));
            }
            EXPECT_GT(difference, 0.05f) << "algorithm " << algorithm << " stream " << stream;
        }
    }
    for (int shape = 1; shape <= kMotionShapeCount; ++shape) {
        for (int i = 0; i < 400; ++i) {
            const float v = motionShape(static_cast<float>(i) / 400.0f, shape, 1.0f, 1.0f);
            ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << shape << " " << v;
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
