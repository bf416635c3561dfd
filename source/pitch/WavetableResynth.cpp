#include "pitch/WavetableResynth.h"

#include "pitch/FastMath.h"
#include "pitch/Fft.h"
#include "pitch/FormantRatio.h"
#include "pitch/SampleHelpers.h"
#include "pitch/VoiceEnvelopeAnalyzer.h"
#include "pitch/WideVectors.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>
#include <numbers>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr float kTwoSemitones = 1.122462f;
constexpr std::size_t kHalfTable = WavetableResynth::kTableSize / 2;

// The squares and products of eight floats in double precision (exact) added to a sum in the
// lanes' order, as the scalar loops add them one by one.
__attribute__((target("avx2"))) inline void addProducts(double& sum, __m256 x, __m256 y) {
    alignas(32) double products[8];
    _mm256_store_pd(products, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)),
                                            _mm256_cvtps_pd(_mm256_castps256_ps128(y))));
    _mm256_store_pd(products + 4, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)),
                                                _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1))));
    for (const double p : products) {
        sum += p;
    }
}

// A table build's read of one channel's two captured periods, eight table samples at a time on
// machines with AVX2: each lane through the scalar loop's operations (the ring read by gathers:
// the same values), the sums in the scalar loop's order.
struct CapturedPeriods {
    const float* ring;
    const std::int32_t* nearI0;
    const std::int32_t* nearI1;
    const float* nearFraction;
    const std::int32_t* farI0;
    const std::int32_t* farI1;
    const float* farFraction;
    const float* blends;
    float* input;
    float* nearPeriod;  // null: not kept
    float* farPeriod;
};

struct PeriodSums {
    double aa = 0.0;
    double bb = 0.0;
    double ab = 0.0;
    double energy = 0.0;
};

// One capture tap per lane: the two neighbouring samples and the fraction between them.
__attribute__((target("avx2"))) inline __m256 readTapsWide(const float* ring, const std::int32_t* i0,
                                                           const std::int32_t* i1, const float* fraction) {
    const __m256 s0 = _mm256_i32gather_ps(ring, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i0)), 4);
    const __m256 s1 = _mm256_i32gather_ps(ring, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i1)), 4);
    return _mm256_add_ps(s0, _mm256_mul_ps(_mm256_sub_ps(s1, s0), _mm256_loadu_ps(fraction)));
}

__attribute__((target("avx2"))) void readCapturedPeriodsWide(const CapturedPeriods& p, PeriodSums& sums) {
    PeriodSums s = sums;
    const __m256 one = _mm256_set1_ps(1.0f);
    for (std::size_t j = 0; j < WavetableResynth::kTableSize; j += 8) {
        const __m256 a = readTapsWide(p.ring, p.nearI0 + j, p.nearI1 + j, p.nearFraction + j);
        const __m256 b = readTapsWide(p.ring, p.farI0 + j, p.farI1 + j, p.farFraction + j);
        const __m256 blend = _mm256_loadu_ps(p.blends + j);
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, blend), b), _mm256_mul_ps(blend, a));
        _mm256_storeu_ps(p.input + j, v);
        if (p.nearPeriod != nullptr) {
            _mm256_storeu_ps(p.nearPeriod + j, a);
            _mm256_storeu_ps(p.farPeriod + j, b);
        }
        addProducts(s.aa, a, a);
        addProducts(s.bb, b, b);
        addProducts(s.ab, a, b);
        addProducts(s.energy, v, v);
    }
    sums = s;
}

// A table from the inverse transform's output, eight samples at a time on machines with AVX2
// (the scalar loop's operations); returns the table's energy added to `energy` in order.
__attribute__((target("avx2"))) double finishTableWide(const float* input, float scale, float* table, double energy) {
    const __m256 divisor = _mm256_set1_ps(scale);
    const __m256 zero = _mm256_setzero_ps();
    for (std::size_t j = 0; j < WavetableResynth::kTableSize; j += 8) {
        const __m256 v = _mm256_div_ps(_mm256_loadu_ps(input + j), divisor);
        const __m256 finite = _mm256_and_ps(v, _mm256_cmp_ps(_mm256_sub_ps(v, v), zero, _CMP_EQ_OQ));
        _mm256_storeu_ps(table + j, finite);
        addProducts(energy, finite, finite);
    }
    return energy;
}

}  // namespace

void WavetableResynth::prepare(double newRate, std::size_t fftSize) {
    sampleRate = static_cast<float>(newRate);
    fftSizeN = static_cast<float>(fftSize);
    phaseHistory.assign(fftSize + 1, {0.0, 0.0});
    const auto captureLength = 2 * static_cast<std::size_t>(std::ceil(newRate / 50.0)) + 8;
    for (auto& ring : captureRing) {
        ring.assign(captureLength, 0.0f);
    }
    tableTables.prepare(kTableSize, FftTables::InverseScale::None, FftTables::Forms::Real);
    tableInput.assign(kTableSize, 0.0f);
    tableFft.assign(kHalfTable + 1, {});
    measureFft.assign(kHalfTable + 1, {});
    nearPeriod.assign(kTableSize, 0.0f);
    farPeriod.assign(kTableSize, 0.0f);
    for (std::size_t i = 0; i <= kTableSize; ++i) {
        periodWindow[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(kTableSize)));
    }
    designInterval = std::max(1, static_cast<int>(0.004 * newRate));
    rampStep = static_cast<float>(1.0 / std::max(0.006 * newRate, 1.0));
    reset();
}

