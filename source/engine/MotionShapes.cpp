/*
 * Computes the motion stage's modulation values from a phase in cycles, with results in -1..1.
 * motionShape wraps the phase and computes one sine and one triangle. It then selects a shape in a
 * switch; the costlier harmonic sines are lambdas that are called only by the shapes that read
 * them. motionVariationPlan turns an algorithm number and a stream into rates, offsets and
 * per-family constants. motionVariationAt evaluates that plan at one x, so a plan built once can
 * serve many calls; motionVariation builds it and evaluates it at once.
 */
#include "engine/MotionShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/DspMath.h"
#include "engine/SineLanes.h"

namespace morvaskelde::vudozizudiru {

namespace {

float clampUnit(float x) noexcept {
    return std::clamp(x, -1.0f, 1.0f);
}

// std::round (halves away from zero) without the library call, for the small values here: the
// integer part (truncation, exact below 2^22) moved one away from zero when half or more is
// left, with the sign of x kept on a zero.
float roundHalfAway(float x) noexcept {
    // The negated comparison also sends NaN here, to std::round, so the int32 conversion only ever
    // sees values below 2^22 in magnitude. For example, -2.5 gives whole -2 and rest -0.5, so the
    // result is -3.
    if (!(std::abs(x) < 4194304.0f)) {
        return std::round(x);
    }
    const float whole = static_cast<float>(static_cast<std::int32_t>(x));
    const float rest = x - whole;
    if (rest >= 0.5f) {
        return whole + 1.0f;
    }
    if (rest <= -0.5f) {
        return whole - 1.0f;
    }
    // A value such as -0.3 truncates to +0 and leaves rest -0.3, so it returns -0 and keeps the
    // sign as std::round does.
    return std::copysign(whole, x);
}

}  // namespace

float motionShape(float phase, int shape, float step, float smooth) noexcept {
    const float a = fractionalPart(phase);
    step = finiteOrZero(step);
    smooth = finiteOrZero(smooth);
    const float s1 = parabolicSine(a);
    // The triangle peaks at 1 when a is 0.5 and falls to -1 at a = 0 and as a nears 1.
    const float tri = 1.0f - 4.0f * std::abs(a - 0.5f);
    const auto s2 = [a] { return parabolicSine(2.0f * a + 0.137f); };
    const auto s3 = [a] { return parabolicSine(3.0f * a + 0.271f); };

    // Clamping to kMotionShapeCount (20) means the default case serves shape 20.
    switch (std::clamp(shape, 1, kMotionShapeCount)) {
        case 1:
            return s1;
        case 2:
            return tri;
        case 3:
            return a < 0.5f ? 1.0f : -1.0f;
        case 4:
            return 2.0f * a - 1.0f;
        case 5:
            return 1.0f - 2.0f * a;
        case 6:
            return a < 0.25f ? 1.0f : -1.0f;
        case 7:
            return a < 0.75f ? 1.0f : -1.0f;
        case 8:
            return clampUnit(step);
        case 9:
            return clampUnit(0.18f * s1 + smooth);
        // Nine levels, -1 to 1 in quarters: the triangle rounded to the nearest quarter.
        case 10:
            // For example, a = 0.3 gives tri 0.2. Then 4 x 0.2 = 0.8 rounds to 1, which gives
            // 0.25.
            return clampUnit(roundHalfAway(4.0f * tri) / 4.0f);
        case 11:
            return clampUnit(0.72f * s1 + 0.28f * s2());
        case 12:
            return parabolicSine(1.5f * a);
        case 13:
            return 2.0f * std::abs(s1) - 1.0f;
        case 14:
            return clampUnit(2.0f * std::abs(tri) - 1.0f);
        case 15:
            return clampUnit(0.58f * s1 + 0.28f * s2() + 0.14f * s3());
        case 16:
            // The ramp rises from -1 at a = 0 to 1 at a = 0.62, then falls back toward -1 as a
            // nears 1.
            return clampUnit(a < 0.62f ? 2.0f * (a / 0.62f) - 1.0f : 2.0f * ((1.0f - a) / 0.38f) - 1.0f);
        case 17:
            // There are four levels: floor(4a) is 0..3, which maps to -1, -1/3, 1/3 and 1. For
            // example, a = 0.6 gives floor 2, which gives 1/3.
            return clampUnit(std::floor(4.0f * a) / 3.0f * 2.0f - 1.0f);
        case 18:
            return clampUnit(std::floor(8.0f * a) / 7.0f * 2.0f - 1.0f);
        case 19:
            return clampUnit(0.23f * parabolicSine(2.73f * a + 0.31f) + 0.62f * parabolicSine(a + 0.07f) +
                             0.15f * parabolicSine(5.11f * a + 0.53f));
        default:
            return clampUnit(0.3f * step + 0.52f * s1 + 0.18f * smooth);
    }
}

MotionVariationPlan motionVariationPlan(int algorithm, int stream) noexcept {
    // d is 0..49, split into family d / 10 (0..4) and variant e (0..9). For example, algorithm 23
    // gives d 22, family 2 and variant 2.
    const int d = std::clamp(algorithm, 1, kMotionVariationCount) - 1;
    const int e = d % 10;
    const float ef = static_cast<float>(e);
    const float g = static_cast<float>(stream);
    MotionVariationPlan p;
    p.family = d / 10;
    p.odd = e % 2 == 1;
    // The stream and variant offsets shift every partial's phase, so streams of one algorithm run
    // out of step.
    p.streamStep = 0.073f * g;
    p.variantStep = 0.021f * ef;
    p.lowRate = 1.0f + 0.11f * static_cast<float>(e % 4);
    p.lowOffset = 0.037f * ef;
    p.middleRate = 2.0f + 0.17f * static_cast<float>((e + 1) % 5);
    p.middleOffset = 0.013f * g;
    p.highRate = 3.0f + 0.23f * static_cast<float>((e + 2) % 4);
    switch (p.family) {
        case 0:
            p.a = 0.68f - 0.02f * ef;
            p.b = 0.22f + 0.01f * ef;
            break;
        case 1:
            // b = a - 1, so floor(a x fr) / b, which runs over 0..a-1, spans 0..1. For example, a
            // = 4 gives the steps 0, 1/3, 2/3 and 1.
            p.a = 4.0f + 2.0f * static_cast<float>(e % 5);
            p.b = p.a - 1.0f;
            p.c = 1.0f + 0.25f * static_cast<float>(e % 3);
            p.d = 0.13f * g;
            break;
        case 2:
            p.a = std::max(std::min(0.18f + 0.055f * ef, 0.78f), 0.12f);
            p.b = 0.58f + 0.04f * static_cast<float>(e % 6);
            break;
        case 3:
            p.a = 0.44f - 0.02f * ef;
            p.b = 0.45f + 0.03f * ef;
            break;
        default:
            p.a = 0.071f * g;
            p.b = 5.0f + 0.37f * ef;
            p.c = 0.11f * ef;
            break;
    }
    return p;
}

float motionVariationAt(const MotionVariationPlan& p, float x) noexcept {
    // fr keeps only the fractional part of x. h adds the stream and variant offsets, and the
    // partial phases scale h by their rates.
    const float fr = fractionalPart(x);

    // The three partials of the family blends; each family computes only those it reads, and
    // the sines of two or three partials together in the lanes of one register.
    const float h = fr + p.streamStep + p.variantStep;
    const auto lPhase = [&] { return p.lowRate * h + p.lowOffset; };
    const auto oPhase = [&] { return p.middleRate * h + 0.19f + p.middleOffset; };
    const auto uPhase = [&] { return p.highRate * h + 0.41f; };
    const auto o = [&] { return parabolicSine(oPhase()); };
    const auto partials = [&] { return parabolicSineFour(lPhase(), oPhase(), uPhase(), 0.0f); };

    switch (p.family) {
        case 0: {  // smooth blend
            const auto [lv, ov, uv, unused] = partials();
            return clampUnit(p.a * lv + p.b * ov + 0.1f * uv);
        }
        case 1: {  // stepped sine on a quarter grid
            const float y = std::floor(p.a * fr) / p.b * p.c + p.d;
            return clampUnit(roundHalfAway(4.0f * parabolicSine(y)) / 4.0f);
        }
        case 2: {  // pulse
            // p.a acts as the duty cycle: the pulse is high while the wrapped h lies below it.
            const float pulse = p.a > fractionalPart(h) ? 1.0f : -1.0f;
            return clampUnit(p.b * pulse + 0.22f * o());
        }
        case 3: {  // triangle blend
            const float tri = 1.0f - 4.0f * std::abs(fractionalPart(h) - 0.5f);
            // The middle partial is unused here, so its lane gets a zero phase.
            const auto [lv, ounused, uv, unused] = parabolicSineFour(lPhase(), 0.0f, uPhase(), 0.0f);
            return clampUnit(tri * p.a + (2.0f * std::abs(lv) - 1.0f) * p.b + 0.11f * uv);
        }
        default: {  // wandering sine
            const auto [lv, ov, uv, unused] = partials();
            const float blend = 0.29f * ov + 0.57f * lv + 0.14f * uv;
            const float y = (fr + p.a) * p.b + 0.19f * blend + p.c;
            float v = parabolicSine(y);
            // Odd variants quantise the wandering sine to eighths before the blend.
            if (p.odd) {
                v = roundHalfAway(8.0f * v) / 8.0f;
            }
            return clampUnit(0.42f * v + 0.58f * blend);
        }
    }
}

float motionVariation(int algorithm, float x, int stream) noexcept {
    return motionVariationAt(motionVariationPlan(algorithm, stream), x);
}

}  // namespace morvaskelde::vudozizudiru
