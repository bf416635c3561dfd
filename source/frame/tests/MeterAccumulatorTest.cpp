// Level meters and the "GUI sequence" counter of the telemetry.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/MeterAccumulator.h"
#include "frame/TelemetryParameter.h"
#include "frame/registry/ParameterRegistry.h"

using namespace morvaskelde::vudozizudiru;

namespace {

// These non-finite values are fed both as amplitudes and as samples; every such input is expected
// to read as 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The mapping is meter = (dB + 90) / 96, clamped to [0, 1]. Amplitude 1 is 0 dB, giving 90/96 =
// 0.9375. Amplitude 2 is about +6.02 dB and clamps to 1. Amplitude 3.2e-5 is about -89.9 dB and
// stays just above 0. Amplitude 3.1e-5 is about -90.17 dB and clamps to 0.
TEST(MeterValues, LevelsMapOntoZeroToOneFromMinus90ToPlus6Decibels) {
    struct Case {
        double amplitude;
        double meter;
    };
    const Case cases[] = {{1.0, 0.9375},
                          {2.0, 1.0},
                          {0.0, 0.0},
                          {1e-9, 0.0},
                          {-1.0, 0.0},
                          {kNaN, 0.0},
                          {kInf, 0.0},
                          {0.5, (20.0 * std::log10(0.5) + 90.0) / 96.0},
                          {3.2e-5, (20.0 * std::log10(3.2e-5) + 90.0) / 96.0},
                          {3.1e-5, 0.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(amplitudeToMeterValue(c.amplitude), c.meter, 1e-12) << "amplitude " << c.amplitude;
    // dbToMeterValue clamps at both ends: NaN and -200 dB give 0, and +12 dB gives 1.
    EXPECT_EQ(dbToMeterValue(kNaN), 0.0);
    EXPECT_EQ(dbToMeterValue(-200.0), 0.0);
    EXPECT_EQ(dbToMeterValue(12.0), 1.0);
    // A meter value reads back as the level it stands for.
    for (const double db : {-90.0, -42.0, -6.0, 0.0, 6.0})
        EXPECT_NEAR(meterValueToDb(dbToMeterValue(db)), db, 1e-12) << db << " dB";
}

// 4800 samples at 48 kHz cover ten whole periods of a 100 Hz sine. The mean square is then 0.5, so
// the RMS is sqrt(0.5), about 0.707. Output right gets half the sine, so its RMS is half of that.
TEST(MeterAccumulator, RmsOfEachChannelSinceTheLastClear) {
    MeterAccumulator meters;
    EXPECT_EQ(meters.rmsValue(kMeterInputLeft), 0.0) << "nothing added";
    constexpr int kN = 4800;
    for (int i = 0; i < kN; ++i) {
        const float sine = static_cast<float>(std::sin(2.0 * M_PI * 100.0 * i / 48000.0));
        meters.add(sine, 0.0f, static_cast<float>(kNaN), 0.5f * sine);
    }
    EXPECT_NEAR(meters.rmsValue(kMeterInputLeft), amplitudeToMeterValue(std::sqrt(0.5)), 1e-6);
    EXPECT_EQ(meters.rmsValue(kMeterInputRight), 0.0);
    EXPECT_EQ(meters.rmsValue(kMeterOutputLeft), 0.0) << "non-finite samples count as silence";
    EXPECT_NEAR(meters.rmsValue(kMeterOutputRight), amplitudeToMeterValue(0.5 * std::sqrt(0.5)), 1e-6);
    meters.clear();
    EXPECT_EQ(meters.rmsValue(kMeterInputLeft), 0.0);
    // After a clear the level is that of the new samples alone.
    for (int i = 0; i < 10; ++i)
        meters.add(0.25f, 0.0f, 0.0f, 0.0f);
    // Ten samples of 0.25 have an RMS of exactly 0.25.
    EXPECT_NEAR(meters.rmsValue(kMeterInputLeft), amplitudeToMeterValue(0.25), 1e-12);
}

TEST(MeterAccumulator, PeakOfEachChannelSinceTheLastClear) {
    MeterAccumulator meters;
    EXPECT_EQ(meters.peakValue(kMeterInputLeft), 0.0) << "nothing added";
    // The peak keeps the largest magnitude per channel. Input left sees 0.5 and then -0.75, so
    // 0.75 wins.
    meters.add(0.5f, -0.25f, static_cast<float>(kInf), 0.125f);
    meters.add(-0.75f, 0.125f, static_cast<float>(kNaN), 0.0f);
    EXPECT_EQ(meters.peakValue(kMeterInputLeft), amplitudeToMeterValue(0.75)) << "negative samples count by size";
    EXPECT_EQ(meters.peakValue(kMeterInputRight), amplitudeToMeterValue(0.25));
    EXPECT_EQ(meters.peakValue(kMeterOutputLeft), 0.0) << "non-finite samples count as silence";
    EXPECT_EQ(meters.peakValue(kMeterOutputRight), amplitudeToMeterValue(0.125));
    meters.clear();
    meters.add(0.25f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(meters.peakValue(kMeterInputLeft), amplitudeToMeterValue(0.25)) << "the louder past is gone";
}

// The counter returns n / 2^20. The first call gives 1/1048576. The 1048575th call gives
// 1048575/1048576. The next call wraps to 0, and counting restarts at 1/1048576.
TEST(MeterAccumulator, SequenceCounterWrapsAfterTwentyBits) {
    MeterAccumulator meters;
    EXPECT_EQ(meters.nextSequence(), 1.0 / 1048576.0);
    double last = 0.0;
    // The loop makes calls 2 through 1048575, so last ends up holding the 1048575th value.
    for (int i = 2; i < 1048576; ++i)
        last = meters.nextSequence();
    EXPECT_EQ(last, 1048575.0 / 1048576.0);
    EXPECT_EQ(meters.nextSequence(), 0.0);
    EXPECT_EQ(meters.nextSequence(), 1.0 / 1048576.0);
}

// The expected order starts with ids 901 to 923, skipping 909, which makes 22 entries. Then for
// each of four banks come 64 band ids followed by the bank's frame id 3300 + bank. That gives 22 +
// 4 × 65 = 282 parameters. Every registered id at or above 3000 must be a spectrum parameter.
TEST(TelemetryParameters, IdsTitlesAndRangesInRegistrationOrder) {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < kTelemetryParameterCount; ++i) {
        const TelemetryParameter t = telemetryParameterAt(i);
        ids.push_back(t.id);
        EXPECT_TRUE(isTelemetryParameter(t.id)) << t.id;
        EXPECT_EQ(isSpectrumParameter(t.id), t.id >= 3000) << t.id;
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t id = 901; id <= 923; ++id) {
        if (id != 909)
            expected.push_back(id);
    }
    for (int bank = 0; bank < 4; ++bank) {
        for (int band = 0; band < 64; ++band)
            expected.push_back(spectrumParameterId(bank, band));
        expected.push_back(3300 + static_cast<std::uint32_t>(bank));
    }
    EXPECT_EQ(ids, expected);

    struct Spot {
        std::size_t index;
        const char* title;
        const char* units;
        double min, max, defaultPlain;
    };
    // Each bank spans 65 entries from index 22. 22 + 64 is bank 0's frame entry. 22 + 65 + 63 is
    // bank 1's band 63, and 22 + 130 + 5 is bank 2's band 05. 281 = 22 + 195 + 64 is the last
    // entry, bank 3's frame.
    const Spot spots[] = {
        {0, "Input L", "dB", -90.0, 6.0, -90.0},
        {6, "Reverb tempo", "", 0.0, 1.0, 0.12},
        {12, "Tuner pitch command", "", 0.0, 1.0, 0.5},
        {14, "GUI sequence", "", 0.0, 1.0, 0.0},
        {21, "Tuner has target", "", 0.0, 1.0, 0.0},
        {22, "EQ FFT IN MID 00", "", 0.0, 1.0, 0.0},
        {22 + 64, "EQ FFT IN MID frame", "", 0.0, 1.0, 0.0},
        {22 + 65 + 63, "EQ FFT IN SIDE 63", "", 0.0, 1.0, 0.0},
        {22 + 130 + 5, "EQ FFT OUT MID 05", "", 0.0, 1.0, 0.0},
        {281, "EQ FFT OUT SIDE frame", "", 0.0, 1.0, 0.0},
    };
    for (const Spot& s : spots) {
        const TelemetryParameter t = telemetryParameterAt(s.index);
        EXPECT_STREQ(t.title.data(), s.title);
        EXPECT_STREQ(t.units, s.units);
        EXPECT_EQ(t.minPlain, s.min);
        EXPECT_EQ(t.maxPlain, s.max);
        EXPECT_EQ(t.defaultPlain, s.defaultPlain);
    }
    // These ids are at or above 3000 but are not registered, so they are not spectrum parameters.
    // 3304 lies just past the four frame ids 3300 to 3303.
    EXPECT_FALSE(isSpectrumParameter(3256));
    EXPECT_FALSE(isSpectrumParameter(3299));
    EXPECT_FALSE(isSpectrumParameter(3304));
}

}  // namespace