void WavetableResynth::reset() {
    // Everything a freshly prepared path starts from: a reset path must play exactly as a new
    // one (the restart that process makes when the path resumes reads running and
    // designCountdown, so they go back too).
    running = 0;
    designCountdown = 0;
    tableAge = designInterval;
    readPhase = 0.0;
    writePhase = 0.0;
    historyPos = 0;
    historyFill = 0;
    std::fill(phaseHistory.begin(), phaseHistory.end(), std::pair<double, double>{0.0, 0.0});
    delayedReadPhase = 0.0;
    delayedWritePhase = 0.0;
    currentPitch = 0.0f;
    heldPitch = 0.0f;
    wetAmount = 0.0f;
    targetWet = 0.0f;
    filterMix = 0.0f;
    filterMixTarget = 0.0f;
    rampRemaining = 0;
    coefficientsSet = 0;
    pitchSeen = 0;
    active = 0;
    current = 0;
    tableIsIdentity = {0, 0};
    previousCaptureValid = 0;
    captureTurn = 0.0;
    stableSamples = 0;
    lastPitch = 0.0f;
    capturePos = 0;
    captureFill = 0;
    for (auto& ring : captureRing) {
        std::fill(ring.begin(), ring.end(), 0.0f);
    }
    currentRatio = 1.0f;
    stepPitch = -1.0f;  // no steps yet
    stepRatio = -1.0f;
    voiceHz = 0.0f;
    measuredHz = 0.0f;
    voiceFollowFactor = 1.0f;
    followPitch = -1.0f;
    followVoiceHz = -1.0f;
    crossfadeAmount = 1.0f;
    crossfadeStep = 1.0f;
    clearLowpassState();
    setLowpass({});
    lowpassTarget = {};
    for (SectionCoefficients& increment : lowpassIncrement) {
        increment = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    }
    for (auto& table : tables) {
        for (auto& channel : table) {
            channel.fill(0.0f);
        }
    }
}

void WavetableResynth::designLowpass(float pitchHz) {
    const float f = isVoicePitch(pitchHz) ? pitchHz : std::max(heldPitch, kLowestPitchHz);
    // Fully in when the table rate 256 f is at most the output rate, out from 1.25 times it.
    const float target = std::clamp((sampleRate / (static_cast<float>(kTableSize) * f) - 0.8f) / 0.2f, 0.0f, 1.0f);
    const bool wasOff = filterMixTarget == 0.0f && filterMix == 0.0f;
    filterMixTarget = target;
    if (target == 0.0f && filterMix == 0.0f) {
        return;
    }
    if (wasOff) {
        clearLowpassState();
        coefficientsSet = 0;
    }
    const float cutoff = std::min(0.35f * static_cast<float>(kTableSize) * f, 0.45f * sampleRate);
    lowpassTarget = butterworthLowpass(cutoff, sampleRate);
    if (coefficientsSet == 0) {
        setLowpass(lowpassTarget);
    }
    const ButterworthSections now = lowpass();
    const auto steps = static_cast<float>(designInterval);
    for (std::size_t i = 0; i < now.size(); ++i) {
        lowpassIncrement[i] = {_mm_set1_ps((lowpassTarget[i].b0 - now[i].b0) / steps),
                               _mm_set1_ps((lowpassTarget[i].a1 - now[i].a1) / steps),
                               _mm_set1_ps((lowpassTarget[i].a2 - now[i].a2) / steps)};
    }
    rampRemaining = designInterval;
    coefficientsSet = 1;
}

