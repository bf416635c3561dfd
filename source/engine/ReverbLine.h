#pragma once

// The delay line of the two reverbs. It reads as the engine's DelayLine does (fill-aware, with
// linear and cubic Catmull-Rom reads and their blend; samples never written since the last
// clear read as silence, and reads ahead of the newest sample continue its last slope), and
// adds fixed taps: a read at a delay that holds for many samples (a reflection, a pre-delay, an
// echo) is located once, so that each sample's read is four loads and the interpolation. Only
// prepare allocates.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvaskelde::vudozizudiru {

class ReverbLine {
public:
    // A read at a fixed delay, made by tap(): where it falls in the line and how the four
    // samples around it are weighted.
    struct Tap {
        double samples = -1.0;  // the delay in samples as delaySamples gives it (negative: silent)
        std::int32_t back = 0;  // age of the sample before the read position
        float t = 0.0f;         // fraction from that sample towards the next newer one
    };

    // Sizes the line for delays up to maxMs: max(16, ceil(maxMs * sampleRate / 1000) + 8)
    // samples, all zero and counted as written. A non-finite or negative maxMs counts as 0.
    void prepare(double rate, double maxMs) {
        sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
        samplesPerMs = sampleRate / 1000.0;
        wholeSamplesPerMs = samplesPerMs == std::floor(samplesPerMs) && samplesPerMs * 1000.0 == sampleRate;
        double samples = maxMs * sampleRate / 1000.0;
        if (!std::isfinite(samples) || samples < 0.0) {
            samples = 0.0;
        }
        samples = std::min(samples, 1.0e9);
        const auto wanted = static_cast<std::int32_t>(std::ceil(samples)) + 8;
        length = std::max<std::int32_t>(16, wanted);
        buffer.assign(static_cast<std::size_t>(length), 0.0f);
        writePos = 0;
        fill = length;
    }

    // Empties the line: reads give silence until new samples arrive. The buffer is kept.
    void clear() noexcept {
        writePos = 0;
        fill = 0;
    }

    // Appends one sample (a non-finite one as 0). Does nothing before prepare.
    void push(float x) noexcept {
        if (length == 0) {
            return;
        }
        buffer[static_cast<std::size_t>(writePos)] = std::isfinite(x) ? x : 0.0f;
        if (fill < length) {
            ++fill;
        }
        if (++writePos == length) {
            writePos = 0;
        }
    }

    // A delay in ms converted to samples and clamped to the line's length less 4 samples;
    // negative where a read gives 0 (a non-finite delay or an unprepared line).
    [[gnu::always_inline]] double delaySamples(float delayMs) const noexcept {
        if (length == 0 || !std::isfinite(delayMs)) {
            return -1.0;
        }
        const double samples = wholeSamplesPerMs ? static_cast<double>(delayMs) * samplesPerMs
                                                 : static_cast<double>(delayMs) * sampleRate / 1000.0;
        return std::clamp(samples, 0.0, static_cast<double>(length - 4));
    }

    // The sample delayMs back from the newest one; mode 0 reads cubic, 1 linear, values between
    // blend the two.
    [[gnu::always_inline]] float read(float delayMs, float mode) const noexcept {
        return readAt(delaySamples(delayMs), mode);
    }

    [[gnu::always_inline]] float readAt(double samples, float mode) const noexcept {
        Taps k;
        if (!locate(samples, k)) {
            return 0.0f;
        }
        return blend(k, mode);
    }

    // The fixed tap of a delay in samples (from delaySamples). Where the rate is a whole number
    // of samples per ms the position and fraction are exactly those a read computes, so a tap
    // reads bit for bit as readAt does.
    static Tap tap(double samples) noexcept {
        Tap k;
        k.samples = samples;
        if (!(samples >= 0.0)) {
            return k;
        }
        const double whole = std::ceil(samples);
        k.back = static_cast<std::int32_t>(whole);
        k.t = static_cast<float>(whole - samples);
        return k;
    }

