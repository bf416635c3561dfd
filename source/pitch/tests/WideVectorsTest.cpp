/*
 * Checks that the AVX2 eight-lane arctangent, sine, cosine, exp and log give bit-for-bit the same
 * results as their four-lane forms, and that the correction unit renders identical output whether
 * wide vectors are allowed or not. Each test first asks the CPU for AVX2 and skips without it,
 * since the helper functions built for the `avx2` target may only run on such machines. The unit
 * test renders each setup twice, once normally and once inside a `NarrowVectors` scope that turns
 * wide vectors off for its lifetime.
 */
#include "pitch/CorrectionEngine.h"
#include "pitch/FastMath.h"
#include "pitch/FastPhase.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/WideVectors.h"
#include "pitch/tests/support/CorrectionRun.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

bool avx2() noexcept {
    // Fills the CPU feature data that `__builtin_cpu_supports` reads, so the query is valid even
    // if it runs before other initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// Scope guard over the global wide-vector switch: off on construction, back on at destruction
// whatever it was before. It is not copyable, so the switch is turned back on only once.
class NarrowVectors {
public:
    NarrowVectors() { setWideVectorsAllowed(false); }
    ~NarrowVectors() { setWideVectorsAllowed(true); }
    NarrowVectors(const NarrowVectors&) = delete;
    NarrowVectors& operator=(const NarrowVectors&) = delete;
};

// Only this function is compiled for AVX2, so the rest of the file still runs on older CPUs. The
// loads and stores are unaligned because the vector's data need not sit on a 32-byte boundary.
__attribute__((target("avx2"))) void atan2Eight(const float* y, const float* x, float* out) {
    _mm256_storeu_ps(out, atan2Ps8(_mm256_loadu_ps(y), _mm256_loadu_ps(x)));
}

// Every direction and magnitude, the axes, signed zeros, infinities and NaN: each lane of the
// eight-lane arctangent gives the four-lane one's bits.
TEST(WideVectors, EightLaneArctangentGivesTheFourLaneBits) {
    if (!avx2()) {
        GTEST_SKIP() << "no AVX2 on this machine";
    }
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> ys = {0.0f,          -0.0f, 0.0f,   -0.0f, 3.0f, -3.0f, inf,  -inf,
                             std::nanf(""), 1.0f,  1e-38f, -5.0f, 1.0f, 2.0f,  0.0f, 1e30f};
    std::vector<float> xs = {0.0f, 0.0f,          -0.0f,  -0.0f, 0.0f, -0.0f, 5.0f,  inf,
                             1.0f, std::nanf(""), -1e38f, -inf,  1.0f, -2.0f, -7.0f, 1e-30f};
    // A quarter-step offset keeps every generated point off the axes, which the fixed cases cover.
    // Magnitudes cycle through 13 decades: i = 0 gives 1e-6 and i = 12 gives 1e6.
    for (int i = 0; i < 40000; ++i) {
        const double angle = 6.283185307179586 * (i + 0.25) / 40000.0;
        const double magnitude = std::pow(10.0, (i % 13) - 6);
        ys.push_back(static_cast<float>(magnitude * std::sin(angle)));
        xs.push_back(static_cast<float>(magnitude * std::cos(angle)));
    }
    // 16 fixed cases plus 40000 generated ones make 40016, a multiple of eight, so no input is
    // left over.
    for (std::size_t i = 0; i + 8 <= ys.size(); i += 8) {
        float wide[8];
        atan2Eight(ys.data() + i, xs.data() + i, wide);
        for (std::size_t j = 0; j < 8; ++j) {
            const float narrow = fastAtan2(ys[i + j], xs[i + j]);
            // NaN payloads may differ between the two forms, so any NaN matches any NaN.
            if (std::isnan(narrow)) {
                EXPECT_TRUE(std::isnan(wide[j])) << ys[i + j] << ", " << xs[i + j];
            } else {
                // Compared by bits rather than with ==, so +0 and -0 count as different results.
                EXPECT_EQ(std::memcmp(&narrow, &wide[j], sizeof(float)), 0)
                    << ys[i + j] << ", " << xs[i + j] << ": " << narrow << " against " << wide[j];
            }
        }
    }
}

__attribute__((target("avx2"))) void mathEight(const float* x, float* sine, float* cosine, float* exp, float* log) {
    const __m256 v = _mm256_loadu_ps(x);
    __m256 s;
    __m256 c;
    sinCosPs8(v, s, c);
    _mm256_storeu_ps(sine, s);
    _mm256_storeu_ps(cosine, c);
    _mm256_storeu_ps(exp, expPs8(v));
    _mm256_storeu_ps(log, logPs8(v));
}

// Bitwise equality, with one exception: two NaNs match whatever their payloads.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof(float)) == 0 || (std::isnan(a) && std::isnan(b));
}

