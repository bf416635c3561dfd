// The correction unit's whole per-sample output held bit for bit: hashes of what the unit and
// two octave voices sharing its analysis give over a sung phrase, in every profile, in both
// characters, at 44.1, 48 and 96 kHz. The hashes are those of the unit before its per-sample
// and per-frame work was rearranged for speed; a change that moves any bit of the output
// (the wet pair, the wet amount, the shift, the octave voices) fails here.
//
// The transforms run on FFTW, whose codelets are picked for the machine and may round their
// last bits differently elsewhere: the hashes hold for the transforms whose fingerprint is
// recorded below, and the test is skipped where the fingerprint differs.

#include "pitch/CorrectionEngine.h"
#include "pitch/Fft.h"
#include "pitch/FloatEnvironment.h"

#include "pitch/tests/support/CorrectionRun.h"
#include "pitch/tests/support/OwnerDrive.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(float v) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) {
            h = (h ^ ((bits >> (8 * i)) & 0xffu)) * 0x100000001b3ull;
        }
    }
};

// Forward and inverse real transforms of a fixed signal at every size the unit uses at these
// rates.
std::uint64_t transformFingerprint() {
    Fnv fnv;
    for (std::size_t n = 64; n <= 8192; n *= 2) {
        FftTables tables;
        tables.prepare(n, FftTables::InverseScale::DivideBySize, FftTables::Forms::Real);
        AlignedVector<float> x(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) +
                                      0.25 * std::cos(1.9 * static_cast<double>(i * i % 97)));
        }
        AlignedVector<std::complex<float>> bins(n / 2 + 1);
        forwardReal(tables, x.data(), bins.data());
        for (const std::complex<float>& b : bins) {
            fnv.add(b.real());
            fnv.add(b.imag());
        }
        inverseReal(tables, bins.data(), x.data());
        for (float v : x) {
            fnv.add(v);
        }
    }
    return fnv.h;
}

// Four sung notes (leaps and glides, four vowels) with a swell from -14 dB, a silent gap that
// closes the gate, and a quieter right channel that differs from the left.
struct Phrase {
    std::vector<float> left;
    std::vector<float> right;
};

Phrase sungStereoPhrase(double rate) {
    const SungNote notes[] = {{196.0, 0.45, Vowel::A, 0.0},
                              {247.0, 0.35, Vowel::E, -6.0},
                              {165.0, 0.4, Vowel::O, 0.0},
                              {330.0, 0.3, Vowel::I, 0.0}};
    PhraseParams params;
    params.sampleRate = rate;
    params.glideSeconds = 0.05;
    const std::vector<float> voiced = sungPhrase(notes, params);
    Phrase p;
    p.left.resize(voiced.size());
    p.right.resize(voiced.size());
    for (std::size_t i = 0; i < voiced.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double swell = 0.2 + 0.8 * std::min(1.0, t / 0.6);
        const double gap = t > 1.05 && t < 1.15 ? 0.0 : 1.0;
        const double later = i >= 3 ? static_cast<double>(voiced[i - 3]) : 0.0;
        p.left[i] = static_cast<float>(static_cast<double>(voiced[i]) * swell * gap);
        p.right[i] = static_cast<float>((0.55 * voiced[i] + 0.1 * later) * swell * gap);
    }
    return p;
}

struct Case {
    int profile;
    std::uint8_t mode;
    float tunePitch;
    float formant;
    float preservation;
    float vibratoCents;
    bool octaves;
    double rate;
    std::uint64_t expected;
};

std::uint64_t unitHash(const Case& c, const Phrase& phrase) {
    ScopedFlushDenormals ftz;
    CorrectionSettings s = defaultCorrectionSettings(c.mode);
    s.tunePitchSemitones = c.tunePitch;
    s.formantSemitones = c.formant;
    s.formantPreservation = c.preservation;
    s.vibratoDepthCents = c.vibratoCents;
    CorrectionEngine unit;
    unit.applySettings(s);
    if (!unit.prepare(setupForProfile(c.profile, c.rate))) {
        return 0;
    }
    VocoderPitchShifter up;
    VocoderPitchShifter down;
    if (c.octaves) {
        if (!prepareForProfile(up, c.profile, c.rate) || !prepareForProfile(down, c.profile, c.rate)) {
            return 0;
        }
        setUpOctaveVoice(up, unit.shifter());
        setUpOctaveVoice(down, unit.shifter());
        // As the engine links them: each voice takes its leader's transforms and phases while
        // they are the same.
        up.setAnalysisTwin(&unit.shifter());
        down.setAnalysisTwin(&up);
    }
    Fnv fnv;
    CorrectionOutput out;
    for (std::size_t i = 0; i < phrase.left.size(); ++i) {
        unit.shifter().setOctaveVoicesActive(c.octaves ? 1 : 0);
        unit.processSample(out, phrase.left[i], phrase.right[i]);
        fnv.add(out.wetLeft);
        fnv.add(out.wetRight);
        fnv.add(out.wetAmount);
        fnv.add(unit.totalCents());
        if (c.octaves) {
            const float hz = unit.pitchValid() ? unit.lastHz() : 0.0f;
            float l = 0.0f;
            float r = 0.0f;
            octaveSample(up, hz, c.formant, c.preservation, unit.totalCents() + 1200.0f, phrase.left[i],
                         phrase.right[i], l, r);
            fnv.add(l);
            fnv.add(r);
            octaveSample(down, hz, c.formant, c.preservation, unit.totalCents() - 1200.0f, phrase.left[i],
                         phrase.right[i], l, r);
            fnv.add(l);
            fnv.add(r);
        }
    }
    return fnv.h;
}

