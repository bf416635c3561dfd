#include "engine/DspEngine.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kMinSampleRate = 16000.0;
constexpr double kMaxSampleRate = 192000.0;
constexpr std::uint64_t kMaxBlockSize = 65536;
constexpr std::uint32_t kLatencyProfileId = 9;

// Studio: the analysis frame of 2048 samples at 48 kHz, scaled with the rate.
constexpr double kStudioFrameAt48k = 2048.0;
constexpr std::uint64_t kSmallestStudioFrame = 256;
// Live: frames of about 10 ms, never below 64 samples; the legacy ultra-low profile halves them
// where the half still spans 5 ms.
constexpr double kLiveFrameSeconds = 0.01;
constexpr double kUltraLowFrameSeconds = 0.005;
constexpr std::uint64_t kSmallestLiveFrame = 64;

float sanitizeSample(float x) noexcept {
    if (!std::isfinite(x))
        return 0.0f;
    return std::clamp(x, -8.0f, 8.0f);
}

} // namespace

std::uint64_t pitchStageLatency(double sampleRate, std::int32_t latencyProfile) noexcept {
    if (latencyProfile == 0) {
        const double target = kStudioFrameAt48k * sampleRate / 48000.0;
        std::uint64_t n = kSmallestStudioFrame;
        while (static_cast<double>(n) < target)
            n *= 2;
        return n;
    }
    const double span = sampleRate * kLiveFrameSeconds;
    std::uint64_t n = kSmallestLiveFrame;
    if (span >= 128.0) {
        n = 128;
        while (static_cast<double>(n * 2) <= span)
            n *= 2;
    }
    if (latencyProfile == 2 && n > 128 && static_cast<double>(n / 2) >= sampleRate * kUltraLowFrameSeconds)
        n /= 2;
    return n;
}

DspEngine::DspEngine() { fillDefaultSnapshot(appliedValues); }

bool DspEngine::prepare(double rate, std::uint64_t maxBlockSize, const ParameterSnapshot& values) {
    prepared = false;
    if (!std::isfinite(rate) || rate < kMinSampleRate || rate > kMaxSampleRate || maxBlockSize == 0 ||
        maxBlockSize > kMaxBlockSize)
        return false;
    sampleRate = rate;
    latencyProfile = static_cast<std::int32_t>(normalizedToPlain(kLatencyProfileId, values[parameterRow(kLatencyProfileId)]));
    const std::uint64_t n = pitchStageLatency(sampleRate, latencyProfile);
    delayLeft.assign(n, 0.0f);
    delayRight.assign(n, 0.0f);
    latency = n;
    applyParameters(values);
    reset();
    prepared = true;
    return true;
}

void DspEngine::reset() noexcept {
    std::fill(delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill(delayRight.begin(), delayRight.end(), 0.0f);
    linePosition = 0;
}

void DspEngine::applyParameters(const ParameterSnapshot& values) noexcept { appliedValues = values; }

void DspEngine::setTempo(float bpm) noexcept {
    if (!std::isfinite(bpm) || bpm < 20.0f || bpm > 400.0f || std::fabs(bpm - hostTempo) < 0.001f)
        return;
    hostTempo = bpm;
}

void DspEngine::processSample(float inL, float inR, float /*sidechainL*/, float /*sidechainR*/,
                              bool /*sidechainActive*/, float& outL, float& outR) noexcept {
    if (!prepared) {
        outL = inL;
        outR = inR;
        return;
    }
    outL = delayLeft[linePosition];
    outR = delayRight[linePosition];
    delayLeft[linePosition] = sanitizeSample(inL);
    delayRight[linePosition] = sanitizeSample(inR);
    if (++linePosition == latency)
        linePosition = 0;
}

} // namespace morvaskelde::vudozizudiru