// Sine, cosine, exp and log over phases of thousands of radians, the exponential's range and
// its limits, tiny to huge arguments and the special values: the eight-lane forms give the
// four-lane forms' bits in every lane.
TEST(WideVectors, EightLaneSineCosineExpAndLogGiveTheFourLaneBits) {
    if (!avx2()) {
        GTEST_SKIP() << "no AVX2 on this machine";
    }
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> xs = {0.0f, -0.0f, 1.0f,          -1.0f,  80.0f,       -80.0f, 100.0f, -100.0f,
                             inf,  -inf,  std::nanf(""), 1e-38f, 1.41421356f, 0.5f,   2.0f,   3.14159274f};
    for (int i = 0; i < 60000; ++i) {
        const double t = (i + 0.37) / 60000.0;
        // Spans ±4000 radians to exercise the range reduction for sine and cosine, including large
        // phases.
        xs.push_back(static_cast<float>(-4000.0 + 8000.0 * t));
        xs.push_back(static_cast<float>(std::pow(10.0, -30.0 + 60.0 * t)));
    }
    for (std::size_t i = 0; i + 8 <= xs.size(); i += 8) {
        float sine[8];
        float cosine[8];
        float exp[8];
        float log[8];
        mathEight(xs.data() + i, sine, cosine, exp, log);
        float narrowSine[8];
        float narrowCosine[8];
        float narrowExp[8];
        float narrowLog[8];
        // The reference is built from two four-lane calls, one on the low four lanes and one on
        // the high four.
        for (std::size_t half = 0; half < 8; half += 4) {
            const __m128 v = _mm_loadu_ps(xs.data() + i + half);
            __m128 s;
            __m128 c;
            sinCosPs(v, s, c);
            _mm_storeu_ps(narrowSine + half, s);
            _mm_storeu_ps(narrowCosine + half, c);
            _mm_storeu_ps(narrowExp + half, expPs(v));
            _mm_storeu_ps(narrowLog + half, logPs(v));
        }
        for (std::size_t j = 0; j < 8; ++j) {
            const float x = xs[i + j];
            EXPECT_TRUE(sameBits(sine[j], narrowSine[j])) << "sin " << x;
            EXPECT_TRUE(sameBits(cosine[j], narrowCosine[j])) << "cos " << x;
            EXPECT_TRUE(sameBits(exp[j], narrowExp[j])) << "exp " << x;
            EXPECT_TRUE(sameBits(log[j], narrowLog[j])) << "log " << x;
        }
    }
}

// The correction unit's output over a sung phrase with a quieter right channel, in every
// profile and with a transposition, a formant shift and Natural: the same bits whether the
// shifter frame runs its loops on eight lanes or on four.
TEST(WideVectors, CorrectionUnitSoundsTheSameOnFourLanes) {
    if (!avx2()) {
        GTEST_SKIP() << "no AVX2 on this machine";
    }
    constexpr double kRate = 48000.0;
    const SungNote notes[] = {{196.0, 0.35, Vowel::A}, {246.9, 0.3, Vowel::O}, {130.8, 0.35, Vowel::I}};
    PhraseParams phrase;
    phrase.sampleRate = kRate;
    const std::vector<float> left = sungPhrase(notes, phrase);
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        right[i] = 0.6f * left[i];
    }
    const struct {
        std::uint8_t mode;
        float tune;
        float formant;
    } setups[] = {{kModeSuperTune, 0.0f, 0.0f},
                  {kModeNatural, 0.0f, 0.0f},
                  {kModeSuperTune, 7.0f, 2.0f},
                  {kModeSuperTune, 0.0f, -3.0f}};
    const auto render = [&](int profile, const auto& setup) {
        // Each render sets its own float environment and builds a fresh engine, so the wide and
        // narrow runs start from the same state.
        ScopedFlushDenormals ftz;
        CorrectionSettings s = defaultCorrectionSettings(setup.mode);
        s.tunePitchSemitones = setup.tune;
        s.formantSemitones = setup.formant;
        CorrectionEngine unit;
        unit.applySettings(s);
        EXPECT_TRUE(unit.prepare(setupForProfile(profile, kRate)));
        std::vector<float> out;
        out.reserve(2 * left.size());
        CorrectionOutput o;
        for (std::size_t i = 0; i < left.size(); ++i) {
            unit.processSample(o, left[i], right[i]);
            out.push_back(o.wetLeft);
            out.push_back(o.wetRight);
        }
        return out;
    };
    for (int profile = 0; profile < 3; ++profile) {
        for (const auto& setup : setups) {
            const std::vector<float> wide = render(profile, setup);
            std::vector<float> narrow;
            {
                NarrowVectors four;
                narrow = render(profile, setup);
            }
            ASSERT_EQ(wide.size(), narrow.size());
            EXPECT_EQ(std::memcmp(wide.data(), narrow.data(), wide.size() * sizeof(float)), 0)
                << "profile " << profile << ", mode " << int(setup.mode) << ", tune " << setup.tune << ", formant "
                << setup.formant;
            float level = 0.0f;
            for (float v : wide) {
                level = std::max(level, std::fabs(v));
            }
            // Guards against both renders being silent, where equal bits would prove nothing.
            EXPECT_GT(level, 0.01f);
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
