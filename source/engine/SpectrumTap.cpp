/*
 * Builds the analyser's rate-dependent tables and turns one ring into 64 band levels. prepare
 * makes a Hann window, the transform plan, a bin-to-band map and one centre bin per band, then
 * resets. computeBands windows the ring from its oldest sample, transforms it and keeps each
 * band's loudest bin power; low bands that hold no bin take the bins around their centre.
 */
#include "engine/SpectrumTap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 20000.0;

// Band of a frequency: 64 equal steps of 1000^(1/64) from 20 Hz.
std::size_t bandOf(double hz) noexcept {
    // At 20 Hz the logarithm is 0, so band 0. At 20 kHz the value is exactly 64, which the min
    // clamps to band 63. Below 20 Hz the max keeps band 0.
    const double b = std::floor(std::max(std::log(hz / kLowestHz) * 64.0 / std::log(1000.0), 0.0));
    return std::min<std::size_t>(static_cast<std::size_t>(b), SpectrumTap::kBands - 1);
}

}  // namespace

void SpectrumTap::prepare(double rate) {
    const double sampleRate = std::isfinite(rate) && rate >= kLowestSampleRate ? rate : kFallbackSampleRate;
    double sum = 0.0;
    for (std::size_t i = 0; i < kSize; ++i) {
        // Hann window, zero at both ends; its sum normalises the magnitudes in computeBands.
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kSize - 1));
        window[i] = static_cast<float>(w);
        sum += w;
    }
    windowSum = static_cast<float>(sum);
    if (!fftTables.prepared()) {
        fftTables.prepare(kSize, FftTables::InverseScale::None, FftTables::Forms::Real);
    }
    // At 48 kHz a bin spans 48000 / 4096 ≈ 11.7 Hz, so bin 1 stays kNoBand and bin 2 (23.4 Hz)
    // maps to band 1.
    const double binHz = sampleRate / static_cast<double>(kSize);
    binBand.fill(kNoBand);
    for (std::size_t k = 1; k < kSize / 2; ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz >= kLowestHz && hz <= kHighestHz) {
            binBand[k] = static_cast<std::uint8_t>(bandOf(hz));
        }
    }
    for (std::size_t b = 0; b < kBands; ++b) {
        const double centre =
            kLowestHz * std::pow(1000.0, (static_cast<double>(b) + 0.5) / static_cast<double>(kBands));
        // At 48 kHz band 0's centre of about 21.1 Hz gives p ≈ 1.8, so j = 1. The cap keeps j + 1
        // inside the transformed bins.
        const double p = centre * static_cast<double>(kSize) / sampleRate;
        const bool inRange = centre < sampleRate / 2.0 && p >= 1.0;
        const std::size_t j = inRange ? std::min<std::size_t>(static_cast<std::size_t>(p), kSize / 2 - 2) : 0;
        centreBin[b] = static_cast<std::uint16_t>(j);
    }
    reset();
}

void SpectrumTap::reset() noexcept {
    for (auto& ring : rings) {
        ring.fill(0.0f);
    }
    position = 0;
    count = 0;
    inputLead = 0;
}

float SpectrumTap::levelOf(std::size_t bin, float scale) const noexcept {
    return levelOfPower(work[bin].real() * work[bin].real() + work[bin].imag() * work[bin].imag(), scale);
}

float SpectrumTap::levelOfPower(float power, float scale) noexcept {
    const float magnitude = std::sqrt(power);
    // The 1e-8 floor keeps the logarithm finite on silence; -45 dB reads 0.5.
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
        // position is the next slot to write, which holds the oldest sample of a full ring, so the
        // frame runs from oldest to newest.
        frame[i] = ring[(position + i) % kSize] * window[i];
    }
    forwardReal(fftTables, frame.data(), work.data());

    // Each band shows its loudest bin. The level rises with the power, so the loudest power
    // of the band is found first and converted once (not one logarithm per bin).
    const float scale = 2.0f / std::max(windowSum, 1.0f);
    std::array<float, kBands> loudest;
    loudest.fill(-1.0f);  // no bin yet
    for (std::size_t k = 1; k < kSize / 2; ++k) {
        const std::size_t b = binBand[k];
        if (b != kNoBand) {
            const float power = work[k].real() * work[k].real() + work[k].imag() * work[k].imag();
            loudest[b] = std::max(loudest[b], power);
        }
    }
    for (std::size_t b = 0; b < kBands; ++b) {
        if (loudest[b] >= 0.0f) {
            out[b] = std::max(out[b], levelOfPower(loudest[b], scale));
        }
    }

    // Bands narrower than a bin (the lowest ones) may hold no bin: they show the louder of
    // the two bins around their centre.
    for (std::size_t b = 0; b < kBands; ++b) {
        const std::size_t j = centreBin[b];
        // A band whose loudest bin read -90 dB or lower also shows 0 here, so it takes the centre
        // bins too.
        if (out[b] == 0.0f && j != 0) {
            out[b] = std::max(levelOf(j, scale), levelOf(j + 1, scale));
        }
    }
}

}  // namespace morvaskelde::vudozizudiru
