// The demo voice sings each note of its phrase, a little out of tune.

#include <gtest/gtest.h>

#include <cmath>

#include "tools/demo_voice.h"

using namespace tessivane::tools;

namespace {

// Fundamental of x[from, from + length), searched within two semitones of `near` Hz by
// autocorrelation.
double fundamentalHz(const std::vector<float>& x, std::size_t from, std::size_t length, double rate, double near) {
    const auto minLag = static_cast<std::size_t>(rate / (near * std::pow(2.0, 2.0 / 12.0)));
    const auto maxLag = static_cast<std::size_t>(rate / (near * std::pow(2.0, -2.0 / 12.0)));
    std::vector<double> r(maxLag + 2, 0.0);
    for (std::size_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        for (std::size_t i = from; i < from + length; ++i)
            r[lag] += static_cast<double>(x[i]) * x[i + lag];
    }
    std::size_t best = minLag;
    for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
        if (r[lag] > r[best])
            best = lag;
    }
    // A parabola through the peak and its neighbours gives the fractional lag.
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return rate / (static_cast<double>(best) + shift);
}

TEST(DemoVoice, EachNoteIsSungSlightlyOffItsPitch) {
    for (double rate : {44100.0, 48000.0}) {
        const std::vector<float> voice = demoVoice(rate);
        EXPECT_EQ(voice.size(), static_cast<std::size_t>(demoVoiceSeconds() * rate));
        float peak = 0.0f;
        for (float v : voice)
            peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.5f, 1e-6f);

        for (const DemoNote& note : demoVoiceNotes()) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, note " << note.midiNote);
            // Between the glide into the note and its vibrato.
            const auto from = static_cast<std::size_t>((note.start + 0.08) * rate);
            const double aimedHz = 440.0 * std::pow(2.0, (note.midiNote - 69) / 12.0);
            const double hz = fundamentalHz(voice, from, static_cast<std::size_t>(0.12 * rate), rate, aimedHz);
            const double sung = 69.0 + 12.0 * std::log2(hz / 440.0);
            EXPECT_NEAR(sung, note.midiNote + note.cents / 100.0, 0.03);
            const double offBy = 100.0 * std::fabs(sung - std::round(sung));
            EXPECT_GT(offBy, 10.0) << "audibly out of tune";
            EXPECT_LT(offBy, 45.0) << "but still the intended note";
        }
    }
}

}  // namespace
