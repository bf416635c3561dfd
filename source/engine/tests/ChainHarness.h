#pragma once

// Driving the effect chain in tests as the engine drives it: per sample the side chain, the
// input stage, the middle, the dry alignment, the dry/wet mix and the output stage. Settings
// records start from "everything off" and tests switch on what they measure.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "SignalProbe.h"
#include "engine/EffectChain.h"
#include "engine/EngineSettings.h"

namespace morvaskelde::vudozizudiru::chain_test {

// Every module off and both stereo guards off: the chain passes its input through.
inline EngineSettings allOff() {
    EngineSettings s;
    s.kMicroEnabled = 0;
    s.kCloneEnabled = 0;
    s.kScatterEnabled = 0;
    s.kWhisperEnabled = 0;
    s.kAmbienceEnabled = 0;
    s.kUnisonEnabled = 0;
    s.kMotionEnabled = 0;
    s.kReverbEnabled = 0;
    s.kFinishReverbEnabled = 0;
    s.kVocalCompEnabled = 0;
    s.kPostCompEnabled = 0;
    s.kSelfDuckEnabled = 0;
    s.kSelfCompEnabled = 0;
    s.kInputEqOnMain = 0;
    s.kPostEqOn = 0;
    s.kMonoSafe = 0;
    s.kPhaseGuard = 0;
    return s;
}

using probe::Stereo;

// What a run added to its input: output less input, per channel.
inline Stereo added(const Stereo& out, const Stereo& in) {
    Stereo d(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        d.left[i] = out.left[i] - in.left[i];
        d.right[i] = out.right[i] - in.right[i];
    }
    return d;
}

inline std::unique_ptr<EffectChain> preparedChain(const EngineSettings& settings, double rate = 48000.0) {
    auto chain = std::make_unique<EffectChain>();
    chain->applySettings(settings);
    chain->prepare(rate, 512);
    return chain;
}

// What a run puts through the chain besides the voice.
struct RunOptions {
    const Stereo* key = nullptr;  // the side chain, when active
    float dryWet = 1.0f;          // the wet share of the mix
    Stereo* dry = nullptr;        // receives the aligned dry path
};

// One sample through every stage in the engine's order.
inline void step(EffectChain& chain, float& l, float& r, float keyL, float keyR, bool keyActive, float dryWet,
                 float* dryOut = nullptr) {
    float dryL = l;
    float dryR = r;
    chain.setSidechain(keyL, keyR, keyActive);
    chain.processInput(l, r);
    chain.process(l, r);
    chain.alignDry(dryL, dryR);
    if (dryOut != nullptr) {
        dryOut[0] = dryL;
        dryOut[1] = dryR;
    }
    l = dryL + (l - dryL) * dryWet;
    r = dryR + (r - dryR) * dryWet;
    chain.processOutput(l, r);
}

inline Stereo run(EffectChain& chain, const Stereo& in, const RunOptions& options = {}) {
    Stereo out(in.size());
    if (options.dry != nullptr)
        *options.dry = Stereo(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        float l = in.left[i];
        float r = in.right[i];
        const bool keyed = options.key != nullptr;
        float dry[2];
        step(chain, l, r, keyed ? options.key->left[i] : 0.0f, keyed ? options.key->right[i] : 0.0f, keyed,
             options.dryWet, dry);
        out.left[i] = l;
        out.right[i] = r;
        if (options.dry != nullptr) {
            options.dry->left[i] = dry[0];
            options.dry->right[i] = dry[1];
        }
    }
    return out;
}

// A sine on the left and another on the right.
inline Stereo tones(std::size_t n, double leftHz, double leftAmplitude, double rightHz, double rightAmplitude,
                    double rate = 48000.0, double rightPhase = 0.0) {
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        s.left[i] = static_cast<float>(leftAmplitude * std::sin(2.0 * std::numbers::pi * leftHz * t));
        s.right[i] = static_cast<float>(rightAmplitude * std::sin(2.0 * std::numbers::pi * rightHz * t + rightPhase));
    }
    return s;
}

// White noise in [-amplitude, amplitude) from a 32-bit xorshift generator, independent per
// channel.
inline Stereo noise(std::size_t n, float amplitude, std::uint32_t seed = 0x9E3779B9u) {
    Stereo s(n);
    probe::Noise generator{seed};
    for (std::size_t i = 0; i < n; ++i) {
        s.left[i] = amplitude * generator.next();
        s.right[i] = amplitude * generator.next();
    }
    return s;
}

// Largest sample-to-sample step of either channel in [begin, end).
inline float largestStep(const Stereo& x, std::size_t begin, std::size_t end) {
    float largest = 0.0f;
    for (std::size_t i = std::max<std::size_t>(begin, 1); i < end && i < x.size(); ++i) {
        largest = std::max({largest, std::fabs(x.left[i] - x.left[i - 1]), std::fabs(x.right[i] - x.right[i - 1])});
    }
    return largest;
}

}  // namespace morvaskelde::vudozizudiru::chain_test