void WavetableResynth::process(float left, float right, float pitchHz, bool valid) {
    if (!valid && wetAmount == 0.0f && targetWet == 0.0f) {
        if (running != 0) {
            captureFill = 0;
            pitchSeen = 0;
            running = 0;
            active = 0;
        }
        return;
    }
    if (running == 0) {
        tableAge = designInterval;
        running = 1;
        designCountdown = 0;
        clearLowpassState();
        coefficientsSet = 0;
        rampRemaining = 0;
        readPhase = 0.0;
        writePhase = 0.0;
        heldPitch = 0.0f;
        historyPos = 0;
        historyFill = 0;
        stableSamples = 0;
        lastPitch = 0.0f;
        previousCaptureValid = 0;
        voiceHz = 0.0f;
        measuredHz = 0.0f;
    }

    if (designCountdown-- < 1) {
        designLowpass(pitchHz);
        designCountdown = designInterval - 1;
    }
    if (rampRemaining > 0) {
        if (--rampRemaining == 0) {
            setLowpass(lowpassTarget);
        } else {
            for (std::size_t i = 0; i < std::size(lowpassLanes); ++i) {
                SectionCoefficients& lanes = lowpassLanes[i];
                const SectionCoefficients& step = lowpassIncrement[i];
                lanes.b0 = _mm_add_ps(lanes.b0, step.b0);
                lanes.a1 = _mm_add_ps(lanes.a1, step.a1);
                lanes.a2 = _mm_add_ps(lanes.a2, step.a2);
            }
        }
    }

    if (filterMix < filterMixTarget) {
        filterMix = std::min(filterMix + rampStep, filterMixTarget);
    } else if (filterMix > filterMixTarget) {
        filterMix = std::max(filterMix - rampStep, filterMixTarget);
    }
    std::array<float, 2> x = {left, right};
    if (filterMix > 0.0f || filterMixTarget > 0.0f) {
        // Both channels through the three sections at once, in lanes 0 and 1: each lane takes
        // the steps of sectionStep in the same order.
        const __m128 tiny = _mm_set1_ps(1e-20f);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 in = _mm_setr_ps(left, right, 0.0f, 0.0f);
        __m128 y = in;
        for (std::size_t i = 0; i < std::size(lowpassLanes); ++i) {
            const SectionCoefficients& section = lowpassLanes[i];
            SectionLanes& state = lowpassState[i];
            const __m128 bx = _mm_mul_ps(section.b0, y);
            y = _mm_add_ps(bx, state.s1);
            __m128 s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), bx), _mm_mul_ps(section.a1, y)), state.s2);
            __m128 s2 = _mm_sub_ps(bx, _mm_mul_ps(section.a2, y));
            s1 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(s1, magnitude), tiny), s1);
            s2 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(s2, magnitude), tiny), s2);
            state.s1 = s1;
            state.s2 = s2;
        }
        const __m128 mixed = _mm_add_ps(in, _mm_mul_ps(_mm_sub_ps(y, in), _mm_set1_ps(filterMix)));
        alignas(16) float out[4];
        _mm_store_ps(out, mixed);
        x = {out[0], out[1]};
    }

    tableAge = std::min(tableAge + 1, designInterval + static_cast<int>(kTableSize));
    const std::size_t captureLength = captureRing[0].size();
    for (std::size_t ch = 0; ch < 2; ++ch) {
        captureRing[ch][capturePos] = x[ch];
    }
    if (++capturePos == captureLength) {
        capturePos = 0;
    }
    captureFill = std::min(captureFill + 1, captureLength);

    float pitch = pitchHz;
    if (isVoicePitch(pitch)) {
        if (lastPitch <= 0.0f || pitch > lastPitch * kTwoSemitones || pitch * kTwoSemitones < lastPitch) {
            stableSamples = 0;
            targetWet = 0.0f;
            previousCaptureValid = 0;
            voiceHz = 0.0f;
            measuredHz = 0.0f;
        }
        stableSamples = std::min(stableSamples + 1, captureLength);
        lastPitch = pitch;
        if (pitchSeen == 0) {
            readPhase = 0.0;
            writePhase = 0.0;
            pitchSeen = 1;
        }
    } else {
        targetWet = 0.0f;
        stableSamples = 0;
        lastPitch = 0.0f;
        pitch = 0.0f;
        previousCaptureValid = 0;
        voiceHz = 0.0f;
        measuredHz = 0.0f;
    }
    // Following a glide, the path holds the pitch its own captures measured instead of the
    // analysed one (found again only when either changed).
    if (pitch > 0.0f && followVoice != 0) {
        if (pitch != followPitch || voiceHz != followVoiceHz) {
            voiceFollowFactor = followFor(pitch);
            followPitch = pitch;
            followVoiceHz = voiceHz;
        }
        if (voiceFollowFactor != 1.0f) {
            pitch *= voiceFollowFactor;
        }
    } else {
        voiceFollowFactor = 1.0f;
    }
    currentPitch = pitch;
    if (pitch > 0.0f) {
        heldPitch = pitch;
    }

    // The held pitch moves only with an analysis and the ratio only with a frame: the steps
    // are divided out again only when either changed.
    if (heldPitch != stepPitch || currentRatio != stepRatio) {
        const double rate = sampleRate;
        readPhaseStep = static_cast<double>(heldPitch) / rate;
        writePhaseStep = static_cast<double>(heldPitch) * currentRatio / rate;
        stepPitch = heldPitch;
        stepRatio = currentRatio;
    }
    const double readStep = readPhaseStep;
    const double writeStep = writePhaseStep;
    // Both accumulators in two lanes, each taking frac's steps (below 2^31 in magnitude the
    // whole part fits a 32-bit truncation; beyond, the scalar frac).
    {
        const __m128d x = _mm_add_pd(_mm_setr_pd(readPhase, writePhase), _mm_setr_pd(readStep, writeStep));
        const __m128d sign = _mm_set1_pd(-0.0);
        if (_mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, x), _mm_set1_pd(2147483648.0))) == 3) {
            __m128d whole = _mm_or_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(x)), _mm_and_pd(x, sign));
            whole = _mm_sub_pd(whole, _mm_and_pd(_mm_cmpgt_pd(whole, x), _mm_set1_pd(1.0)));
            const __m128d phases = _mm_sub_pd(x, whole);
            readPhase = _mm_cvtsd_f64(phases);
            writePhase = _mm_cvtsd_f64(_mm_unpackhi_pd(phases, phases));
        } else {
            readPhase = frac(readPhase + readStep);
            writePhase = frac(writePhase + writeStep);
        }
    }
    phaseHistory[historyPos] = {readPhase, writePhase};
    if (++historyPos == phaseHistory.size()) {
        historyPos = 0;
    }
    historyFill = std::min(historyFill + 1, phaseHistory.size());
    if (historyFill == phaseHistory.size()) {
        // The entry the position now points at was written N samples ago.
        delayedReadPhase = phaseHistory[historyPos].first;
        delayedWritePhase = phaseHistory[historyPos].second;
    } else {
        const double n = fftSizeN;
        delayedReadPhase = frac(readPhase - readStep * n);
        delayedWritePhase = frac(writePhase - writeStep * n);
    }
}

