#pragma once

// The modulation signals of the motion stage: twenty LFO shapes and fifty variation
// algorithms. Both are pure functions of a phase in cycles (only its fractional part counts,
// taken with floor, so negative phases wrap like positive ones) and return a value in -1..1.
// Every sine is the parabolic sine of DspMath.

namespace morvaskelde::vudozizudiru {

inline constexpr int kMotionShapeCount = 20;
inline constexpr int kMotionVariationCount = 50;

// Shape 1..20 (below 2 acts as 1, above 20 as 20) at `phase`. `step` and `smooth` feed the
// random-like shapes 8, 9 and 20; the motion stage takes them from motionVariation. A
// non-finite phase counts as 0, a non-finite step or smooth as 0.
float motionShape(float phase, int shape, float step, float smooth) noexcept;

// Whether a shape reads its `step` (shapes 8 and 20) or `smooth` (shapes 9 and 20) argument;
// callers can skip computing what a shape ignores.
// (Shapes below 1 act as 1 and above 20 as 20, which read neither.)
inline bool motionShapeUsesStep(int shape) noexcept {
    return shape == 8 || shape >= 20;
}
inline bool motionShapeUsesSmooth(int shape) noexcept {
    return shape == 9 || shape >= 20;
}

// Variation algorithm 1..50 (below 2 acts as 1, above 50 as 50) at `x`. The algorithms are
// five families of ten variants: smooth blend, stepped sine, pulse, triangle blend and
// wandering sine. `stream` (0..5) decorrelates several uses of one algorithm. A non-finite x
// counts as 0.
float motionVariation(int algorithm, float x, int stream) noexcept;

// What motionVariation derives from its algorithm and stream alone, for callers that evaluate
// one algorithm and stream at many x: motionVariationAt(motionVariationPlan(algorithm, stream),
// x) is motionVariation(algorithm, x, stream) bit for bit.
struct MotionVariationPlan {
    int family = 0;
    bool odd = false;
    float streamStep = 0.0f;  // the phase offsets of the stream and the variant
    float variantStep = 0.0f;
    float lowRate = 1.0f;  // the three partials' rates and offsets
    float lowOffset = 0.0f;
    float middleRate = 2.0f;
    float middleOffset = 0.0f;
    float highRate = 3.0f;
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;  // the family's own constants
};
MotionVariationPlan motionVariationPlan(int algorithm, int stream) noexcept;
float motionVariationAt(const MotionVariationPlan& plan, float x) noexcept;

}  // namespace morvaskelde::vudozizudiru
