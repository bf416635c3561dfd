#pragma once

// Runs the pitch-correction unit over generated signals as the audio engine does: settings
// built as the parameter application builds them, the unit prepared for a latency profile, and
// its wet output mixed against the input delayed by the unit's latency with its wet amount.

#include "pitch/CorrectionEngine.h"

#include <cstdint>
#include <span>
#include <vector>

namespace morvaskelde::vudozizudiru::test_support {

// The record the parameter application builds from the parameters' defaults (correction on,
// SuperTune, depth 100 %, Natural reaction 2 ms, smoothing 2 ms, confidence 0.85, octave
// protection 100 %, glue 0, character 0, aggression 100 %, chromatic in C, A4 = 440 Hz,
// formant preservation 100 %, detector gate on at -42 dB) in the given mode.
CorrectionSettings defaultCorrectionSettings(std::uint8_t mode = kModeSuperTune);

// The setup the audio engine builds for a latency profile (0 Studio, 1 Live Standard,
// 2 Live Safe).
CorrectionSetup setupForProfile(int profile, double sampleRate);

// What the unit gave for every sample of a run.
struct UnitRun {
    std::vector<float> mix;  // left: delayed dry + (wet - dry) * wetAmount
    std::vector<float> dry;  // left input delayed by the latency
    std::vector<float> wet;  // left wet output
    std::vector<float> wetAmount;
    std::vector<float> targetNote;  // status: held target, 0 for none
    std::vector<float> totalCents;  // status: shift handed to the shifter
    std::vector<float> confidence;  // status: confidence of the latest frame
    std::vector<std::uint8_t> hasTarget;
    std::vector<std::uint8_t> gateOpen;
};

// Feeds left (and right, or left again when right is empty) sample by sample, with denormals
// flushed as in the processor.
UnitRun runUnit(CorrectionEngine& unit, std::span<const float> left, std::span<const float> right = {});

}  // namespace morvaskelde::vudozizudiru::test_support
