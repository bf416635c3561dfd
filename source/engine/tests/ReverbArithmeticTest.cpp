// Both reverbs against their former arithmetic (kept in FormerMainReverb and FormerFinishReverb):
// on a sung phrase followed by its tail, with settings held, automated and switched, at several
// rates, the outputs differ by less than -90 dB relative to the signal. (The main reverb's
// output equaliser alone re-rounds at about -88 dB when the last bit of its input changes: its
// float low cut amplifies its own rounding. The main reverb therefore keeps its arithmetic bit
// for bit; the finishing reverb, without that equaliser, sits far below the bound.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "FormerFinishReverb.h"
#include "FormerMainReverb.h"
#include "ReverbDrivers.h"
#include "engine/FinishReverb.h"
#include "engine/MainReverb.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/WideVectors.h"
#include "pitch/tests/support/Signals.h"

namespace morvaskelde::vudozizudiru {
namespace {

using test_support::FinishSettings;
using test_support::MainSettings;

constexpr double kRate = 48000.0;

// Two seconds of a sung phrase on the left, a quieter and later copy on the right, then a
// second and a half of silence in which the tails ring out.
struct Input {
    std::vector<float> left, right;
};

const Input& phrase() {
    static const Input input = [] {
        using test_support::SungNote;
        using test_support::Vowel;
        const SungNote notes[] = {
            {196.0, 0.5, Vowel::A}, {247.0, 0.4, Vowel::E}, {294.0, 0.6, Vowel::O}, {220.0, 0.5, Vowel::I}};
        test_support::PhraseParams params;
        params.rms = 0.2f;
        std::vector<float> voice = test_support::sungPhrase(notes, params);
        voice.resize(voice.size() + static_cast<std::size_t>(1.5 * kRate), 0.0f);
        Input in{voice, std::vector<float>(voice.size(), 0.0f)};
        for (std::size_t n = 11; n < voice.size(); ++n) {
            in.right[n] = 0.6f * voice[n - 11];
        }
        return in;
    }();
    return input;
}

// Difference of two interleaved outputs relative to the first, in dB.
double differenceDb(const std::vector<float>& reference, const std::vector<float>& other) {
    EXPECT_EQ(reference.size(), other.size());
    double signal = 0.0;
    double difference = 0.0;
    for (std::size_t i = 0; i < std::min(reference.size(), other.size()); ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        const double d = static_cast<double>(other[i]) - reference[i];
        difference += d * d;
    }
    EXPECT_GT(signal, 0.0);
    return 10.0 * std::log10(std::max(difference, 1e-300) / std::max(signal, 1e-300));
}

// A run of the main reverb: the settings of sample n, and where the low-CPU mode switches.
struct MainCase {
    const char* name;
    std::function<void(std::size_t n, MainSettings& s)> settingsAt;
    std::size_t lowCpuFrom = SIZE_MAX;  // sample from which the low-CPU mode is on
    bool clearHalfway = false;
    double rate = kRate;
    std::size_t lowCpuUntil = SIZE_MAX;  // sample from which it is off again
    bool nonFinite = false;              // NaN and infinities in the input now and then
};

// The input's sample n, with non-finite values at some places when asked: a NaN, an infinity
// on one side and huge values in short bursts, both sides at different places.
float inputAt(const std::vector<float>& x, std::size_t n, bool nonFinite, bool right) {
    if (nonFinite) {
        const std::size_t k = n % 9973;
        if (k == (right ? 17u : 3u)) {
            return std::numeric_limits<float>::quiet_NaN();
        }
        if (k == (right ? 4000u : 5000u)) {
            return right ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        }
        if (k >= 7000 && k < 7003) {
            return right ? -3.0e38f : 3.0e38f;
        }
    }
    return x[n];
}

// FNV-1a over the bits of each sample.
std::uint64_t hashSamples(const std::vector<float>& x) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (float v : x) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

template <typename Reverb>
std::vector<float> runMain(const MainCase& c) {
    const Input& in = phrase();
    Reverb reverb;
    reverb.prepare(c.rate);
    reverb.setEq(90.0f, 14500.0f, {1.5f, -2.0f, 0.0f, 3.0f});
    ScopedFlushDenormals ftz;
    std::vector<float> out;
    out.reserve(2 * in.left.size());
    MainSettings s;
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        if (n == c.lowCpuFrom) {
            reverb.setLowCpu(true);
        }
        if (n == c.lowCpuUntil) {
            reverb.setLowCpu(false);
        }
        if (c.clearHalfway && n == in.left.size() / 2) {
            reverb.clear();
        }
        c.settingsAt(n, s);
        float l = 0.0f;
        float r = 0.0f;
        reverb.process(inputAt(in.left, n, c.nonFinite, false), inputAt(in.right, n, c.nonFinite, true), s.type,
                       s.preDelayMs, s.decayS, s.earlyCount, s.earlySpread, s.rise, s.density, s.diffusion, s.size,
                       s.modulation, s.modRateHz, s.width, s.phase, s.damping, s.lowDecay, s.highDecay, s.echoAmount,
                       s.echoMs, s.earlyLevel, s.echoLevel, s.tailLevel, s.tailFeedEarly, s.tailFeedEcho, s.tailSpace,
                       l, r);
        out.push_back(l);
        out.push_back(r);
    }
    return out;
}

TEST(ReverbArithmetic, MainReverbStaysBelowMinus90DbOfItsFormerArithmetic) {
    const MainCase cases[] = {
        {"defaults", [](std::size_t, MainSettings&) {}},
        {"defaults at 44.1 kHz", [](std::size_t, MainSettings&) {}, SIZE_MAX, false, 44100.0},
        {"defaults at 96 kHz", [](std::size_t, MainSettings&) {}, SIZE_MAX, false, 96000.0},
        {"32 reflections, Cathedral, echoes, no pre-delay",
         [](std::size_t, MainSettings& s) {
             s.earlyCount = 32;
             s.type = 8;
             s.echoAmount = 0.7f;
             s.echoLevel = 0.6f;
             s.preDelayMs = 0.0f;
             s.phase = 1.0f;
         }},
        {"low-CPU mode from the start, 32 reflections", [](std::size_t, MainSettings& s) { s.earlyCount = 32; }, 0},
        {"low-CPU mode switched on in the phrase, cleared half-way",
         [](std::size_t, MainSettings& s) { s.earlyCount = 20; }, 30000, true},
        {"size, pre-delay, echo time and decay automated, type switched",
         [](std::size_t n, MainSettings& s) {
             if (n % 32 == 0) {
                 const float ramp = static_cast<float>(n % 48000) / 48000.0f;
                 s.size = 0.2f + 0.7f * ramp;
                 s.preDelayMs = 5.0f + 60.0f * ramp;
                 s.echoMs = 120.0f + 300.0f * ramp;
                 s.decayS = 1.0f + 4.0f * ramp;
                 s.echoAmount = 0.4f;
             }
             s.type = n < 60000 ? 3 : 14;
             s.earlyCount = n < 90000 ? 12 : 5;
         }},
    };
    for (const MainCase& c : cases) {
        const double db = differenceDb(runMain<FormerMainReverb>(c), runMain<MainReverb>(c));
        EXPECT_LT(db, -90.0) << c.name;
        ::testing::Test::RecordProperty(std::string("main_db_") + c.name, std::to_string(db));
    }
}

struct FinishCase {
    const char* name;
    std::function<void(std::size_t n, FinishSettings& s)> settingsAt;
    std::size_t lowCpuFrom = SIZE_MAX;
    bool clearHalfway = false;
    double rate = kRate;
    std::size_t lowCpuUntil = SIZE_MAX;
    bool nonFinite = false;
};

template <typename Reverb>
std::vector<float> runFinish(const FinishCase& c) {
    const Input& in = phrase();
    Reverb reverb;
    reverb.prepare(c.rate);
    ScopedFlushDenormals ftz;
    std::vector<float> out;
    out.reserve(2 * in.left.size());
    FinishSettings s;
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        if (n == c.lowCpuFrom) {
            reverb.setLowCpu(true);
        }
        if (n == c.lowCpuUntil) {
            reverb.setLowCpu(false);
        }
        if (c.clearHalfway && n == in.left.size() / 2) {
            reverb.clear();
        }
        c.settingsAt(n, s);
        reverb.setParams(s.size, s.width, s.preDelayMs, s.bandwidth, s.damping, s.modulation, s.type);
        float l = 0.0f;
        float r = 0.0f;
        reverb.process(inputAt(in.left, n, c.nonFinite, false), inputAt(in.right, n, c.nonFinite, true), l, r);
        out.push_back(l);
        out.push_back(r);
    }
    return out;
}

