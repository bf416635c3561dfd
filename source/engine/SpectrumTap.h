#pragma once

// The analyser behind the live spectra. Four rings keep the newest 4096 samples of four
// signals (0 input mid, 1 input side, 2 output mid, 3 output side); on request one ring is
// windowed, transformed by a 4096-point FFT and reduced to 64 bands of equal width on a log
// scale from 20 Hz to 20 kHz, each showing its loudest bin as a value in 0..1
// (1 + dB / 90: 0 dB full-scale sine reads 1, -90 dB and below reads 0).
// The rings and buffers are fixed-size; only the transform's plan is made (allocated) by prepare.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <complex>
#include <span>

#include "engine/DspMath.h"
#include "pitch/Fft.h"

namespace morvaskelde::vudozizudiru {

class SpectrumTap {
public:
    static constexpr std::size_t kSize = 4096;
    static constexpr std::size_t kBanks = 4;
    static constexpr std::size_t kBands = 64;

    // Ready at 48 kHz until prepared.
    SpectrumTap() { prepare(48000.0); }

    // Sets the rate (48000 when not finite or below 16000), builds the window and, once, the
    // real-input transform's plan, then reset(). Running out of memory propagates as
    // std::bad_alloc.
    void prepare(double sampleRate);
    // All rings to silence; requests give zeros until 4096 new samples have been written.
    void reset() noexcept;

    // Banks 0 and 1 (values clamped to +-8, non-finite as 0). The engine may push several
    // inputs before their outputs when it works over a run of samples, so each input is written
    // to the slot that its own output will take.
    void pushInput(float mid, float side) noexcept {
        const std::size_t at = (position + inputLead) % kSize;
        rings[0][at] = limitSample(mid);
        rings[1][at] = limitSample(side);
        if (inputLead + 1 < kSize)
            ++inputLead;
    }
    // Banks 2 and 3 at the current position, then the position advances.
    void pushOutput(float mid, float side) noexcept {
        rings[2][position] = limitSample(mid);
        rings[3][position] = limitSample(side);
        position = (position + 1) % kSize;
        count = count < kSize ? count + 1 : kSize;
        if (inputLead > 0)
            --inputLead;
    }

    // The 64 band values of one bank from its newest 4096 samples. All zeros for a bank of 4
    // or more and while fewer than 4096 samples were written since the last reset.
    void computeBands(std::span<float, kBands> out, std::uint64_t bank) noexcept;

private:
    float levelOf(std::size_t bin, float scale) const noexcept;
    static float levelOfPower(float power, float scale) noexcept;

    float windowSum = 0.0f;
    std::array<std::array<float, kSize>, kBanks> rings{};
    std::array<float, kSize> window{};
    FftTables fftTables;
    alignas(64) std::array<float, kSize> frame{};
    alignas(64) std::array<std::complex<float>, kSize / 2 + 1> work{};
    // Band of each bin from the rate (kNoBand outside 20 Hz .. 20 kHz), built by prepare.
    static constexpr std::uint8_t kNoBand = 0xFF;
    std::array<std::uint8_t, kSize / 2> binBand{};
    // For each band, the lower of the two bins around its centre, which a band that holds no
    // bin shows; 0 where the centre lies below the first bin or at or above half the rate.
    std::array<std::uint16_t, kBands> centreBin{};
    std::uint64_t position = 0;
    std::uint64_t count = 0;
    std::uint64_t inputLead = 0;  // how many inputs were pushed before their outputs
};

}  // namespace morvaskelde::vudozizudiru
