// The tune stage heard through the built bundle, as a host runs it: generated voices and the
// demo voice corrected to the notes of the key and scale in every latency profile, the octave
// voices one octave above and below at their levels, and the corrected voice lined up with
// the input. Pitches are measured with the test support's own estimator, which shares nothing
// with the plug-in's detector. Everything but the parameters named in a case stays at the
// registry defaults.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/ProcessorState.h"
#include "frame/registry/ParameterRegistry.h"
#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"
#include "testhost/audioblock.h"
#include "testhost/render.h"
#include "tools/demo_voice.h"

namespace {

using namespace morvaskelde::vudozizudiru;
namespace ts = morvaskelde::vudozizudiru::test_support;

constexpr double kRate = 48000.0;

// Plain values by parameter symbol.
using Settings = std::vector<std::pair<std::string, double>>;

std::uint32_t idOf(const std::string& symbol) {
    for (const ParameterDescriptor& row : kParameterRegistry) {
        if (symbol == row.symbol)
            return static_cast<std::uint32_t>(row.id);
    }
    ADD_FAILURE() << "no parameter " << symbol;
    return 0;
}

double hzOfNote(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

std::vector<float> slice(const std::vector<float>& x, double fromSeconds, double toSeconds) {
    const auto from = static_cast<std::size_t>(fromSeconds * kRate);
    const auto to = std::min(x.size(), static_cast<std::size_t>(toSeconds * kRate));
    return {x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to)};
}

// The pitch of a steady stretch, in cents from `referenceHz`.
double centsOff(const std::vector<float>& x, double fromSeconds, double toSeconds, double referenceHz,
                double minHz = 50.0) {
    const ts::PitchReading reading =
        ts::measurePitch(slice(x, fromSeconds, toSeconds), kRate, minHz, minHz > 50.0 ? 2.0 * minHz : 1500.0);
    EXPECT_GT(reading.clarity, 0.9) << "a clear period between " << fromSeconds << " and " << toSeconds << " s";
    return ts::centsBetween(reading.hz, referenceHz);
}

double rmsDb(const std::vector<float>& x, double fromSeconds, double toSeconds) {
    return 20.0 * std::log10(std::max<double>(ts::rmsOf(slice(x, fromSeconds, toSeconds)), 1e-12));
}

class TuneThroughBundle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = testhost::Module::load(TESSIVANE_BUNDLE); }
    static void TearDownTestSuite() { module.reset(); }

    // Renders a mono voice through a fresh instance whose state holds `settings` (the latency
    // profile included, so that it is in effect from the setup on), latency-compensated.
    static testhost::RenderResult renderVoice(const std::vector<float>& voice, const Settings& settings) {
        testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));
        std::vector<std::uint8_t> state = plugin.processorState();
        for (const auto& [symbol, plain] : settings) {
            const std::uint32_t id = idOf(symbol);
            EXPECT_TRUE(setProcessorStateValue(state, id, plainToNormalized(id, plain))) << symbol;
        }
        EXPECT_EQ(plugin.restoreProcessorState(state), Steinberg::kResultOk);
        testhost::Signal input;
        input.sampleRate = kRate;
        input.channels = {voice};
        return testhost::render(plugin, input, nullptr, testhost::RenderSettings{});
    }

    static std::unique_ptr<testhost::Module> module;
};
std::unique_ptr<testhost::Module> TuneThroughBundle::module;

std::vector<float> sungVowel(double f0, double seconds, float rms = 0.1f) {
    ts::VoiceParams params;
    params.f0 = f0;
    params.sampleRate = kRate;
    params.rms = rms;
    return ts::voice(params, ts::samplesFor(seconds, kRate));
}