TEST(ReverbArithmetic, FinishReverbStaysBelowMinus90DbOfItsFormerArithmetic) {
    const FinishCase cases[] = {
        {"defaults", [](std::size_t, FinishSettings&) {}},
        {"defaults at 44.1 kHz", [](std::size_t, FinishSettings&) {}, SIZE_MAX, false, 44100.0},
        {"Plate, full modulation, no pre-delay",
         [](std::size_t, FinishSettings& s) {
             s.type = 6;
             s.modulation = 1.0f;
             s.preDelayMs = 0.0f;
         }},
        {"low-CPU mode switched on in the phrase, cleared half-way", [](std::size_t, FinishSettings&) {}, 30000, true},
        {"size, pre-delay and damping automated, type switched",
         [](std::size_t n, FinishSettings& s) {
             if (n % 32 == 0) {
                 const float ramp = static_cast<float>(n % 48000) / 48000.0f;
                 s.size = 0.1f + 0.8f * ramp;
                 s.preDelayMs = 2.0f + 100.0f * ramp;
                 s.damping = 0.2f + 0.6f * ramp;
             }
             s.type = n < 60000 ? 2 : 4;
         }},
    };
    for (const FinishCase& c : cases) {
        const double db = differenceDb(runFinish<FormerFinishReverb>(c), runFinish<FinishReverb>(c));
        EXPECT_LT(db, -90.0) << c.name;
        ::testing::Test::RecordProperty(std::string("finish_db_") + c.name, std::to_string(db));
    }
}