void WavetableResynth::frame(bool valid, float ratio, float formantFactor, float preservation, bool geometric,
                             const VoiceEnvelopeAnalyzer& analyzer) {
    if (!valid || currentPitch < kLowestPitchHz) {
        targetWet = 0.0f;
        return;
    }
    if (pathPrepared != 0 && (!analyzer.frameActive() || analyzer.harmonicVoiced() == 0.0f)) {
        targetWet = 0.0f;
        return;
    }
    const float period = sampleRate / currentPitch;
    const auto needed = static_cast<std::size_t>(std::ceil(2.0f * period)) + 2;
    if (stableSamples < needed || captureFill < needed) {
        return;  // wait for two clean periods
    }
    currentRatio = ratio;
    if (tableAge < designInterval) {
        return;
    }
    buildTables(ratio, formantFactor, preservation, geometric, analyzer, period);
    tableAge = 0;
}

void WavetableResynth::harmonicGains(const FormantRatio& formant, const VoiceEnvelopeAnalyzer& analyzer,
                                     std::array<float, kHalfTable>& gains) const {
    if (referenceArithmetic()) {
        for (std::size_t k = 1; k < kHalfTable; ++k) {
            gains[k] = analyzer.harmonicGain(formant, static_cast<float>(k) * currentPitch);
        }
        return;
    }
    // Four at a time, as the shifter's fast frames find them: the envelope's roll-off by a
    // polynomial logarithm and the gain by a polynomial exponential. Slot 0 (0 Hz) gives 1.
    alignas(16) std::array<float, kHalfTable> hz{};
    alignas(16) std::array<float, kHalfTable> envelope{};
    alignas(16) std::array<float, kHalfTable> logGain{};
    for (std::size_t k = 1; k < kHalfTable; ++k) {
        hz[k] = static_cast<float>(k) * currentPitch;
    }
    analyzer.harmonicEnvelopesFast(hz.data(), envelope.data(), kHalfTable);
    analyzer.harmonicLogGainsFast(formant, hz.data(), envelope.data(), logGain.data(), kHalfTable);
    for (std::size_t k = 0; k < kHalfTable; k += 4) {
        _mm_storeu_ps(gains.data() + k, expPs(_mm_load_ps(logGain.data() + k)));
    }
}

WavetableResynth::HarmonicFactor WavetableResynth::harmonicFactor(std::size_t k, float ratio, bool identity,
                                                                  float g) const {
    HarmonicFactor factor;
    const float h = static_cast<float>(k) * currentPitch;
    const float taper = std::clamp((0.495f * sampleRate - ratio * h) / (0.035f * sampleRate), 0.0f, 1.0f);
    if (!identity) {
        factor.real = g * taper;
        return factor;
    }
    factor.identity = true;
    if (g == 1.0f) {
        factor.zero = true;
        return factor;
    }
    // The part of the formant correction that the vocoder leaves out, with the capture low-pass
    // divided out where it passes at least a quarter.
    const std::complex<float> r = lowpassResponse(h);
    const float magnitude = std::abs(r);
    if (!std::isfinite(magnitude)) {
        factor.zero = true;
        return factor;
    }
    const float s = (pathPrepared != 0 && g < 1.0f) ? std::sqrt(std::max(g, 0.0f)) : 1.0f;
    const float pass = std::clamp((magnitude - 0.25f) * 4.0f, 0.0f, 1.0f);
    factor.complex = (g - s) * taper * pass * std::conj(r) / std::max(magnitude * magnitude, 0.0625f);
    return factor;
}