    // The read of a fixed tap, with the read mode as in readAt. Reads that reach before the
    // written history or ahead of the newest sample take the general read.
    [[gnu::always_inline]] float readTap(const Tap& tap, float mode) const noexcept {
        if (tap.back < 2 || tap.back + 1 >= fill) [[unlikely]] {
            return readAt(tap.samples, mode);
        }
        const std::int32_t n = length;
        std::int32_t i = writePos - 1 - tap.back;
        if (i < 0) {
            i += n;
        }
        const float* x = buffer.data();
        Taps k;
        k.t = tap.t;
        if (i >= 1 && i + 2 < n) [[likely]] {
            k.p0 = x[i - 1];
            k.p1 = x[i];
            k.p2 = x[i + 1];
            k.p3 = x[i + 2];
        } else {
            const std::int32_t i0 = i == 0 ? n - 1 : i - 1;
            const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
            const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
            k.p0 = x[i0];
            k.p1 = x[i];
            k.p2 = x[i1];
            k.p3 = x[i2];
        }
        return blend(k, mode);
    }

    // Number of samples the line holds (0 before prepare).
    std::int32_t size() const noexcept { return length; }

private:
    struct Taps {
        float p0, p1, p2, p3, t;
    };

    [[gnu::always_inline]] bool locate(double d, Taps& k) const noexcept {
        if (!(d >= 0.0)) {
            return false;
        }
        const std::int32_t n = length;
        double p = static_cast<double>(writePos - 1) - d;
        if (p < 0.0) {
            p += n;
        }
        std::int32_t i = static_cast<std::int32_t>(p);
        k.t = static_cast<float>(p - i);
        if (i >= n) {
            i -= n;
        }
        std::int32_t back = writePos - 1 - i;
        if (back < 0) {
            back += n;
        }
        const std::int32_t i0 = i == 0 ? n - 1 : i - 1;
        const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
        const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
        if (back >= 2 && back + 1 < fill) [[likely]] {
            const float* x = buffer.data();
            k.p0 = x[i0];
            k.p1 = x[i];
            k.p2 = x[i1];
            k.p3 = x[i2];
            return true;
        }
        locateAtEdge(i, back, k);
        return true;
    }

    // Near the newest sample or near the start of the written history: a sample older than the
    // history reads as silence; a slot ahead of the newest sample continues the straight line
    // through the two newest samples.
    [[gnu::noinline]] void locateAtEdge(std::int32_t i, std::int32_t back, Taps& k) const noexcept {
        const std::int32_t n = length;
        const std::int32_t i0 = i == 0 ? n - 1 : i - 1;
        const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
        const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
        const float* x = buffer.data();
        const std::int32_t newestIndex = writePos == 0 ? n - 1 : writePos - 1;
        const std::int32_t previousIndex = newestIndex == 0 ? n - 1 : newestIndex - 1;
        const float newest = fill > 0 ? x[newestIndex] : 0.0f;
        const float previous = fill > 1 ? x[previousIndex] : 0.0f;
        const auto at = [&](std::int32_t index, std::int32_t age) noexcept {
            if (age < 0) {
                return newest + static_cast<float>(-age) * (newest - previous);
            }
            return age < fill ? x[index] : 0.0f;
        };
        k.p0 = at(i0, back + 1);
        k.p1 = at(i, back);
        k.p2 = at(i1, back - 1);
        k.p3 = at(i2, back - 2);
    }

    [[gnu::always_inline]] static float blend(const Taps& k, float mode) noexcept {
        if (!std::isfinite(mode) || mode < 0.0001f) {
            return catmullRom(k);
        }
        if (mode > 0.9999f) {
            return linear(k);
        }
        const float cubic = catmullRom(k);
        return cubic + (linear(k) - cubic) * mode;
    }

    static float linear(const Taps& k) noexcept { return k.p1 + (k.p2 - k.p1) * k.t; }

    static float catmullRom(const Taps& k) noexcept {
        const float c3 = 1.5f * k.p1 - 0.5f * k.p0 - 1.5f * k.p2 + 0.5f * k.p3;
        const float c2 = k.p0 - 2.5f * k.p1 + 2.0f * k.p2 - 0.5f * k.p3;
        const float c1 = 0.5f * (k.p2 - k.p0);
        return ((c3 * k.t + c2) * k.t + c1) * k.t + k.p1;
    }

    double sampleRate = 48000.0;
    double samplesPerMs = 48.0;
    bool wholeSamplesPerMs = true;
    std::vector<float> buffer;
    std::int32_t writePos = 0;
    std::int32_t fill = 0;
    std::int32_t length = 0;
};

}  // namespace morvaskelde::vudozizudiru
