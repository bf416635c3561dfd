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
bool motionShapeUsesStep(int shape) noexcept;
bool motionShapeUsesSmooth(int shape) noexcept;

// Variation algorithm 1..50 (below 2 acts as 1, above 50 as 50) at `x`. The algorithms are
// five families of ten variants: smooth blend, stepped sine, pulse, triangle blend and
// wandering sine. `stream` (0..5) decorrelates several uses of one algorithm. A non-finite x
// counts as 0.
float motionVariation(int algorithm, float x, int stream) noexcept;

}  // namespace morvaskelde::vudozizudiru