void WavetableResynth::buildTables(float ratio, float formantFactor, float preservation, bool geometric,
                                   const VoiceEnvelopeAnalyzer& analyzer, float period) {
    const FormantRatio formant = makeFormantRatio(ratio, formantFactor, preservation, geometric);
    const int c = 1 - current;
    const bool identity = std::fabs(ratio - 1.0f) <= 1e-6f;
    tableIsIdentity[static_cast<std::size_t>(c)] = identity ? 1 : 0;

    double sumAA = 0.0;
    double sumBB = 0.0;
    double sumAB = 0.0;
    double periodEnergy = 0.0;
    double tableEnergy = 0.0;
    const float scale = static_cast<float>(kTableSize);
    std::array<std::complex<float>, kHalfTable> turn{};  // the same turn for both channels
    float movingWet = 0.0f;
    std::array<HarmonicFactor, kHalfTable> harmonicFactors{};  // identity tables
    alignas(16) std::array<float, kHalfTable> realFactors;     // shifted tables
    // Where each table sample reads the capture (two neighbouring periods) and how it blends
    // them: the same for both channels, found once.
    // Four table samples at a time, each lane taking the scalar steps: the delay within one
    // period of the newest sample whose phase is j / 256, in double precision, then as a float.
    // readPhase is in [0, 1) and j / 256 too, so the phase difference x is in (-1, 1) and its
    // whole part (as the accumulators' frac finds it) is -1 below zero, else a zero of x's sign.
    const auto length = static_cast<std::int32_t>(captureRing[0].size());
    CaptureTaps nearTaps;
    CaptureTaps farTaps;
    alignas(16) std::array<float, kTableSize> blends;
    alignas(16) std::array<std::int32_t, kTableSize> windowIndex;
    alignas(16) std::array<float, kTableSize> windowFraction;
    {
        const __m128d phase = _mm_set1_pd(readPhase);
        const __m128d periodD = _mm_set1_pd(static_cast<double>(period));
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d minusOne = _mm_set1_pd(-1.0);
        const __m128d zero = _mm_setzero_pd();
        const __m128d sampleStep = _mm_set1_pd(1.0 / static_cast<double>(kTableSize));
        const __m128 periodF = _mm_set1_ps(period);
        const __m128 scaleF = _mm_set1_ps(scale);
        const __m128 zeroF = _mm_setzero_ps();
        const auto delays = [&](double j0) {
            // j / 256 is exact either as a product or a quotient (a power of two).
            const __m128d x = _mm_sub_pd(phase, _mm_mul_pd(_mm_setr_pd(j0, j0 + 1.0), sampleStep));
            const __m128d negative = _mm_cmplt_pd(x, zero);
            const __m128d whole =
                _mm_or_pd(_mm_and_pd(negative, minusOne), _mm_andnot_pd(negative, _mm_and_pd(x, sign)));
            return _mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(x, whole), periodD));
        };
        for (std::size_t j = 0; j < kTableSize; j += 4) {
            const auto j0 = static_cast<double>(j);
            const __m128 d = _mm_movelh_ps(delays(j0), delays(j0 + 2.0));
            captureTaps(length, d, nearTaps, j);
            captureTaps(length, _mm_add_ps(d, periodF), farTaps, j);
            if (!identity) {
                const __m128 position =
                    _mm_min_ps(scaleF, _mm_max_ps(zeroF, _mm_div_ps(_mm_mul_ps(scaleF, d), periodF)));
                __m128i i0 = _mm_cvttps_epi32(position);
                // At most 255: position reaches 256 at most.
                i0 = _mm_add_epi32(i0, _mm_cmpgt_epi32(i0, _mm_set1_epi32(kTableSize - 1)));
                _mm_store_si128(reinterpret_cast<__m128i*>(windowIndex.data() + j), i0);
                _mm_store_ps(windowFraction.data() + j, _mm_sub_ps(position, _mm_cvtepi32_ps(i0)));
            }
        }
    }
    for (std::size_t j = 0; j < kTableSize; ++j) {
        float blend = 0.75f;
        if (!identity) {
            const auto i0 = static_cast<std::size_t>(windowIndex[j]);
            blend = periodWindow[i0] + (periodWindow[i0 + 1] - periodWindow[i0]) * windowFraction[j];
        }
        blends[j] = blend;
    }
    // Following the voice, the newest two captured periods (one held period apart) also measure
    // the voice's own pitch: see measureVoice.
    const bool measure = followVoice != 0 && !identity;
    const bool wide = wideVectors();
    // The scalar loops below run where the eight-lane forms do not.
    const std::size_t scalarSamples = wide ? 0 : kTableSize;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const float* ring = captureRing[ch].data();
        if (wide) {
            const bool keep = measure && ch == 0;
            const CapturedPeriods periods{ring,
                                          nearTaps.i0.data(),
                                          nearTaps.i1.data(),
                                          nearTaps.fraction.data(),
                                          farTaps.i0.data(),
                                          farTaps.i1.data(),
                                          farTaps.fraction.data(),
                                          blends.data(),
                                          tableInput.data(),
                                          keep ? nearPeriod.data() : nullptr,
                                          keep ? farPeriod.data() : nullptr};
            PeriodSums sums{sumAA, sumBB, sumAB, periodEnergy};
            readCapturedPeriodsWide(periods, sums);
            sumAA = sums.aa;
            sumBB = sums.bb;
            sumAB = sums.ab;
            periodEnergy = sums.energy;
        }
        for (std::size_t j = 0; j < scalarSamples; ++j) {
            const float a = readTap(ring, nearTaps, j);
            const float b = readTap(ring, farTaps, j);
            const float blend = blends[j];
            const float v = (1.0f - blend) * b + blend * a;
            tableInput[j] = v;
            if (measure && ch == 0) {
                nearPeriod[j] = a;
                farPeriod[j] = b;
            }
            sumAA += static_cast<double>(a) * a;
            sumBB += static_cast<double>(b) * b;
            sumAB += static_cast<double>(a) * b;
            periodEnergy += static_cast<double>(v) * v;
        }
        forwardReal(tableTables, tableInput.data(), tableFft.data());
        if (ch == 0) {
            // The captured period's waveform moves against the read phase as far as the
            // voice's pitch differs from the held pitch. The ratio was computed for the held
            // (detected) pitch, which lags the voice: a table that carried that movement on
            // top of the ratio would add the detector's lag back into the shifted voice (about
            // half of a sung vibrato came through a SuperTune correction). So each shifted
            // table is turned back by the movement since the first of its run and plays
            // exactly the held pitch times the ratio. Identity tables correct the vocoder's
            // output in place and are never turned.
            const bool continues = !identity && previousCaptureValid != 0 && active != 0 &&
                                   tableIsIdentity[static_cast<std::size_t>(current)] == 0;
            const double movement = continues ? periodMovement() : 0.0;
            captureTurn = continues ? captureTurn + std::clamp(movement, -kLargestTurn, kLargestTurn) : 0.0;
            // The correlation of two neighbouring periods (below) also falls when the voice
            // moves away from the held pitch, as at the end of a fast glide, which the
            // detector follows some 10 ms late: the two periods read one held period apart no
            // longer match. Fading the path out then left the vocoder (which shifts the voice
            // as sung) and the table (which plays the held pitch times the ratio) in the mix
            // together, two pitches up to a semitone apart, heard and read as a pitch far
            // below both. So while the captures move by more than kMovingCents against the held
            // pitch, the path keeps the wet amount that the agreement of this capture with the
            // previous one, moved back by that movement, gives: a periodic voice that glides
            // stays on the table, a voice that stops being periodic still leaves it.
            if (continues && movementCents(movement, period) > kMovingCents) {
                movingWet = wetForCorrelation(movedSimilarity(movement));
            }
            std::copy_n(tableFft.begin(), previousCapture.size(), previousCapture.begin());
            previousCaptureValid = identity ? 0 : 1;
        }
        if (captureTurn != 0.0) {
            if (ch == 0 && referenceArithmetic()) {
                for (std::size_t k = 1; k < kHalfTable; ++k) {
                    const double angle =
                        2.0 * std::numbers::pi * static_cast<double>(k) * captureTurn / static_cast<double>(kTableSize);
                    turn[k] =
                        std::complex<float>(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
                }
            } else if (ch == 0) {
                // Harmonic k turns k times as far as the fundamental: one rotation in double
                // precision, repeated (its rounding stays far below the float result's).
                const double angle = 2.0 * std::numbers::pi * captureTurn / static_cast<double>(kTableSize);
                const std::complex<double> step(std::cos(angle), std::sin(angle));
                std::complex<double> rotation = step;
                for (std::size_t k = 1; k < kHalfTable; ++k) {
                    turn[k] =
                        std::complex<float>(static_cast<float>(rotation.real()), static_cast<float>(rotation.imag()));
                    rotation = std::complex<double>(rotation.real() * step.real() - rotation.imag() * step.imag(),
                                                    rotation.real() * step.imag() + rotation.imag() * step.real());
                }
            }
            for (std::size_t k = 1; k < kHalfTable; ++k) {
                tableFft[k] *= turn[k];
            }
        }
        tableFft[0] = {};
        tableFft[kHalfTable] = {};
        // The harmonics' gains are the same for both channels: found with the first.
        if (ch == 0) {
            std::array<float, kHalfTable> gains{};
            harmonicGains(formant, analyzer, gains);
            if (identity) {
                for (std::size_t k = 1; k < kHalfTable; ++k) {
                    harmonicFactors[k] = harmonicFactor(k, ratio, true, gains[k]);
                }
            } else {
                // A shifted table's factors are real, g times the taper (harmonicFactor's
                // steps four harmonics at a time, each lane in their order; the clamp as
                // std::clamp takes it).
                const __m128 pitch = _mm_set1_ps(currentPitch);
                const __m128 ratios = _mm_set1_ps(ratio);
                const __m128 top = _mm_set1_ps(0.495f * sampleRate);
                const __m128 width = _mm_set1_ps(0.035f * sampleRate);
                const __m128 zero = _mm_setzero_ps();
                const __m128 one = _mm_set1_ps(1.0f);
                for (std::size_t k = 0; k < kHalfTable; k += 4) {
                    const auto k0 = static_cast<float>(k);
                    const __m128 h = _mm_mul_ps(_mm_setr_ps(k0, k0 + 1.0f, k0 + 2.0f, k0 + 3.0f), pitch);
                    const __m128 q = _mm_div_ps(_mm_sub_ps(top, _mm_mul_ps(ratios, h)), width);
                    const __m128 below = _mm_cmplt_ps(q, zero);
                    const __m128 above = _mm_cmplt_ps(one, q);
                    const __m128 taper = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(_mm_or_ps(below, above), q));
                    _mm_store_ps(realFactors.data() + k, _mm_mul_ps(_mm_loadu_ps(gains.data() + k), taper));
                }
            }
        }
        if (identity) {
            for (std::size_t k = 1; k < kHalfTable; ++k) {
                const HarmonicFactor& factor = harmonicFactors[k];
                std::complex<float>& bin = tableFft[k];
                if (factor.zero) {
                    bin = {};
                } else {
                    bin *= factor.complex;
                }
            }
        } else {
            // Each bin's real and imaginary parts times its factor: harmonic 1 alone, then two
            // harmonics per vector (bins 0 and N/2 stay zero).
            auto* parts = reinterpret_cast<float*>(tableFft.data());
            parts[2] *= realFactors[1];
            parts[3] *= realFactors[1];
            for (std::size_t k = 2; k < kHalfTable; k += 2) {
                const __m128 pair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(realFactors.data() + k)));
                _mm_storeu_ps(parts + 2 * k, _mm_mul_ps(_mm_loadu_ps(parts + 2 * k), _mm_unpacklo_ps(pair, pair)));
            }
        }
        inverseReal(tableTables, tableFft.data(), tableInput.data());
        auto& table = tables[static_cast<std::size_t>(c)][ch];
        if (wide) {
            tableEnergy = finishTableWide(tableInput.data(), scale, table.data(), tableEnergy);
        }
        for (std::size_t j = 0; j < scalarSamples; ++j) {
            const float v = tableInput[j] / scale;
            table[j] = finiteOrZero(v);
            tableEnergy += static_cast<double>(table[j]) * table[j];
        }
    }

    if (pathPrepared != 0) {
        // A table may be at most 6 dB louder than the captured periods; an identity correction
        // no louder than they are.
        const double allowed = (identity ? 1.0 : 4.0) * periodEnergy;
        if (tableEnergy > allowed && tableEnergy > 1e-30) {
            const auto gain = static_cast<float>(std::sqrt(allowed / tableEnergy));
            for (auto& channel : tables[static_cast<std::size_t>(c)]) {
                for (float& v : channel) {
                    v *= gain;
                }
            }
        }
    }

    if (measure) {
        measureVoice();
    } else {
        voiceHz = 0.0f;
        measuredHz = 0.0f;
    }

    // Correlation of the last two periods.
    const double correlation = sumAB / std::sqrt(std::max(sumAA * sumBB, 1e-20));
    targetWet = std::max(wetForCorrelation(correlation), movingWet);
    current = c;
    crossfadeAmount = active != 0 ? 0.0f : 1.0f;
    active = 1;
    crossfadeStep = 1.0f / static_cast<float>(std::max(designInterval, 1));
}

