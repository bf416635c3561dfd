#include "engine/SpectrumTap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 20000.0;
constexpr std::uint32_t kLog2Size = 12;
static_assert((1u << kLog2Size) == SpectrumTap::kSize);

// Band of a frequency: 64 equal steps of 1000^(1/64) from 20 Hz.
std::size_t bandOf(double hz) noexcept {
    const double b = std::floor(std::max(std::log(hz / kLowestHz) * 64.0 / std::log(1000.0), 0.0));
    return std::min<std::size_t>(static_cast<std::size_t>(b), SpectrumTap::kBands - 1);
}

std::uint32_t reverseBits(std::uint32_t i) noexcept {
    std::uint32_t r = 0;
    for (std::uint32_t b = 0; b < kLog2Size; ++b) {
        r = (r << 1) | ((i >> b) & 1u);
    }
    return r;
}

}  // namespace

void SpectrumTap::prepare(double rate) noexcept {
    sampleRate = std::isfinite(rate) && rate >= 16000.0 ? rate : 48000.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < kSize; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(kSize - 1));
        window[i] = static_cast<float>(w);
        sum += w;
    }
    windowSum = static_cast<float>(sum);
    for (std::size_t k = 0; k < kSize / 2; ++k) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(kSize);
        twiddles[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    const double binHz = sampleRate / static_cast<double>(kSize);
    binBand.fill(kNoBand);
    for (std::size_t k = 1; k < kSize / 2; ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz >= kLowestHz && hz <= kHighestHz) {
            binBand[k] = static_cast<std::uint8_t>(bandOf(hz));
        }
    }
    reset();
}

void SpectrumTap::reset() noexcept {
    for (auto& ring : rings) {
        ring.fill(0.0f);
    }
    position = 0;
    count = 0;
}

void SpectrumTap::transform() noexcept {
    // In-place radix-2 decimation in time: bit-reversed order, then butterflies of span
    // 2, 4, ..., 4096.
    for (std::uint32_t i = 0; i < kSize; ++i) {
        const std::uint32_t j = reverseBits(i);
        if (j > i) {
            std::swap(work[i], work[j]);
        }
    }
    for (std::size_t span = 2; span <= kSize; span *= 2) {
        const std::size_t half = span / 2;
        const std::size_t stride = kSize / span;
        for (std::size_t start = 0; start < kSize; start += span) {
            for (std::size_t k = 0; k < half; ++k) {
                const Complex w = twiddles[k * stride];
                Complex& a = work[start + k];
                Complex& b = work[start + k + half];
                const float re = b.re * w.re - b.im * w.im;
                const float im = b.re * w.im + b.im * w.re;
                b.re = a.re - re;
                b.im = a.im - im;
                a.re += re;
                a.im += im;
            }
        }
    }
}

float SpectrumTap::levelOf(std::size_t bin, float scale) const noexcept {
    const float magnitude = std::sqrt(work[bin].re * work[bin].re + work[bin].im * work[bin].im);
    const float db = 20.0f * std::log10(std::max(magnitude * scale, 1e-8f));
    return std::clamp(1.0f + db / 90.0f, 0.0f, 1.0f);
}

void SpectrumTap::computeBands(std::span<float, kBands> out, std::uint64_t bank) noexcept {
    std::fill(out.begin(), out.end(), 0.0f);
    if (bank >= kBanks || count < kSize) {
        return;
    }
    const auto& ring = rings[bank];
    for (std::size_t i = 0; i < kSize; ++i) {
        work[i] = {ring[(position + i) % kSize] * window[i], 0.0f};
    }
    transform();

    const float scale = 2.0f / std::max(windowSum, 1.0f);
    for (std::size_t k = 1; k < kSize / 2; ++k) {
        const std::size_t b = binBand[k];
        if (b != kNoBand) {
            out[b] = std::max(out[b], levelOf(k, scale));
        }
    }

    // Bands narrower than a bin (the lowest ones) may hold no bin: they show the louder of
    // the two bins around their centre.
    for (std::size_t b = 0; b < kBands; ++b) {
        if (out[b] != 0.0f) {
            continue;
        }
        const double centre =
            kLowestHz * std::pow(1000.0, (static_cast<double>(b) + 0.5) / static_cast<double>(kBands));
        const double p = centre * static_cast<double>(kSize) / sampleRate;
        if (centre >= sampleRate / 2.0 || p < 1.0) {
            continue;
        }
        const std::size_t j = std::min<std::size_t>(static_cast<std::size_t>(p), kSize / 2 - 2);
        out[b] = std::max(levelOf(j, scale), levelOf(j + 1, scale));
    }
}

}  // namespace morvaskelde::vudozizudiru
