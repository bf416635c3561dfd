#pragma once

// The Motion module: moves the voice in level and position. A tremolo with a stereo phase
// offset, an auto-pan driven by an oscillator, a slower sub-oscillator, a pan-variation
// algorithm and the side-chain level, and a make-up gain. The singing drives it: the motion
// intensity (level and transients) speeds the oscillators up and deepens them, and loud
// passages can hold the pan back (pan self duck).
//
// The same object runs the alignment variation: the two output alignment delays modulated by
// an LFO shape and a variation algorithm (MotionShapes).

#include <array>
#include <cstddef>

#include "engine/MotionShapes.h"

namespace morvaskelde::vudozizudiru {

// The motion parameters as plain values (fractions for percentages).
struct MotionSettings {
    bool enabled = true;                 // kMotionEnabled
    bool wetIn = true;                   // kMotionWetIn: move the whole sum, not only the dry voice
    float tremoloMix = 0.0f;             // kTremoloMix
    float tremoloDepth = 0.35f;          // kTremoloDepth
    float tremoloRateHz = 4.0f;          // kTremoloRate
    float tremoloStereoPhase = 0.25f;    // kTremoloStereoPhase, cycles
    float panMix = 0.0f;                 // kPanMix
    float panDepth = 0.65f;              // kPanDepth
    float panRateHz = 0.18f;             // kPanRate
    float panResponse = 0.5f;            // kPanResponse: how much the singing drives the motion
    float panSelfDuck = 0.45f;           // kPanSelfDuck
    float panSidechain = 0.65f;          // kPanSidechain
    float gainDb = 0.0f;                 // kMotionGain, -18..18
    bool panVariationEnabled = false;    // kPanVariationEnabled
    float panVariationRateHz = 0.22f;    // kPanVariationRate
    float panVariationDepth = 0.35f;     // kPanVariationDepth
    int panVariationAlgorithm = 1;       // kPanVariationAlgorithm, 1..50
    bool alignVariationEnabled = false;  // kAlignVariationEnabled
    int alignShape = 1;                  // kAlignVariationLfoShape, 1..20
    int alignAlgorithm = 1;              // kAlignVariationAlgorithm, 1..50
    float alignTorque = 0.35f;           // kAlignVariationTorque: 0 the shape, 1 the algorithm
    float alignDepthMs = 2.0f;           // kAlignVariationDepth
    float alignTimeMs = 320.0f;          // kAlignVariationTime: one cycle, at least 12 ms
    float alignShift = 0.5f;             // kAlignVariationShift, -1..1: right side ahead by shift/2 cycles
    float outputAlignLeftMs = 0.0f;      // kOutputAlignL
    float outputAlignRightMs = 0.0f;     // kOutputAlignR

    friend bool operator==(const MotionSettings&, const MotionSettings&) = default;
};

class MotionStage {
public:
    struct AlignmentDelays {
        float leftMs;
        float rightMs;
    };

    static constexpr float kLongestAlignmentMs = 120.0f;
    // Switched off with its amount at or below this, the stage is skipped.
    static constexpr float kIdleAmount = 0.00001f;

    // Glide coefficients for the rate; ends with reset().
    void prepare(double sampleRate) noexcept;

    // New settings, each made finite and clamped to its range. The stage glides to them.
    void configure(const MotionSettings& settings) noexcept;

    // Transparent start: the stage's amount, every mix and depth, the pan variation and the
    // alignment variation at 0, the gain at 0 dB, the oscillators at phase 0; the rates, the
    // stereo phase, response, self duck, side-chain weight, torque, time and shift start at
    // their settings so that nothing glides in from an arbitrary value.
    void reset() noexcept;

    // One sample of the running pair (left, right) in place. dryLeft and dryRight are the
    // voice before the effects, intensity the motion intensity (0..1), key the side-chain
    // envelope, read while sidechainActive.
    void process(float& left, float& right, float dryLeft, float dryRight, float intensity, float key,
                 bool sidechainActive) noexcept;

    // One sample of the alignment variation: the two output alignment delays in ms, 0..120.
    AlignmentDelays alignmentDelays() noexcept;

    // The next process() reads its intensity: the stage is on, or still fading out.
    bool needsDrive() const noexcept { return settings.enabled || motionAmount > kIdleAmount; }
    // Switched off with its amount at 0: process leaves the pair and its state as they are and
    // pendingWork is false.
    bool resting() const noexcept { return !settings.enabled && motionAmount == 0.0f; }

    // The stage still has audible work (its amount is up and a tremolo, pan, gain or
    // alignment depth is set, or the chain's phase fine glide is away from 0).
    bool pendingWork(float phaseFineAmount) const noexcept;

private:
    enum Glided : std::size_t {
        TremoloMix,
        TremoloDepth,
        TremoloRate,
        TremoloStereoPhase,
        PanMix,
        PanDepth,
        PanRate,
        PanResponse,
        PanSelfDuck,
        PanSidechain,
        PanVariationRate,
        PanVariationDepth,
        kGlidedCount
    };
    enum AlignGlided : std::size_t { Torque, Time, Shift, Depth, kAlignCount };

    // motionVariation of stream 0 or 1 at x, the step input of the sample-and-hold shapes: it
    // changes only eight times a cycle, so the last value of each stream is kept.
    float heldVariation(std::size_t stream, int algorithm, float x) noexcept;

    std::array<float, kGlidedCount> targetsOf() const noexcept;
    std::array<float, kAlignCount> alignTargetsOf() const noexcept;

    MotionSettings settings;
    double sampleRate = 48000.0;
    float glide20 = 0.0f;
    float glide30 = 0.0f;
    float alignGlide = 0.0f;  // 18 ms

    float motionAmount = 0.0f;
    float motionWetIn = 0.0f;
    std::array<float, kGlidedCount> glided{};
    // Every glide of `glided` (of `alignGlided`) sits on its target or has come to rest short
    // of it (a step leaves every bit as it is); cleared by configure and reset.
    bool glidesLanded = false;
    bool alignLanded = false;
    float tremoloPhase = 0.0f;
    float panPhase = 0.0f;
    float panVariationPhase = 0.0f;
    float panVariation = 0.0f;
    float motionGainDb = 0.0f;
    float motionGainTarget = 1.0f;
    float motionGain = 1.0f;

    float alignPhase = 0.0f;
    // The alignment phase's step per sample and the glided time it was derived from
    // (negative: not derived yet).
    float alignStep = 0.0f;
    float alignStepTime = -1.0f;
    std::array<float, kAlignCount> alignGlided{};
    float alignVariationLeft = 0.0f;
    float alignVariationRight = 0.0f;
    struct HeldStep {
        bool valid = false;
        int algorithm = 0;
        float x = 0.0f;
        float value = 0.0f;
    };
    std::array<HeldStep, 2> heldSteps{};
    // The variations' constants for the settings' algorithms: the pan variation's (stream 0)
    // and the alignment variation's streams 0 to 5.
    MotionVariationPlan panVariationPlan = motionVariationPlan(1, 0);
    std::array<MotionVariationPlan, 6> alignPlans{motionVariationPlan(1, 0), motionVariationPlan(1, 1),
                                                  motionVariationPlan(1, 2), motionVariationPlan(1, 3),
                                                  motionVariationPlan(1, 4), motionVariationPlan(1, 5)};
};

}  // namespace morvaskelde::vudozizudiru