float WavetableResynth::followFor(float analysedPitch) const {
    if (!(voiceHz > 0.0f) || !(analysedPitch > 0.0f)) {
        return 1.0f;
    }
    const float cents = 1200.0f * std::log2(voiceHz / analysedPitch);
    const float size = std::fabs(cents);
    if (!(size <= kFollowLimitCents)) {
        return 1.0f;
    }
    const float taken = std::clamp((size - kFollowFromCents) / (kFollowWhollyCents - kFollowFromCents), 0.0f, 1.0f);
    return taken > 0.0f ? std::exp2(taken * cents / 1200.0f) : 1.0f;
}

double WavetableResynth::periodMovement() const {
    return spectrumShift(tableFft.data(), previousCapture.data(), kLargestMovement);
}

double WavetableResynth::spectrumShift(const std::complex<float>* now, const std::complex<float>* before,
                                       double largest) {
    // The slope of the phase differences of the harmonics, weighted by their strength: first
    // from the lowest four (which cannot wrap for any movement believed), then from all of
    // them, each difference unwrapped against the first estimate. A period moved later by d
    // samples turns harmonic k by -2 pi k d/256.
    const auto estimate = [&](std::size_t highest, double guess) {
        double num = 0.0;
        double den = 0.0;
        for (std::size_t k = 1; k <= highest; ++k) {
            const std::complex<float> cross = now[k] * std::conj(before[k]);
            const double weight = std::abs(cross);
            const double expected =
                -2.0 * std::numbers::pi * static_cast<double>(k) * guess / static_cast<double>(kTableSize);
            double difference = std::arg(cross);
            difference += 2.0 * std::numbers::pi * std::round((expected - difference) / (2.0 * std::numbers::pi));
            num += weight * static_cast<double>(k) * difference;
            den += weight * static_cast<double>(k) * static_cast<double>(k);
        }
        const double d = den > 0.0 ? -num / den * static_cast<double>(kTableSize) / (2.0 * std::numbers::pi) : 0.0;
        return std::isfinite(d) ? d : 0.0;
    };
    return estimate(kMovementHarmonics, std::clamp(estimate(4, 0.0), -largest, largest));
}