// Both reverbs' output hashed bit for bit over the sung phrase and its tail, in the setups the
// reverbs' faster arithmetic has to keep exactly: sizes and types, strong modulation, every
// reflection, echoes, the low-CPU mode on, off and switched both ways, a clear, automation and
// type switches, non-finite input, at 16, 44.1, 48 and 96 kHz; with the eight-lane forms and
// with them switched off. The hashes are those of the
// reverbs' arithmetic before their reflections, output equaliser and lines were regrouped for
// speed: every such change must leave every bit of the output as it was.
TEST(ReverbArithmetic, BothReverbsKeepTheirOutputBitForBit) {
    const auto automated = [](std::size_t n, MainSettings& s) {
        if (n % 32 == 0) {
            const float ramp = static_cast<float>(n % 48000) / 48000.0f;
            s.size = 0.2f + 0.7f * ramp;
            s.preDelayMs = 5.0f + 60.0f * ramp;
            s.echoMs = 120.0f + 300.0f * ramp;
            s.decayS = 1.0f + 4.0f * ramp;
            s.echoAmount = 0.4f;
        }
        s.type = n < 60000 ? 3 : 14;
        s.earlyCount = n < 90000 ? 32 : 5;
    };
    const auto everything = [](std::size_t, MainSettings& s) {
        s.earlyCount = 32;
        s.type = 8;
        s.echoAmount = 0.7f;
        s.echoLevel = 0.6f;
        s.preDelayMs = 0.0f;
        s.phase = 1.0f;
    };
    const auto wideAndMoving = [](std::size_t, MainSettings& s) {
        s.earlyCount = 32;
        s.type = 16;
        s.size = 1.0f;
        s.earlySpread = 1.0f;
        s.modulation = 1.0f;
        s.modRateHz = 3.0f;
        s.rise = 1.0f;
    };
    const auto small = [](std::size_t, MainSettings& s) {
        s.earlyCount = 17;
        s.type = 6;
        s.size = 0.0f;
        s.earlySpread = 0.0f;
        s.tailSpace = 0.0f;
        s.preDelayMs = 1.0f;
    };
    struct MainHash {
        MainCase c;
        std::uint64_t expected;
    };
    const MainHash mainCases[] = {
        {{"defaults", [](std::size_t, MainSettings&) {}}, 0x056973c1a8d582a8ull},
        {{"defaults at 44.1 kHz", [](std::size_t, MainSettings&) {}, SIZE_MAX, false, 44100.0}, 0xf67f30784c0793fcull},
        {{"defaults at 96 kHz", [](std::size_t, MainSettings&) {}, SIZE_MAX, false, 96000.0}, 0x29410fe660fb2875ull},
        {{"32 reflections, Cathedral, echoes, no pre-delay", everything}, 0xa5362d5d0dbe858dull},
        {{"largest, modulation and rate at their top, at 96 kHz", wideAndMoving, SIZE_MAX, false, 96000.0},
         0x28f278bff5c3b57bull},
        {{"smallest at 16 kHz", small, SIZE_MAX, false, 16000.0}, 0xedac11e76ba042abull},
        {{"low-CPU mode from the start, 32 reflections, 44.1 kHz", everything, 0, false, 44100.0},
         0xdc71616d6d2b453cull},
        {{"low-CPU mode on, cleared, off again", wideAndMoving, 30000, true, kRate, 110000}, 0xdd58ee152b37cd62ull},
        {{"automated, type switched, reflections cut", automated}, 0x048a7b0bcd30171eull},
        {{"non-finite input", everything, SIZE_MAX, false, kRate, SIZE_MAX, true}, 0x6992d7cf2d965197ull},
    };
    // The eight-lane forms (where the machine has them) and the four-lane forms.
    for (const bool wide : {true, false}) {
        setWideVectorsAllowed(wide);
        for (const MainHash& m : mainCases) {
            EXPECT_EQ(hashSamples(runMain<MainReverb>(m.c)), m.expected)
                << "main: " << m.c.name << (wide ? "" : ", four lanes");
        }
    }
    setWideVectorsAllowed(true);

    struct FinishHash {
        FinishCase c;
        std::uint64_t expected;
    };
    const auto plate = [](std::size_t, FinishSettings& s) {
        s.type = 6;
        s.modulation = 1.0f;
        s.preDelayMs = 0.0f;
    };
    const FinishHash finishCases[] = {
        {{"defaults", [](std::size_t, FinishSettings&) {}}, 0xa328dd0605fce72full},
        {{"defaults at 44.1 kHz", [](std::size_t, FinishSettings&) {}, SIZE_MAX, false, 44100.0},
         0x0b745ffd30f82439ull},
        {{"Plate, full modulation, no pre-delay, 96 kHz", plate, SIZE_MAX, false, 96000.0}, 0x2a6114834567357aull},
        {{"low-CPU mode on, cleared, off again", plate, 30000, true, kRate, 110000}, 0x8c7faec594768a23ull},
        {{"low-CPU mode from the start, 16 kHz", [](std::size_t, FinishSettings&) {}, 0, false, 16000.0},
         0xff3ce8aa237d0c16ull},
        {{"size, pre-delay and damping automated, type switched",
          [](std::size_t n, FinishSettings& s) {
              if (n % 32 == 0) {
                  const float ramp = static_cast<float>(n % 48000) / 48000.0f;
                  s.size = 0.1f + 0.8f * ramp;
                  s.preDelayMs = 2.0f + 100.0f * ramp;
                  s.damping = 0.2f + 0.6f * ramp;
              }
              s.type = n < 60000 ? 2 : 4;
          }},
         0x8ca681a7baae3a16ull},
        {{"non-finite input", [](std::size_t, FinishSettings&) {}, SIZE_MAX, false, kRate, SIZE_MAX, true},
         0x740483f2813667f7ull},
    };
    for (const bool wide : {true, false}) {
        setWideVectorsAllowed(wide);
        for (const FinishHash& f : finishCases) {
            EXPECT_EQ(hashSamples(runFinish<FinishReverb>(f.c)), f.expected)
                << "finish: " << f.c.name << (wide ? "" : ", four lanes");
        }
    }
    setWideVectorsAllowed(true);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
