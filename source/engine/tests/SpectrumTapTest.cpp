// The spectrum tap: a tone shows in its band with its level on each of the four banks, the
// banks stay apart, the lowest bands are filled from the bins around their centre, and
// nothing is shown before the rings are full.

#include "engine/SpectrumTap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "SignalProbe.h"

namespace morvaskelde::vudozizudiru {
namespace {

using Bands = std::array<float, SpectrumTap::kBands>;

std::size_t bandOfHz(double hz) {
    return static_cast<std::size_t>(std::floor(std::log(hz / 20.0) * 64.0 / std::log(1000.0)));
}

struct Tone {
    double hz;
    double dbfs;
};

// Writes `count` samples of one tone per bank (banks 0 and 1 through the input taps, 2 and 3
// through the output taps, as the effect chain does).
void feed(SpectrumTap& tap, double rate, const std::array<Tone, 4>& tones, std::uint64_t count,
          std::uint64_t start = 0) {
    std::array<double, 4> amplitude{};
    for (std::size_t b = 0; b < 4; ++b) {
        amplitude[b] = std::pow(10.0, tones[b].dbfs / 20.0);
    }
    for (std::uint64_t n = start; n < start + count; ++n) {
        const auto s = [&](std::size_t b) {
            return static_cast<float>(amplitude[b] * probe::sineAt(tones[b].hz, rate, n));
        };
        tap.pushInput(s(0), s(1));
        tap.pushOutput(s(2), s(3));
    }
}

std::size_t loudest(const Bands& bands) {
    return static_cast<std::size_t>(std::max_element(bands.begin(), bands.end()) - bands.begin());
}

TEST(SpectrumTap, EachBankShowsItsToneInItsBandWithItsLevel) {
    const double rate = 48000.0;
    const double bin = rate / 4096.0;
    // Tones centred on bins read their level exactly: 1 + dB / 90.
    const std::array<Tone, 4> tones{{{85 * bin, 0.0}, {341 * bin, -12.0}, {21 * bin, -30.0}, {1024 * bin, -6.0}}};
    auto tap = std::make_unique<SpectrumTap>();
    tap->prepare(rate);
    feed(*tap, rate, tones, 10000);
    for (std::uint64_t bank = 0; bank < 4; ++bank) {
        Bands bands{};
        tap->computeBands(bands, bank);
        const std::size_t band = bandOfHz(tones[bank].hz);
        EXPECT_EQ(loudest(bands), band) << "bank " << bank;
        EXPECT_NEAR(bands[band], 1.0 + tones[bank].dbfs / 90.0, 0.002) << "bank " << bank;
        // Away from the tone the bank shows (nearly) nothing: the other banks' tones do not leak.
        for (std::size_t b = 0; b < SpectrumTap::kBands; ++b) {
            if (b + 3 < band || b > band + 3) {
                EXPECT_LT(bands[b], bands[band] - 0.3f) << "bank " << bank << ", band " << b;
            }
        }
    }
}

TEST(SpectrumTap, OneKilohertzAtFullScaleFillsBand36) {
    const double rate = 48000.0;
    auto tap = std::make_unique<SpectrumTap>();
    tap->prepare(rate);
    feed(*tap, rate, {{{1000.0, 0.0}, {1000.0, 0.0}, {1000.0, 0.0}, {1000.0, 0.0}}}, 4096);
    Bands bands{};
    tap->computeBands(bands, 2);
    EXPECT_EQ(loudest(bands), 36u);
    EXPECT_GT(bands[36], 0.99f);  // off a bin centre the Hann window loses a fraction of a dB
    EXPECT_LT(bands[30], 0.3f);
    EXPECT_LT(bands[42], 0.3f);
}

// At 48 kHz a bin is 11.7 Hz wide, wider than the lowest bands: a tone on bin 2 (23.4 Hz)
// lights the bands around it, which take the two bins around their centre.
TEST(SpectrumTap, LowestBandsTakeTheBinsAroundTheirCentre) {
    const double rate = 48000.0;
    const double hz = 2.0 * rate / 4096.0;
    auto tap = std::make_unique<SpectrumTap>();
    tap->prepare(rate);
    feed(*tap, rate, {{{hz, 0.0}, {hz, 0.0}, {hz, 0.0}, {hz, 0.0}}}, 4096);
    Bands bands{};
    tap->computeBands(bands, 0);
    for (std::size_t b = 0; b <= 4; ++b) {
        EXPECT_NEAR(bands[b], 1.0f, 0.002f) << b;  // centres 21.1 .. 32.6 Hz: bins 1..3 around them
    }
    EXPECT_LT(bands[10], 0.6f);
}

// At 16 kHz nothing exists above 8 kHz: the bands centred there stay 0 even for noise.
TEST(SpectrumTap, BandsAboveNyquistStayEmpty) {
    const double rate = 16000.0;
    auto tap = std::make_unique<SpectrumTap>();
    tap->prepare(rate);
    std::uint32_t seed = 12345;
    for (int n = 0; n < 8192; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>(seed) / 4294967296.0f - 0.5f;
        tap->pushInput(x, x);
        tap->pushOutput(x, x);
    }
    Bands bands{};
    tap->computeBands(bands, 1);
    for (std::size_t b = 0; b < SpectrumTap::kBands; ++b) {
        const double centre = 20.0 * std::pow(1000.0, (static_cast<double>(b) + 0.5) / 64.0);
        if (centre >= rate / 2.0) {
            EXPECT_EQ(bands[b], 0.0f) << b;
        } else if (centre > 30.0) {
            EXPECT_GT(bands[b], 0.3f) << b;
        }
    }
}

TEST(SpectrumTap, NothingBeforeTheRingsAreFullAndNoFifthBank) {
    const double rate = 48000.0;
    auto tap = std::make_unique<SpectrumTap>();
    tap->prepare(rate);
    const std::array<Tone, 4> tones{{{1000.0, 0.0}, {2000.0, 0.0}, {3000.0, 0.0}, {4000.0, 0.0}}};
    feed(*tap, rate, tones, 4095);
    Bands bands{};
    for (std::uint64_t bank = 0; bank < 4; ++bank) {
        bands.fill(0.5f);
        tap->computeBands(bands, bank);
        EXPECT_TRUE(std::all_of(bands.begin(), bands.end(), [](float v) { return v == 0.0f; })) << bank;
    }
    feed(*tap, rate, tones, 1, 4095);
    tap->computeBands(bands, 3);
    EXPECT_GT(*std::max_element(bands.begin(), bands.end()), 0.9f);
    bands.fill(0.5f);
    tap->computeBands(bands, 4);
    EXPECT_TRUE(std::all_of(bands.begin(), bands.end(), [](float v) { return v == 0.0f; }));

    // A reset starts the count again.
    tap->reset();
    feed(*tap, rate, tones, 100);
    tap->computeBands(bands, 0);
    EXPECT_TRUE(std::all_of(bands.begin(), bands.end(), [](float v) { return v == 0.0f; }));
}

TEST(SpectrumTap, NonFiniteAndHugeSamplesGiveValuesInRange) {
    auto tap = std::make_unique<SpectrumTap>();
    tap->prepare(std::numeric_limits<double>::quiet_NaN());  // falls back to 48 kHz
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f,
                            1e30f, 0.3f};
    for (int n = 0; n < 5000; ++n) {
        const float x = values[n % 5];
        tap->pushInput(x, -x);
        tap->pushOutput(x, -x);
    }
    for (std::uint64_t bank = 0; bank < 4; ++bank) {
        Bands bands{};
        tap->computeBands(bands, bank);
        for (float v : bands) {
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