double WavetableResynth::shiftedSimilarity(const std::complex<float>* now, const std::complex<float>* before,
                                           double shift) {
    // The normalised correlation of `now` with `before` moved by `shift` table samples, over
    // the harmonics that measure a movement.
    double cross = 0.0;
    double newEnergy = 0.0;
    double oldEnergy = 0.0;
    for (std::size_t k = 1; k <= kMovementHarmonics; ++k) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) * shift / static_cast<double>(kTableSize);
        const std::complex<double> a(now[k]);
        const std::complex<double> b(before[k]);
        cross += (a * std::conj(b) * std::polar(1.0, angle)).real();
        newEnergy += std::norm(a);
        oldEnergy += std::norm(b);
    }
    const double similarity = cross / std::sqrt(std::max(newEnergy * oldEnergy, 1e-40));
    return std::isfinite(similarity) ? similarity : 0.0;
}

void WavetableResynth::measureVoice() {
    // The newest captured period (near) and the one a held period before it (far), each read at
    // the same phases of the held pitch. A voice whose period P is shorter than the held period
    // H repeats before the far read: the far period is the near one moved later by 256 (H - P)
    // / H table samples, so the voice sings the held pitch divided by 1 - shift / 256. Taken
    // over the newest two periods, this reading lags a glide by about one period, where the
    // analysis and the detector lag it by two to three.
    forwardReal(tableTables, nearPeriod.data(), measureFft.data());
    std::copy_n(measureFft.begin(), nearSpectrum.size(), nearSpectrum.begin());
    forwardReal(tableTables, farPeriod.data(), measureFft.data());
    const double shift = spectrumShift(measureFft.data(), nearSpectrum.data(), kLargestTurn);
    const double relative = 1.0 - shift / static_cast<double>(kTableSize);
    const float previous = measuredHz;
    measuredHz = 0.0f;
    if (relative > 0.5 && std::isfinite(relative) &&
        shiftedSimilarity(measureFft.data(), nearSpectrum.data(), shift) >= kMeasureSimilarity) {
        measuredHz = static_cast<float>(static_cast<double>(currentPitch) / relative);
    }
    // Followed only once the voice settles: two readings a table apart within kSettledCents.
    voiceHz = 0.0f;
    if (measuredHz > 0.0f && previous > 0.0f &&
        std::fabs(1200.0f * std::log2(measuredHz / previous)) <= kSettledCents) {
        voiceHz = measuredHz;
    }
}

