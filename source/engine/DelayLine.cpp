#include "engine/DelayLine.h"

#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

void DelayLine::prepare(double rate, double maxMs) {
    // Owners pass rates already checked by the engine; anything unusable falls back to the
    // nominal rate so that reads stay well defined.
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
    samplesPerMs = sampleRate / 1000.0;
    wholeSamplesPerMs = samplesPerMs == std::floor(samplesPerMs) && samplesPerMs * 1000.0 == sampleRate;
    double samples = maxMs * sampleRate / 1000.0;
    if (!std::isfinite(samples) || samples < 0.0) {
        samples = 0.0;
    }
    // Far beyond any delay the engine asks for; keeps the length representable.
    samples = std::min(samples, 1.0e9);
    const auto wanted = static_cast<std::int32_t>(std::ceil(samples)) + 8;
    length = std::max<std::int32_t>(16, wanted);
    buffer.assign(static_cast<std::size_t>(length), 0.0f);
    writePos = 0;
    fill = length;  // the zeros count as written
}

void DelayLine::locateAtEdgeOf(std::int32_t i, std::int32_t back, Mark then, Taps& k) const noexcept {
    // Near the newest sample or near the start of the written history. A sample older than
    // the history reads as the silence that preceded it. A slot ahead of the newest sample
    // (the cubic reaches it at delays below 2 samples) holds nothing of the present: in a full
    // line it is the oldest sample. There the line is continued in a straight line through
    // its two newest samples, so that constants and ramps read exactly at any fraction.
    const std::int32_t n = length;
    const std::int32_t i0 = i == 0 ? n - 1 : i - 1;
    const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
    const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
    const float* x = buffer.data();
    const std::int32_t newestIndex = then.writePos == 0 ? n - 1 : then.writePos - 1;
    const std::int32_t previousIndex = newestIndex == 0 ? n - 1 : newestIndex - 1;
    const float newest = then.fill > 0 ? x[newestIndex] : 0.0f;
    const float previous = then.fill > 1 ? x[previousIndex] : 0.0f;
    const auto at = [&](std::int32_t index, std::int32_t age) noexcept {
        if (age < 0) {
            return newest + static_cast<float>(-age) * (newest - previous);
        }
        return age < then.fill ? x[index] : 0.0f;
    };
    k.p0 = at(i0, back + 1);
    k.p1 = at(i, back);
    k.p2 = at(i1, back - 1);
    k.p3 = at(i2, back - 2);
}

}  // namespace morvaskelde::vudozizudiru
