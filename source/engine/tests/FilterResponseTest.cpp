// Biquad designs, the peaking cascade and the equaliser section measured from their impulse
// responses and compared with the analog prototypes they are built from, evaluated at the
// pre-warped frequency tan(w/2) / tan(w0/2) (the bilinear transform).

#include "engine/Biquad.h"
#include "engine/EqSection.h"
#include "engine/PeakingEq.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <numbers>
#include <vector>

#include "SignalProbe.h"

namespace morvaskelde::vudozizudiru {
namespace {

// Selects which analog prototype analogDb evaluates; failure messages print it cast to int, so
// HighPass shows as 0, LowPass as 1 and Peaking as 2.
enum class Design { HighPass, LowPass, Peaking };

// 1/sqrt(2): at the corner frequency (omega = 1) the low-pass prototype below gives |H| = q, so
// this Q puts each cut exactly 3.0103 dB down there.
constexpr double kButterworthQ = 0.70710678118654752;

// |H| in dB of the analog prototype of a design, at the digital frequency hz.
double analogDb(Design design, double sampleRate, double f0, double q, double gainDb, double hz) {
    // Applies to the prototype the corner limits the tests expect of the designs, so the 25 kHz
    // low-pass at 44.1 kHz is compared at 0.48 x 44100 = 21168 Hz; the lower limit of 10 Hz also
    // keeps the tangent in the denominator above zero.
    f0 = std::clamp(f0, 10.0, 0.48 * sampleRate);
    // Bilinear pre-warping: omega is 0 at DC, exactly 1 at f0 and grows without bound toward half
    // the rate; at 48 kHz with f0 = 1000 Hz and hz = 2000 Hz it is tan(0.1309) / tan(0.0654) =
    // 2.009.
    const double omega = std::tan(std::numbers::pi * hz / sampleRate) / std::tan(std::numbers::pi * f0 / sampleRate);
    // Real part of the second-order denominator s^2 + s/q + 1 at s = j omega; its imaginary part,
    // omega/q, enters through hypot.
    const double re = 1.0 - omega * omega;
    switch (design) {
        case Design::LowPass:
            // Low-pass magnitude 1 / |1 - omega^2 + j omega/q|: 0 dB at DC and 20 log10(q) at the
            // corner.
            return probe::toDb(1.0 / std::hypot(re, omega / q));
        case Design::HighPass:
            // The s^2 numerator makes the high-pass fall toward minus infinity dB at DC and
            // approach 0 dB as omega grows; the 80 Hz Butterworth case is about -24.1 dB at 20 Hz
            // (omega = 0.25).
            return probe::toDb(omega * omega / std::hypot(re, omega / q));
        case Design::Peaking: {
            // The amplitude a = 10^(gain/40) goes into the zeros and, inverted, into the poles, so
            // at omega = 1 the ratio is (a/q) / (1/(a q)) = a^2, the full gain: 6 dB gives a =
            // 1.4125 and exactly 6 dB at the centre.
            const double a = std::pow(10.0, gainDb / 40.0);
            // At DC and for very large omega the real part dominates both hypots, so the peaking
            // prototype returns to 0 dB on both sides of its centre.
            return probe::toDb(std::hypot(re, omega * a / q) / std::hypot(re, omega / (a * q)));
        }
    }
    // Reached only for a value outside the three enumerators; it keeps every path returning a
    // number.
    return 0.0;
}

// Feeds one unit sample and then zeros through any type with float process(float) and returns
// 32768 outputs; the filter is not reset here, so callers reset a filter that has already run
// before measuring it.
template <typename Filter>
std::vector<float> impulseResponse(Filter& filter, std::size_t length = 1 << 15) {
    std::vector<float> ir(length);
    for (std::size_t n = 0; n < length; ++n) {
        ir[n] = filter.process(n == 0 ? 1.0f : 0.0f);
    }
    return ir;
}

// Coefficients are single precision: deep in a stop band the response may drift by a
// small fraction of its attenuation.
double toleranceDb(double expectedDb, double passBand = 0.02) {
    // Allowance grows with the depth of the expected level: 0.02 dB at 0 dB, 0.02 + 0.6 = 0.62 dB
    // at -60 dB.
    return passBand + 0.01 * std::abs(expectedDb);
}

// Shared probe frequencies; with the rates used here, all of them lie below half the rate.
const double kProbeHz[] = {20.0, 60.0, 150.0, 440.0, 1000.0, 2500.0, 6000.0, 12000.0, 19000.0};

// Each case designs a fresh biquad, measures its impulse response at the probe frequencies and
// compares the level with the prototype, across rates from 44.1 to 192 kHz, Qs from 0.25 to 4 and
// peaking gains of both signs.
TEST(Biquad, DesignsMatchTheirAnalogPrototypes) {
    struct Case {
        Design design;
        double rate, f0, q, gainDb;
    };
    const Case cases[] = {
        {Design::HighPass, 48000.0, 80.0, kButterworthQ, 0.0},   {Design::HighPass, 44100.0, 550.0, 2.0, 0.0},
        {Design::LowPass, 48000.0, 12500.0, kButterworthQ, 0.0}, {Design::LowPass, 96000.0, 2500.0, 0.5, 0.0},
        {Design::LowPass, 44100.0, 25000.0, kButterworthQ, 0.0},  // clamped to 0.48 x rate
        {Design::Peaking, 48000.0, 1000.0, 0.85, 6.0},           {Design::Peaking, 48000.0, 250.0, 4.0, -12.0},
        {Design::Peaking, 44100.0, 8000.0, 0.8, 18.0},           {Design::Peaking, 192000.0, 3200.0, 0.25, -24.0},
    };
    for (const Case& c : cases) {
        Biquad filter;
        switch (c.design) {
            case Design::HighPass:
                filter.designHighPass(c.rate, c.f0, c.q);
                break;
            case Design::LowPass:
                filter.designLowPass(c.rate, c.f0, c.q);
                break;
            case Design::Peaking:
                filter.designPeaking(c.rate, c.f0, c.q, c.gainDb);
                break;
        }
        const auto ir = impulseResponse(filter);
        for (double hz : kProbeHz) {
            // A sampled response has no meaning at or above half the rate, where the tangent in
            // analogDb also runs off to infinity.
            if (hz >= 0.5 * c.rate) {
                continue;
            }
            const double expected = analogDb(c.design, c.rate, c.f0, c.q, c.gainDb, hz);
            if (expected < -80.0) {
                continue;  // deep in the stop band only the shape matters
            }
            // The design and the prototype both receive the unclamped f0; the 25 kHz case passes
            // only if the design applies the same 0.48 x rate limit that analogDb applies.
            EXPECT_NEAR(probe::responseDb(ir, hz, c.rate), expected, toleranceDb(expected))
                << "design " << static_cast<int>(c.design) << " at " << c.f0 << " Hz, rate " << c.rate << ", probe "
                << hz << " Hz";
        }
    }
}

// Exact equality, not a tolerance: a high-pass at 0 Hz, a low-pass at 30 kHz (above half of 48
// kHz) and a 0 dB peaking filter must each return every input sample unchanged.
TEST(Biquad, OffPositionsAndZeroGainPassTheSignalExactly) {
    const auto input = probe::tone(997.0, 48000.0, 2000, 0.7);
    Biquad highPassOff;
    highPassOff.designHighPass(48000.0, 0.0, kButterworthQ);
    Biquad lowPassOff;
    lowPassOff.designLowPass(48000.0, 30000.0, kButterworthQ);
    Biquad flat;
    flat.designPeaking(48000.0, 1000.0, 0.85, 0.0);
    for (float x : input) {
        ASSERT_EQ(highPassOff.process(x), x);
        ASSERT_EQ(lowPassOff.process(x), x);
        ASSERT_EQ(flat.process(x), x);
    }
}

// Switching a running high-pass off clears its states: the very next sample is the input.
TEST(Biquad, SwitchingACutOffLeavesNoTail) {
    Biquad filter;
    filter.designHighPass(48000.0, 200.0, kButterworthQ);
    // A 100 Hz tone below the 200 Hz corner leaves non-zero states in the running filter before it
    // is switched off.
    for (float x : probe::tone(100.0, 48000.0, 1000)) {
        filter.process(x);
    }
    filter.designHighPass(48000.0, 0.0, kButterworthQ);
    EXPECT_EQ(filter.process(0.25f), 0.25f);
    // A second sample is checked as well, since it would reveal an older delayed term that the
    // first output does not.
    EXPECT_EQ(filter.process(0.0f), 0.0f);
}

// Series filters multiply their magnitudes, so the cascade is compared with the sum of six
// prototype levels in dB; the Qs of 0.1 and 20 check the 0.25 to 8 limit that the expected value
// mirrors.
TEST(PeakingEq, SixBandsCascadeTheirResponses) {
    const double rate = 48000.0;
    const std::array<float, 6> gains{3.0f, -6.0f, 0.0f, 9.0f, -3.0f, 12.0f};
    const std::array<float, 6> frequencies{90.0f, 300.0f, 800.0f, 1800.0f, 4000.0f, 9000.0f};
    const std::array<float, 6> qualities{0.5f, 1.0f, 2.0f, 0.1f /* clamped to 0.25 */, 8.0f, 20.0f /* to 8 */};
    PeakingEq eq;
    eq.prepare(rate, true);
    eq.setSixBands(gains, frequencies, qualities);
    const auto ir = impulseResponse(eq);
    for (double hz : kProbeHz) {
        // Accumulated in dB: each band's prototype level is added, which equals multiplying the
        // six magnitudes.
        double expected = 0.0;
        for (std::size_t b = 0; b < 6; ++b) {
            const double q = std::clamp(static_cast<double>(qualities[b]), 0.25, 8.0);
            expected += analogDb(Design::Peaking, rate, frequencies[b], q, gains[b], hz);
        }
        EXPECT_NEAR(probe::responseDb(ir, hz, rate), expected, 0.03) << hz << " Hz";
    }
}

// With all six gains at zero the tone must pass bit for bit; with one band raised, the measured
// response must match that single band's prototype.
TEST(PeakingEq, DefaultSixBandFrequenciesAndFlatBandsAreExact) {
    PeakingEq eq;
    eq.prepare(48000.0, true);
    eq.setSixBands({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    for (float x : probe::tone(440.0, 48000.0, 1000, 0.5)) {
        ASSERT_EQ(eq.process(x), x);
    }
    // One band raised: 60, 350, 750, 1500, 3200, 7000 Hz at Q 0.85.
    eq.setSixBands({0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f});
    // Clears what the 440 Hz tone left in the states, so the impulse response starts from silence.
    eq.reset();
    const auto ir = impulseResponse(eq);
    // At a band's centre the prototype level equals the band gain, so 10 dB is expected directly.
    EXPECT_NEAR(probe::responseDb(ir, 3200.0, 48000.0), 10.0, 0.02);
    EXPECT_NEAR(probe::responseDb(ir, 440.0, 48000.0), analogDb(Design::Peaking, 48000.0, 3200.0, 0.85, 10.0, 440.0),
                0.02);
}

// Expected dB of an EqSection: each cut counts only when it is on (low cut above 0, high cut below
// 30000 Hz), as a Butterworth; the four bands have their centres held to 20 Hz to 0.48 x rate, so
// 30000 Hz at 44.1 kHz becomes 21168 Hz. Band Q is passed unclamped.
double sectionDb(double rate, float lowCut, float highCut, const std::array<float, 4>& gains,
                 const std::array<float, 4>& frequencies, const std::array<float, 4>& qualities, double hz) {
    double db = 0.0;
    if (lowCut > 0.0f) {
        db += analogDb(Design::HighPass, rate, lowCut, kButterworthQ, 0.0, hz);
    }
    if (highCut < 30000.0f) {
        db += analogDb(Design::LowPass, rate, highCut, kButterworthQ, 0.0, hz);
    }
    for (std::size_t b = 0; b < 4; ++b) {
        const double f = std::clamp(static_cast<double>(frequencies[b]), 20.0, 0.48 * rate);
        db += analogDb(Design::Peaking, rate, f, qualities[b], gains[b], hz);
    }
    return db;
}

// Three settings: both cuts and four bands active; cuts off with one band above the frequency
// limit; cuts on with all bands flat.
TEST(EqSection, CutsAndBandsInSeries) {
    struct Case {
        double rate;
        float lowCut, highCut;
        std::array<float, 4> gains, frequencies, qualities;
    };
    const Case cases[] = {
        {48000.0,
         80.0f,
         16000.0f,
         {-3.0f, 2.0f, 4.0f, -6.0f},
         {250.0f, 1000.0f, 3500.0f, 8000.0f},
         {0.8f, 0.8f, 0.8f, 0.8f}},
        {44100.0,
         0.0f,
         30000.0f,
         {6.0f, 0.0f, 0.0f, 12.0f},
         {120.0f, 1000.0f, 3500.0f, 30000.0f /* to 0.48 x rate */},
         {1.5f, 0.8f, 0.8f, 0.5f}},
        {96000.0,
         300.0f,
         5000.0f,
         {0.0f, 0.0f, 0.0f, 0.0f},
         {250.0f, 1000.0f, 3500.0f, 8000.0f},
         {0.8f, 0.8f, 0.8f, 0.8f}},
    };
    for (const Case& c : cases) {
        EqSection eq;
        eq.prepare(c.rate);
        eq.set(c.lowCut, c.highCut, c.gains, c.frequencies, c.qualities);
        const auto ir = impulseResponse(eq);
        for (double hz : kProbeHz) {
            const double expected = sectionDb(c.rate, c.lowCut, c.highCut, c.gains, c.frequencies, c.qualities, hz);
            // The 300 Hz low cut at 96 kHz falls below -80 dB at the lowest probes; those are
            // skipped as in the biquad test.
            if (expected < -80.0) {
                continue;
            }
            // The pass-band allowance is 0.03 dB here, against 0.02 for one biquad, with up to six
            // sections in series.
            EXPECT_NEAR(probe::responseDb(ir, hz, c.rate), expected, toleranceDb(expected, 0.03))
                << c.rate << " Hz rate, probe " << hz;
        }
    }
}

// Measures the constructed defaults, then checks that cuts switched off with flat bands pass audio
// bit for bit, then checks the three-argument set.
TEST(EqSection, DefaultsAndOffSettingsAreExactlyTransparent) {
    EqSection eq;
    eq.prepare(48000.0);
    // Constructed: low cut 20 Hz, high cut 20 kHz, flat bands at 250, 1000, 3500, 8000 Hz.
    // (A 20 Hz corner at 48 kHz is where single-precision coefficients are least exact.)
    const auto ir = impulseResponse(eq);
    // -3.0103 dB is 20 log10(0.7071), the Butterworth level at a corner; both default cuts sit
    // exactly on a probe frequency.
    EXPECT_NEAR(probe::responseDb(ir, 20.0, 48000.0), -3.0103, 0.1);
    EXPECT_NEAR(probe::responseDb(ir, 1000.0, 48000.0), 0.0, 0.01);
    EXPECT_NEAR(probe::responseDb(ir, 20000.0, 48000.0), -3.0103, 0.02);

    // 0 Hz and 30000 Hz switch the cuts off, matching the conditions in sectionDb; reset then
    // discards the default impulse response's state before the exactness check.
    eq.set(0.0f, 30000.0f, {0.0f, 0.0f, 0.0f, 0.0f});
    eq.reset();
    for (float x : probe::tone(440.0, 48000.0, 1000, 0.5)) {
        ASSERT_EQ(eq.process(x), x);
    }
    // Three-argument form: bands at 250, 1000, 3500, 8000 Hz with Q 0.8.
    eq.set(0.0f, 30000.0f, {0.0f, 0.0f, 6.0f, 0.0f});
    eq.reset();
    const auto boosted = impulseResponse(eq);
    // A band's centre shows the full 6 dB; the 1000 Hz probe checks the skirt against Q 0.8.
    EXPECT_NEAR(probe::responseDb(boosted, 3500.0, 48000.0), 6.0, 0.02);
    EXPECT_NEAR(probe::responseDb(boosted, 1000.0, 48000.0),
                analogDb(Design::Peaking, 48000.0, 3500.0, 0.8, 6.0, 1000.0), 0.02);
}

// The setters skip unchanged values; a prepare at a new rate must still design every filter
// for that rate.
TEST(EqSection, RepreparedAtANewRateDesignsForIt) {
    const std::array<float, 4> gains{4.0f, -5.0f, 7.0f, -8.0f};
    const std::array<float, 4> frequencies{200.0f, 900.0f, 4000.0f, 21000.0f};
    const std::array<float, 4> qualities{0.7f, 1.2f, 0.8f, 0.6f};
    EqSection eq;
    eq.prepare(44100.0);
    eq.set(100.0f, 18000.0f, gains, frequencies, qualities);
    eq.prepare(96000.0);
    // Same values as the first set: a filter left designed by either call for 44.1 kHz would show
    // up in the 96 kHz measurement below.
    eq.set(100.0f, 18000.0f, gains, frequencies, qualities);
    const auto ir = impulseResponse(eq);
    // The 30000 Hz probe is only possible at the new rate; at 44.1 kHz it would lie above half the
    // rate.
    for (double hz : {50.0, 200.0, 900.0, 4000.0, 18000.0, 21000.0, 30000.0}) {
        const double expected = sectionDb(96000.0, 100.0f, 18000.0f, gains, frequencies, qualities, hz);
        EXPECT_NEAR(probe::responseDb(ir, hz, 96000.0), expected, toleranceDb(expected, 0.03)) << hz;
    }

    // The same check for PeakingEq, through the two-argument setSixBands, which the expected value
    // assumes keeps Q 0.85.
    PeakingEq six;
    six.prepare(44100.0, true);
    six.setSixBands({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 9.0f}, {60.0f, 350.0f, 750.0f, 1500.0f, 3200.0f, 7000.0f});
    six.prepare(96000.0, true);
    six.setSixBands({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 9.0f}, {60.0f, 350.0f, 750.0f, 1500.0f, 3200.0f, 7000.0f});
    const auto sixIr = impulseResponse(six);
    EXPECT_NEAR(probe::responseDb(sixIr, 7000.0, 96000.0), 9.0, 0.02);
    EXPECT_NEAR(probe::responseDb(sixIr, 15000.0, 96000.0),
                analogDb(Design::Peaking, 96000.0, 7000.0, 0.85, 9.0, 15000.0), 0.02);
}

// One lane's arguments to EqSection::set, in the order that call takes them.
struct EqSettings {
    float lowCut;
    float highCut;
    std::array<float, 4> gains;
    std::array<float, 4> frequencies;
    std::array<float, 4> qualities;
};

// A sung-like line: a vibrato tone with a few harmonics under a phrase envelope, with phrases
// ending in exact silence (so that flat bands fall silent and are skipped again), a signed
// zero and a few non-finite samples.
float sungSample(std::size_t n, double rate, int side) {
    const double t = static_cast<double>(n) / rate;
    // The last 0.08 s of every 0.5 s phrase is exact silence, positive zero on side 0 and negative
    // zero on side 1.
    if (std::fmod(t, 0.5) > 0.42) {
        return side == 0 ? 0.0f : -0.0f;
    }
    // A 220 Hz fundamental (330 Hz on side 1), swept by plus or minus 1.2 % at 5.5 Hz.
    const double f0 = 220.0 * (1.0 + 0.012 * std::sin(2.0 * std::numbers::pi * 5.5 * t)) * (side == 0 ? 1.0 : 1.5);
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) {
        // Six harmonics at 1/h^2 amplitude with phase offsets of 0.3 h; the sum stays below 1.5,
        // so the output peaks below 0.6 x 1.5 = 0.9.
        v += std::sin(2.0 * std::numbers::pi * f0 * h * t + 0.3 * h) / (h * h);
    }
    // Raised cosine over the 0.42 s sounding part: 0 at the phrase start, 1 at 0.21 s, back to 0
    // at 0.42 s.
    const double envelope = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * std::fmod(t, 0.5) / 0.42));
    return static_cast<float>(0.6 * envelope * v);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Streams `length` samples of the sung signal through a two-lane pair and its two lone filters
// (side 0 in the first lane), a non-finite sample on each side at n = 1000, calling events(n)
// before each sample; returns how many samples differ in any bit from the lone filters'.
template <typename Pair, typename Lone, typename Events>
std::size_t laneMismatches(Pair& pair, std::array<Lone, 2>& lone, double rate, std::size_t length,
                           std::array<float, 2> nonFinite, const Events& events) {
    std::size_t mismatches = 0;
    for (std::size_t n = 0; n < length; ++n) {
        // Called before the sample, so a change made at n already applies to sample n in both the
        // pair and the lone filters.
        events(n);
        float a = n == 1000 ? nonFinite[0] : sungSample(n, rate, 0);
        float b = n == 1000 ? nonFinite[1] : sungSample(n, rate, 1);
        const float expectedA = lone[0].process(a);
        const float expectedB = lone[1].process(b);
        // The pair's results are read back through a and b, so this relies on process writing its
        // outputs into its arguments.
        pair.process(a, b);
        // Compares bit patterns: a NaN matches a NaN with the same bits and -0.0 differs from 0.0,
        // unlike a float comparison with ==.
        if (std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(expectedA) ||
            std::bit_cast<std::uint32_t>(b) != std::bit_cast<std::uint32_t>(expectedB)) {
            ++mismatches;
        }
    }
    return mismatches;
}

TEST(EqSectionPair, EachLaneMatchesALoneSectionBitForBit) {
    const std::array<float, 4> defaultF = EqSection::kDefaultFrequencies;
    const std::array<float, 4> defaultQ{0.8f, 0.8f, 0.8f, 0.8f};
    // The empty braces make all four gains zero.
    const EqSettings flat{0.0f, 30000.0f, {}, defaultF, defaultQ};
    const EqSettings tilt{80.0f, 16000.0f, {-3.0f, 2.5f, 4.0f, -6.0f}, defaultF, defaultQ};
    const EqSettings narrow{
        150.0f, 9000.0f, {9.0f, 0.0f, -12.0f, 0.0f}, {300.0f, 1200.0f, 2800.0f, 21000.0f}, {4.0f, 0.3f, 7.5f, 1.0f}};
    const EqSettings bandsOnly{0.0f, 30000.0f, {0.0f, 6.0f, 0.0f, 0.0f}, defaultF, defaultQ};
    struct Case {
        double rate;
        std::array<EqSettings, 2> start;    // first side, second side
        std::array<EqSettings, 2> changed;  // from a third of the stream on
        std::array<EqSettings, 2> late;     // after the reset
    };
    const Case cases[] = {
        {44100.0, {tilt, narrow}, {narrow, tilt}, {flat, bandsOnly}},
        {48000.0, {flat, tilt}, {bandsOnly, flat}, {tilt, tilt}},
        {48000.0, {narrow, narrow}, {flat, flat}, {bandsOnly, narrow}},
        {96000.0, {bandsOnly, tilt}, {tilt, narrow}, {narrow, flat}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EqSectionPair pair;
        std::array<EqSection, 2> lone;
        pair.prepare(c.rate);
        const auto apply = [&](const std::array<EqSettings, 2>& settings) {
            for (std::size_t side = 0; side < 2; ++side) {
                const EqSettings& e = settings[side];
                pair.set(side, e.lowCut, e.highCut, e.gains, e.frequencies, e.qualities);
                lone[side].set(e.lowCut, e.highCut, e.gains, e.frequencies, e.qualities);
            }
        };
        for (EqSection& eq : lone) {
            eq.prepare(c.rate);
        }
        apply(c.start);
        // 2.4 s of signal, so the changes happen at 0.8 s, a reset with new settings at 1.2 s and
        // a three-value set on side 1 at 1.6 s.
        const std::size_t length = static_cast<std::size_t>(2.4 * c.rate);
        const auto events = [&](std::size_t n) {
            if (n == length / 3) {
                apply(c.changed);
            }
            if (n == length / 2) {
                pair.reset();
                lone[0].reset();
                lone[1].reset();
                apply(c.late);
            }
            if (n == 2 * length / 3) {
                pair.set(1, 20.0f, 20000.0f, {});  // the three-value form, cuts back to their defaults
                lone[1].set(20.0f, 20000.0f, {});
            }
        };
        // NaN enters the first lane and infinity the second at sample 1000.
        EXPECT_EQ(laneMismatches(pair, lone, c.rate, length, {kNaN, kInfinity}, events), 0u);
    }
}

// The same lane-by-lane comparison for the six-band pair, with infinity in the first lane and NaN
// in the second.
TEST(PeakingEqPair, EachLaneMatchesALoneSixBandEqualiserBitForBit) {
    using Bands = std::array<float, 6>;
    struct Side {
        Bands gains;
        Bands frequencies;
        Bands qualities;
    };
    const Bands defaultF = PeakingEq::kDefaultSixBandFrequencies;
    const Bands defaultQ{0.85f, 0.85f, 0.85f, 0.85f, 0.85f, 0.85f};
    const Side flat{{}, defaultF, defaultQ};
    const Side broad{{-2.0f, 3.0f, 0.0f, 4.5f, -6.0f, 2.0f}, defaultF, defaultQ};
    const Side narrow{{0.0f, 0.0f, 10.0f, 0.0f, 0.0f, -15.0f},
                      {90.0f, 400.0f, 900.0f, 2000.0f, 4000.0f, 11000.0f},
                      {0.25f, 1.0f, 8.0f, 2.0f, 0.5f, 6.0f}};
    const Side oneBand{{0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f}, defaultF, defaultQ};
    struct Case {
        double rate;
        std::array<Side, 2> start;    // mid, side
        std::array<Side, 2> changed;  // from a third of the stream on (flat bands left ringing)
        std::array<Side, 2> late;     // after the reset
    };
    const Case cases[] = {
        {44100.0, {broad, narrow}, {flat, broad}, {oneBand, flat}},
        {48000.0, {flat, flat}, {narrow, oneBand}, {broad, broad}},
        {48000.0, {narrow, flat}, {flat, flat}, {flat, narrow}},
        {96000.0, {oneBand, broad}, {broad, narrow}, {narrow, oneBand}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        PeakingEqPair pair;
        std::array<PeakingEq, 2> lone;
        pair.prepare(c.rate);
        for (PeakingEq& eq : lone) {
            eq.prepare(c.rate, true);
        }
        const auto apply = [&](const std::array<Side, 2>& settings) {
            for (std::size_t side = 0; side < 2; ++side) {
                const Side& e = settings[side];
                pair.setSixBands(side, e.gains, e.frequencies, e.qualities);
                lone[side].setSixBands(e.gains, e.frequencies, e.qualities);
            }
        };
        apply(c.start);
        const std::size_t length = static_cast<std::size_t>(2.4 * c.rate);
        const auto events = [&](std::size_t n) {
            if (n == length / 3) {
                apply(c.changed);
            }
            if (n == length / 2) {
                pair.reset();
                lone[0].reset();
                lone[1].reset();
                apply(c.late);
            }
        };
        // No event at two thirds here: the pair is driven only through setSixBands and reset.
        EXPECT_EQ(laneMismatches(pair, lone, c.rate, length, {kInfinity, kNaN}, events), 0u);
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