// A held note sung off pitch comes out on the nearest note of the scale, in both correction
// characters, or half-way there at depth 50 %: within 4 cents in "Studio" and 8 cents in the
// live profiles on both output channels, measured from 0.6 to 1.0 s.
TEST_F(TuneThroughBundle, CorrectsAVoiceToTheNearestNoteOfTheScaleInEveryProfile) {
    struct Case {
        const char* name;
        double profile;  // 0 Studio, 1 Live Standard, 2 Live Safe
        double mode;     // 0 Natural, 1 SuperTune
        double scale;    // 0 chromatic, 1 major
        double depth;    // %
        double sungHz;
        double expectedHz;
        double toleranceCents;
    };
    const double halfWay = 225.0 * std::pow(2.0, -0.5 * ts::centsBetween(225.0, 220.0) / 1200.0);
    const Case cases[] = {
        {"SuperTune, chromatic, Studio", 0, 1, 0, 100, 225.0, 220.0, 4.0},
        {"SuperTune, chromatic, Live Standard", 1, 1, 0, 100, 225.0, 220.0, 8.0},
        {"SuperTune, chromatic, Live Safe", 2, 1, 0, 100, 225.0, 220.0, 8.0},
        {"SuperTune, C major, 210 Hz, Studio", 0, 1, 1, 100, 210.0, 220.0, 4.0},
        {"SuperTune, C major, 245 Hz, Studio", 0, 1, 1, 100, 245.0, hzOfNote(59), 4.0},
        {"SuperTune, C major, 245 Hz, Live Safe", 2, 1, 1, 100, 245.0, hzOfNote(59), 8.0},
        {"Natural, chromatic, Studio", 0, 0, 0, 100, 225.0, 220.0, 4.0},
        {"Natural, C major, 210 Hz, Studio", 0, 0, 1, 100, 210.0, 220.0, 4.0},
        {"Natural, C major, 245 Hz, Studio", 0, 0, 1, 100, 245.0, hzOfNote(59), 4.0},
        {"SuperTune, depth 50 %, Studio", 0, 1, 0, 50, 225.0, halfWay, 4.0},
        {"Natural, depth 50 %, Studio", 0, 0, 0, 50, 225.0, halfWay, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testhost::RenderResult out = renderVoice(
            sungVowel(c.sungHz, 1.1),
            {{"kLatencyProfile", c.profile}, {"kTuneMode", c.mode}, {"kTuneScale", c.scale}, {"kTuneDepth", c.depth}});
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const double cents = centsOff(out.output.channels[ch], 0.6, 1.0, c.expectedHz);
            EXPECT_NEAR(cents, 0.0, c.toleranceCents) << "channel " << ch;
        }
    }
}

// With a voice below the detector gate's threshold the correction decides nothing and the
// plug-in sounds exactly as with the correction switched off.
TEST_F(TuneThroughBundle, AVoiceBelowTheGateSoundsAsWithTheCorrectionOff) {
    const std::vector<float> quiet = sungVowel(225.0, 0.6, 0.002f);  // -54 dB, the gate opens at -42 dB
    for (double profile : {0.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        const auto on = renderVoice(quiet, {{"kLatencyProfile", profile}});
        const auto off = renderVoice(quiet, {{"kLatencyProfile", profile}, {"kTuneEnabled", 0.0}});
        EXPECT_EQ(on.output.channels, off.output.channels);
        EXPECT_GT(ts::rmsOf(on.output.channels[0]), 0.001f) << "the voice is heard";
    }
}

// The host compensates the latency the plug-in reports; the corrected voice of a note sung in
// tune then lines up with the input to the sample, so that it mixes with the dry voice without
// combing.
TEST_F(TuneThroughBundle, TheCorrectedVoiceLinesUpWithTheInput) {
    const std::vector<float> inTune = sungVowel(220.0, 1.1);
    for (double profile : {0.0, 1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        const auto out = renderVoice(inTune, {{"kLatencyProfile", profile}});
        const std::vector<float> in = slice(inTune, 0.5, 1.0);
        int bestLag = 0;
        double best = -1.0;
        // Lags within half a period of 220 Hz.
        for (int lag = -100; lag <= 100; ++lag) {
            double dot = 0.0;
            for (std::size_t i = 0; i < in.size(); ++i)
                dot += in[i] * out.output.channels[0][static_cast<std::size_t>(static_cast<int>(i) + 24000 + lag)];
            if (dot > best) {
                best = dot;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, 0);
    }
}

// The latency the processor reports is the delay of the pitch stage of the profile it was
// prepared with. A profile request from the controller changes neither until the host
// prepares the processor again; then both follow the new profile.
TEST_F(TuneThroughBundle, TheLatencyChangesOnlyAtTheNextPrepareAfterAProfileRequest) {
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));
    testhost::AudioBlock block({2, 0}, {2}, 512);
    // The first output sample that an impulse at the start of a run of blocks reaches.
    const auto impulseDelay = [&]() -> std::int64_t {
        for (int b = 0; b < 8; ++b) {
            for (int32 c = 0; c < 2; ++c)
                std::fill_n(block.input(0, c), 512, 0.0f);
            if (b == 0) {
                block.input(0, 0)[0] = 0.5f;
                block.input(0, 1)[0] = 0.5f;
            }
            EXPECT_EQ(plugin.processor()->process(block.prepare(512)), kResultOk);
            for (int i = 0; i < 512; ++i) {
                if (block.output(0, 0)[i] != 0.0f)
                    return b * 512 + i;
            }
        }
        return -1;
    };
    const auto silence = [&]() {
        for (int32 c = 0; c < 2; ++c)
            std::fill_n(block.input(0, c), 512, 0.0f);
        for (int b = 0; b < 8; ++b)
            plugin.processor()->process(block.prepare(512));
    };

    plugin.start(kRate, 512);
    EXPECT_EQ(plugin.processor()->getLatencySamples(), 256u) << "the default profile, Live Safe";
    EXPECT_EQ(impulseDelay(), 256);

    // The controller's request for "Studio".
    TUID messageClass;
    IMessage::iid.toTUID(messageClass);
    IMessage* message = nullptr;
    ASSERT_EQ(plugin.host().createInstance(messageClass, messageClass, reinterpret_cast<void**>(&message)), kResultOk);
    IPtr<IMessage> request = owned(message);
    request->setMessageID("TessivaneProfileRequest");
    request->getAttributes()->setInt("profile", 0);
    FUnknownPtr<IConnectionPoint> connection(plugin.component());
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->notify(request), kResultOk);
    silence();
    EXPECT_EQ(plugin.processor()->getLatencySamples(), 256u) << "until the next prepare";
    EXPECT_EQ(impulseDelay(), 256);

    plugin.stop();
    plugin.start(kRate, 512);
    EXPECT_EQ(plugin.processor()->getLatencySamples(), 2048u) << "Studio";
    EXPECT_EQ(impulseDelay(), 2048);
}