double WavetableResynth::movementCents(double movement, float period) const {
    // The read phase ran through tableAge / period periods since the previous capture, and
    // the captured period moved by `movement` table samples against it.
    const double periods = static_cast<double>(tableAge) / static_cast<double>(period);
    if (!(periods > 0.0)) {
        return 0.0;
    }
    return 1200.0 * std::log2(1.0 + std::fabs(movement) / static_cast<double>(kTableSize) / periods);
}

double WavetableResynth::movedSimilarity(double movement) const {
    return shiftedSimilarity(tableFft.data(), previousCapture.data(), movement);
}

float WavetableResynth::wetForCorrelation(double correlation) {
    // 0.58 or less gives no wet signal, 0.88 or more all of it.
    return std::clamp(static_cast<float>((correlation - 0.58) / 0.3), 0.0f, 1.0f);
}

void WavetableResynth::mix(float& left, float& right) {
    if (wetAmount < targetWet) {
        wetAmount = std::min(wetAmount + rampStep, targetWet);
    } else if (wetAmount > targetWet) {
        wetAmount = std::max(wetAmount - rampStep, targetWet);
    }
    crossfadeAmount = std::min(crossfadeAmount + crossfadeStep, 1.0f);
    if (wetAmount <= 0.0f) {
        active = 0;
        return;
    }
    const auto oldTable = static_cast<std::size_t>(1 - current);
    const auto newTable = static_cast<std::size_t>(current);
    // Where the two tables are read: the same for both channels.
    const bool oldIdentity = tableIsIdentity[oldTable] != 0;
    const bool newIdentity = tableIsIdentity[newTable] != 0;
    const TableTap oldTap = tableTap(oldIdentity ? delayedReadPhase : delayedWritePhase);
    // Both tables of one kind read at the same phase: the same tap.
    const TableTap newTap =
        newIdentity == oldIdentity ? oldTap : tableTap(newIdentity ? delayedReadPhase : delayedWritePhase);
    const float wet = wetAmount;
    const float crossfade = crossfadeAmount;
    const auto readChannel = [&](std::size_t ch, float v) {
        float older = readTap(tables[oldTable][ch], oldTap);
        if (oldIdentity) {
            older += v;
        }
        float newer = readTap(tables[newTable][ch], newTap);
        if (newIdentity) {
            newer += v;
        }
        return v + wet * (older + (newer - older) * crossfade - v);
    };
    left = readChannel(0, left);
    right = readChannel(1, right);
}

std::complex<float> WavetableResynth::lowpassResponse(float hz) const {
    if (filterMix <= 0.0f) {
        return {1.0f, 0.0f};
    }
    const float m = filterMix;
    const float omega = 2.0f * std::numbers::pi_v<float> * hz / sampleRate;
    return (1.0f - m) + m * cascadeResponse(lowpass(), omega);
}

float WavetableResynth::tableWeight(float hz) const {
    if (active == 0) {
        return 0.0f;
    }
    const auto older = static_cast<float>(tableIsIdentity[static_cast<std::size_t>(1 - current)]);
    const auto newer = static_cast<float>(tableIsIdentity[static_cast<std::size_t>(current)]);
    const float identityShare = older * (1.0f - crossfadeAmount) + newer * crossfadeAmount;
    const float magnitude = std::abs(lowpassResponse(hz));
    if (!std::isfinite(magnitude)) {
        return 0.0f;
    }
    return identityShare * wetAmount * std::clamp((magnitude - 0.25f) * 4.0f, 0.0f, 1.0f);
}

}  // namespace morvaskelde::vudozizudiru