constexpr std::uint64_t kFingerprint = 0x37c466aa0bab410cull;

TEST(CorrectionHash, TheUnitsOutputIsHeldBitForBit) {
    const std::uint64_t fingerprint = transformFingerprint();
    if (fingerprint != kFingerprint) {
        GTEST_SKIP() << "the transforms round differently on this machine (fingerprint 0x" << std::hex << fingerprint
                     << ")";
    }
    const Case cases[] = {
        // profile, character, Tune Pitch, formant, preservation, vibrato, octave voices, rate
        {0, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, false, 48000.0, 0x834dea2b0295eb7full},
        {1, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, false, 48000.0, 0x5ba11c168fec797dull},
        {2, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, false, 48000.0, 0x5ba11c168fec797dull},
        {0, kModeNatural, 0.0f, 0.0f, 1.0f, 0.0f, false, 48000.0, 0x74495e7c17e1c7fbull},
        {1, kModeNatural, 0.0f, 0.0f, 1.0f, 0.0f, false, 48000.0, 0x89736a372efb62adull},
        {2, kModeNatural, 0.0f, 0.0f, 1.0f, 0.0f, false, 48000.0, 0x89736a372efb62adull},
        {0, kModeSuperTune, 7.0f, 2.0f, 1.0f, 0.0f, false, 48000.0, 0x9eebd221f17ffbcbull},
        {1, kModeSuperTune, 7.0f, 2.0f, 1.0f, 0.0f, false, 48000.0, 0x15294ad8fb93cbcfull},
        {2, kModeSuperTune, 7.0f, 2.0f, 1.0f, 0.0f, false, 48000.0, 0x15294ad8fb93cbcfull},
        {0, kModeNatural, 0.0f, -3.0f, 1.0f, 20.0f, false, 48000.0, 0x880eed588899846aull},
        {1, kModeNatural, 0.0f, -3.0f, 1.0f, 20.0f, false, 48000.0, 0xa6fbc43f161f9a2aull},
        {2, kModeNatural, 0.0f, -3.0f, 1.0f, 20.0f, false, 48000.0, 0xa6fbc43f161f9a2aull},
        {0, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, true, 48000.0, 0xb8dc6c28a4ab8014ull},
        {1, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, true, 48000.0, 0xef09c0e8ceb3fea0ull},
        {2, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, true, 48000.0, 0xef09c0e8ceb3fea0ull},
        {1, kModeSuperTune, -5.0f, 0.0f, 0.5f, 30.0f, true, 48000.0, 0xf09d5ff68e1598a3ull},
        {2, kModeNatural, 12.0f, 0.0f, 0.5f, 0.0f, true, 48000.0, 0xba1442b82bbaaf49ull},
        {0, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, true, 44100.0, 0x119fd9d08dec58c7ull},
        {1, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, true, 44100.0, 0xb8e673eb27f86b49ull},
        {2, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, true, 44100.0, 0xb8e673eb27f86b49ull},
        {1, kModeNatural, 7.0f, 2.0f, 1.0f, 0.0f, false, 44100.0, 0xf13cb4aba0cdb788ull},
        {2, kModeNatural, 7.0f, 2.0f, 1.0f, 0.0f, false, 44100.0, 0xf13cb4aba0cdb788ull},
        {0, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, true, 96000.0, 0xfd532d804fcbd61cull},
        {1, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, true, 96000.0, 0x9afcb24b9e79a1b0ull},
        {2, kModeSuperTune, 0.0f, 0.0f, 1.0f, 0.0f, true, 96000.0, 0x9afcb24b9e79a1b0ull},
        {1, kModeNatural, 7.0f, 2.0f, 1.0f, 0.0f, false, 96000.0, 0x2614f038416d576bull},
        {2, kModeNatural, 7.0f, 2.0f, 1.0f, 0.0f, false, 96000.0, 0x2614f038416d576bull},
        // Where ten milliseconds are a power of two, Live Safe halves Live Standard's frame.
        {1, kModeSuperTune, 7.0f, 2.0f, 1.0f, 0.0f, true, 51200.0, 0x56fda02f63b6726aull},
        {2, kModeSuperTune, 7.0f, 2.0f, 1.0f, 0.0f, true, 51200.0, 0x7ad59020b8db4880ull},
        {2, kModeNatural, 0.0f, 0.0f, 1.0f, 0.0f, false, 51200.0, 0x203f7daaa0d240eaull},
    };
    double phraseRate = 0.0;
    Phrase phrase;
    for (const Case& c : cases) {
        if (c.rate != phraseRate) {
            phraseRate = c.rate;
            phrase = sungStereoPhrase(c.rate);
        }
        EXPECT_EQ(unitHash(c, phrase), c.expected)
            << std::hex << profileName(c.profile) << ", " << (c.mode == kModeSuperTune ? "SuperTune" : "Natural")
            << ", Tune Pitch " << c.tunePitch << ", formant " << c.formant << ", preservation " << c.preservation
            << ", vibrato " << c.vibratoCents << (c.octaves ? ", octave voices" : "") << ", " << std::dec << c.rate
            << " Hz";
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