TEST_F(TuneThroughBundle, OctaveVoicesSoundAnOctaveAboveAndBelowAtTheirLevels) {
    // Sung at 225 Hz and corrected to 220 Hz, the octave voices sound at 440 and 110 Hz. Alone
    // (the corrected voice at 0), a voice at 50 % is half as loud as at 100 %; at 100 % it is as
    // loud as the corrected voice within what moving the harmonics under the same formants gives
    // (half or twice as many harmonics, +-3 dB) and the energy limiter takes away.
    const std::vector<float> voice = sungVowel(225.0, 1.1);
    struct Voice {
        const char* symbol;
        double expectedHz;
    };
    for (double profile : {0.0, 1.0, 2.0}) {
        const double tolerance = profile == 0.0 ? 4.0 : 8.0;
        const auto tunedOnly = renderVoice(voice, {{"kLatencyProfile", profile}});
        const double tunedDb = rmsDb(tunedOnly.output.channels[0], 0.6, 1.0);
        for (const Voice& v : {Voice{"kUpperOctave", 440.0}, Voice{"kLowerOctave", 110.0}}) {
            double fullDb = 0.0;
            for (double level : {100.0, 50.0}) {
                SCOPED_TRACE(testing::Message() << v.symbol << " " << level << " %, profile " << profile);
                const auto out =
                    renderVoice(voice, {{"kLatencyProfile", profile}, {"kTunedLevel", 0.0}, {v.symbol, level}});
                for (std::size_t ch = 0; ch < 2; ++ch) {
                    const std::vector<float>& x = out.output.channels[ch];
                    EXPECT_NEAR(centsOff(x, 0.6, 1.0, v.expectedHz), 0.0, tolerance) << "channel " << ch;
                }
                const double db = rmsDb(out.output.channels[0], 0.6, 1.0);
                if (level == 100.0) {
                    fullDb = db;
                    EXPECT_NEAR(db, tunedDb, 8.0);
                } else {
                    EXPECT_NEAR(db - fullDb, 20.0 * std::log10(0.5), 0.2);
                }
            }
        }
    }
}

// The demo voice sings every note 18 to 34 cents off; at the defaults (SuperTune, chromatic)
// each note comes out on its pitch. Measured on the held part of each note, after the glide
// into it and before its vibrato sets in.
TEST_F(TuneThroughBundle, CorrectsTheDemoVoice) {
    const std::vector<float> demo = tessivane::tools::demoVoice(kRate);
    for (double profile : {0.0, 1.0, 2.0}) {
        const double tolerance = profile == 0.0 ? 4.0 : 8.0;
        const auto out = renderVoice(demo, {{"kLatencyProfile", profile}});
        for (const tessivane::tools::DemoNote& note : tessivane::tools::demoVoiceNotes()) {
            SCOPED_TRACE(testing::Message()
                         << "profile " << profile << ", note " << note.midiNote << " at " << note.start << " s");
            const double target = hzOfNote(note.midiNote);
            // Measured once the correction is mixed in (the crossfade from the dry voice at a new
            // note must not be part of the reading) and before the sung vibrato starts at 0.25 s.
            const double from = note.start + 0.13;
            const double to = note.start + 0.25;
            // The vowel of the C4 notes has its second harmonic 20 dB above the fundamental: the
            // search stays within half an octave of the note.
            const double lowest = target / std::sqrt(2.0);
            const double inCents = centsOff(demo, from, to, target, lowest);
            const double outCents = centsOff(out.output.channels[0], from, to, target, lowest);
            EXPECT_NEAR(inCents, note.cents, 3.0) << "as sung";
            EXPECT_NEAR(outCents, 0.0, tolerance) << "as corrected";
        }
    }
}

}  // namespace
