// The correction unit computes its spectra with fast transforms and fast phase arithmetic. Under
// the reference arithmetic (the radix-2 transform it used before, and the exact scalar forms of
// its phase and magnitude arithmetic) it computes as it did before they were made faster. On
// the demo voice the two outputs differ by less than -90 dB relative to the signal, in every
// latency profile, for both characters, with a transposition and formant shift, and with a
// formant shift alone.

#include "pitch/CorrectionEngine.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/CorrectionRun.h"
#include "pitch/tests/support/ReferenceFft.h"
#include "tools/demo_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr double kRate = 48000.0;

struct Work {
    const char* name;
    std::uint8_t mode;
    float tunePitchSemitones;
    float formantSemitones;
};

constexpr Work kWorks[] = {
    {"Natural", kModeNatural, 0.0f, 0.0f},
    {"SuperTune", kModeSuperTune, 0.0f, 0.0f},
    {"SuperTune, +7 semitones, formant +2", kModeSuperTune, 7.0f, 2.0f},
    // No transposition but a formant shift: the live profiles' identity tables.
    {"SuperTune, formant -3", kModeSuperTune, 0.0f, -3.0f},
};

// Left and right wet output of the unit, interleaved, for the demo voice on the left and a
// quieter, slightly later copy on the right.
std::vector<float> unitOutput(int profile, const Work& work) {
    const std::vector<float> voice = tessivane::tools::demoVoice(kRate);
    CorrectionEngine unit;
    CorrectionSettings s = test_support::defaultCorrectionSettings(work.mode);
    s.tunePitchSemitones = work.tunePitchSemitones;
    s.formantSemitones = work.formantSemitones;
    unit.applySettings(s);
    EXPECT_TRUE(unit.prepare(test_support::setupForProfile(profile, kRate)));
    ScopedFlushDenormals ftz;
    std::vector<float> out;
    out.reserve(2 * voice.size());
    CorrectionOutput o;
    for (std::size_t i = 0; i < voice.size(); ++i) {
        const float right = i >= 3 ? 0.7f * voice[i - 3] : 0.0f;
        unit.processSample(o, voice[i], right);
        out.push_back(o.wetLeft);
        out.push_back(o.wetRight);
    }
    return out;
}

TEST(UnitArithmetic, FastArithmeticStaysBelowMinus90DbOfTheReference) {
    for (int profile : {0, 1, 2}) {
        for (const Work& work : kWorks) {
            SCOPED_TRACE("profile " + std::to_string(profile) + ", " + work.name);
            std::vector<float> reference;
            {
                test_support::ScopedReferenceArithmetic exact;
                reference = unitOutput(profile, work);
            }
            const std::vector<float> fast = unitOutput(profile, work);
            ASSERT_EQ(fast.size(), reference.size());
            double signal = 0.0;
            double difference = 0.0;
            for (std::size_t i = 0; i < fast.size(); ++i) {
                signal += static_cast<double>(reference[i]) * reference[i];
                const double d = static_cast<double>(fast[i]) - reference[i];
                difference += d * d;
            }
            ASSERT_GT(signal, 0.0);
            const double db = 10.0 * std::log10(std::max(difference, 1e-300) / signal);
            EXPECT_LT(db, -90.0);
            RecordProperty("difference_db_p" + std::to_string(profile) + "_" + work.name, std::to_string(db));
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
