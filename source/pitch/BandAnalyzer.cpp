#include "pitch/BandAnalyzer.h"

#include "pitch/NumericHelpers.h"
#include "pitch/SampleHelpers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>

namespace morvaskelde::vudozizudiru {
namespace {

struct BandEdges {
    float lo;
    float hi;
};

constexpr std::array<BandEdges, BandAnalyzer::kBands> kBandEdges = {{
    {1400.0f, 3100.0f},
    {3100.0f, 5100.0f},
    {5100.0f, 9000.0f},
    {9000.0f, 13500.0f},
    {13500.0f, 24000.0f},
}};

constexpr float kFadeStartHz = 1400.0f;
constexpr float kFadeWidthHz = 850.0f;
constexpr float kPeriodicEnough = 0.75f;

float cleanPower(float p) {
    return std::isfinite(p) && p > 0.0f ? p : 0.0f;
}

// to[i] = end[-1 - i] for i < count.
void copyReversed(const float* end, std::size_t count, float* to) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(end - i - 4);
        _mm_storeu_ps(to + i, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    for (; i < count; ++i) {
        to[i] = end[-1 - static_cast<std::ptrdiff_t>(i)];
    }
}

}  // namespace

void BandAnalyzer::prepare(double rate, std::size_t frameSize, std::size_t hop) {
    bins = 0;
    fftSize = frameSize;
    sampleRate = static_cast<float>(rate);
    const std::size_t binCount = frameSize / 2 + 1;
    const auto ringLength = frameSize + static_cast<std::size_t>(std::ceil(0.04 * rate)) + 8;
    for (auto& ring : hpRing) {
        ring.assign(ringLength, 0.0f);
    }
    bandMask.assign(binCount, 0.0f);
    window = std::max<std::size_t>(8, static_cast<std::size_t>(std::ceil(0.006 * rate)));
    const std::size_t workLength = window + static_cast<std::size_t>(std::ceil(0.021 * rate)) + 4;
    for (auto& w : work) {
        w.assign(workLength, 0.0f);
    }
    evaluationInterval = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(0.002 * rate)));
    windowOffset = frameSize > window ? (frameSize - window) / 2 : 0;

    hpCoefficient = static_cast<float>(-std::expm1(-9424.77796076938 / rate));
    const auto h = static_cast<double>(hop);
    attack = static_cast<float>(-std::expm1(-h / (0.0015 * rate)));
    release = static_cast<float>(-std::expm1(-h / (0.006 * rate)));

    const double n = static_cast<double>(frameSize);
    bandCount = 0;
    for (std::size_t i = 0; i < kBands; ++i) {
        const BandEdges& e = kBandEdges[i];
        bandStart[i] = std::min(static_cast<std::size_t>(std::ceil(n * e.lo / rate)), binCount);
        bandEnd[i] = std::min(static_cast<std::size_t>(std::ceil(n * e.hi / rate)), binCount);
        bandCentre[i] = (std::min(sampleRate / 2.0f, e.hi) + e.lo) / 2.0f;
        if (bandEnd[i] > bandStart[i] + 3) {
            bandCount = i + 1;
        }
    }
    bins = binCount;
    reset();
}

void BandAnalyzer::reset() {
    for (auto& ring : hpRing) {
        std::fill(ring.begin(), ring.end(), 0.0f);
    }
    for (auto& w : work) {
        std::fill(w.begin(), w.end(), 0.0f);
    }
    hpState = {};
    bandWeight.fill(0.0f);
    std::fill(bandMask.begin(), bandMask.end(), 0.0f);
    ringPos = 0;
    ringFill = 0;
    sinceEvaluation = evaluationInterval;
    periodicity = 0.0f;
    evaluationCurrent = 0;
    maskedShare = 0.0f;
    anyMasked = 0;
}

void BandAnalyzer::push(float left, float right) {
    if (hpRing[0].empty()) {
        return;
    }
    evaluationCurrent = 0;
    // Both channels side by side in the low two lanes; every lane computes the scalar
    // operations of one channel in their order (no fused multiply-adds).
    // hpState[stage][channel]: the four floats load as {stage 0 L, R, stage 1 L, R}.
    static_assert(sizeof(hpState) == 4 * sizeof(float));
    const __m128 states = _mm_loadu_ps(hpState[0].data());
    __m128 x = _mm_setr_ps(clampSample(left), clampSample(right), 0.0f, 0.0f);
    const __m128 coefficient = _mm_set1_ps(hpCoefficient);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 tiny = _mm_set1_ps(1e-20f);
    // Two one-pole low-passes subtracted in cascade: a second-order high-pass.
    const auto stage = [&](__m128 state) {
        __m128 y = _mm_add_ps(state, _mm_mul_ps(_mm_sub_ps(x, state), coefficient));
        y = _mm_andnot_ps(_mm_cmplt_ps(_mm_andnot_ps(signMask, y), tiny), y);
        x = _mm_sub_ps(x, y);
        return y;
    };
    const __m128 first = stage(states);
    const __m128 second = stage(_mm_movehl_ps(states, states));
    _mm_storeu_ps(hpState[0].data(), _mm_movelh_ps(first, second));
    // A lane that is not finite (NaN, or not below infinity in magnitude) becomes 0.
    const __m128 finite = _mm_cmplt_ps(_mm_andnot_ps(signMask, x), _mm_set1_ps(std::numeric_limits<float>::infinity()));
    x = _mm_and_ps(x, finite);
    hpRing[0][ringPos] = _mm_cvtss_f32(x);
    hpRing[1][ringPos] = _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)));
    if (++ringPos == hpRing[0].size()) {
        ringPos = 0;
    }
    ringFill = std::min(ringFill + 1, hpRing[0].size());
    sinceEvaluation = std::min(sinceEvaluation + 1, evaluationInterval);
}

void BandAnalyzer::clearWeights() {
    bandWeight.fill(0.0f);
    std::fill(bandMask.begin(), bandMask.end(), 0.0f);
}

bool BandAnalyzer::evaluationReadsAsIn(const BandAnalyzer& other, float pitchHz) const {
    // periodicityAt reads the pitch, the previous periodicity, the ring (its contents, write
    // position and fill) and the sizes; its work buffers are scratch it writes before reading.
    const auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    if (evaluationCurrent == 0 || !same(evaluatedPitch, pitchHz) || !same(periodicityBefore, other.periodicity) ||
        !same(sampleRate, other.sampleRate) || fftSize != other.fftSize || window != other.window ||
        windowOffset != other.windowOffset || ringPos != other.ringPos || ringFill != other.ringFill) {
        return false;
    }
    for (std::size_t ch = 0; ch < hpRing.size(); ++ch) {
        if (hpRing[ch].size() != other.hpRing[ch].size() || work[ch].size() != other.work[ch].size() ||
            std::memcmp(hpRing[ch].data(), other.hpRing[ch].data(), hpRing[ch].size() * sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

void BandAnalyzer::frame(std::span<const float> power, float pitchHz, bool shifting, const BandAnalyzer* twin) {
    anyMasked = 0;
    maskedShare = 0.0f;
    if (!shifting || power.size() < bins || bins == 0) {
        clearWeights();
        return;
    }
    if (sinceEvaluation >= evaluationInterval) {
        const float before = periodicity;
        periodicity = twin != nullptr && twin != this && twin->evaluationReadsAsIn(*this, pitchHz)
                          ? twin->periodicity
                          : periodicityAt(pitchHz);
        periodicityBefore = before;
        evaluatedPitch = pitchHz;
        evaluationCurrent = 1;
        sinceEvaluation = 0;
    }
    float aperiodicity = 1.0f - smoothstep(std::clamp((periodicity - 0.45f) / 0.3f, 0.0f, 1.0f));
    // A periodic voice (no aperiodicity) sets every band's weight to 0 whatever the spectrum,
    // and with them every bin's mask (see below): the sums and the flatness (a logarithm per
    // bin) are found only where they can count.
    if (!(aperiodicity > 0.0f)) {
        clearWeights();
        return;
    }

    double total = 0.0;
    for (std::size_t k = 1; k < bins; ++k) {
        total += cleanPower(power[k]);
    }
    const double n = static_cast<double>(fftSize);
    if (total <= n * n * 1e-12) {
        clearWeights();
        return;
    }
    const bool pitched = isVoicePitch(pitchHz);
    if (!pitched) {
        // Without a pitch, noise must carry at least 40 to 60 % of the energy above 1400 Hz.
        double upper = 0.0;
        for (std::size_t k = bandStart[0]; k < bins; ++k) {
            upper += cleanPower(power[k]);
        }
        aperiodicity *= smoothstep(static_cast<float>((upper / total - 0.4) / 0.2));
    }

    // Without a pitch the share of the upper bands may still leave no aperiodicity.
    const bool weighs = aperiodicity > 0.0f;
    for (std::size_t i = 0; i < bandCount; ++i) {
        if (!weighs) {
            bandWeight[i] = 0.0f;
            continue;
        }
        const std::size_t start = bandStart[i];
        const std::size_t end = bandEnd[i];
        const std::size_t width = end > start ? end - start : 0;
        double bandPower = 0.0;
        for (std::size_t k = start; k < end; ++k) {
            bandPower += cleanPower(power[k]);
        }
        float u = 0.0f;
        if (width > 3 && bandPower > total * 1e-5) {
            const double floor = std::max(bandPower / static_cast<double>(width) * 1e-8, 1e-30);
            double logSum = 0.0;
            for (std::size_t k = start; k < end; ++k) {
                logSum += std::log(std::max(static_cast<double>(cleanPower(power[k])), floor));
            }
            const double geometricMean = std::exp(logSum / static_cast<double>(width));
            const auto flatness = static_cast<float>(static_cast<double>(width) * geometricMean / bandPower);
            u = aperiodicity * smoothstep((flatness - 0.18f) / 0.27f);
        }
        float& w = bandWeight[i];
        w += (u - w) * (u > w ? attack : release);
        if (w < 1e-5f) {
            w = 0.0f;
        }
    }

    // With every weight +0 every bin's mask is +0 (the interpolation between the finite band
    // centres and the fade-in are finite), and nothing is masked.
    bool unweighted = true;
    for (std::size_t i = 0; i < bandCount; ++i) {
        unweighted = unweighted && std::bit_cast<std::uint32_t>(bandWeight[i]) == 0u;
    }
    if (unweighted && bandCount > 0) {
        std::fill(bandMask.begin(), bandMask.begin() + static_cast<std::ptrdiff_t>(bins), 0.0f);
        return;
    }

    double masked = 0.0;
    std::size_t j = 0;
    const float binHz = sampleRate / static_cast<float>(fftSize);
    for (std::size_t k = 0; k < bins; ++k) {
        const float hz = static_cast<float>(k) * binHz;
        while (j + 2 < bandCount && hz > bandCentre[j + 1]) {
            ++j;
        }
        float weight = bandWeight[0];
        if (bandCount >= 2 && hz > bandCentre[0]) {
            const float span = bandCentre[j + 1] - bandCentre[j];
            weight = bandWeight[j] +
                     (bandWeight[j + 1] - bandWeight[j]) * std::clamp((hz - bandCentre[j]) / span, 0.0f, 1.0f);
        }
        // Past the fade-in smoothstep gives exactly 1: no call for most bins.
        const float s = (hz - kFadeStartHz) / kFadeWidthHz;
        const float fade = s >= 1.0f ? 1.0f : smoothstep(s);
        const float m = std::clamp(fade * weight, 0.0f, 1.0f);
        bandMask[k] = m;
        if (m > 0.0f) {
            anyMasked = 1;
        }
        masked += static_cast<double>(m) * m * cleanPower(power[k]);
    }
    maskedShare = static_cast<float>(std::clamp(masked / total, 0.0, 1.0));
}

bool BandAnalyzer::copyHistory(float lag) {
    const std::size_t needed = static_cast<std::size_t>(std::ceil(1.04f * lag)) + windowOffset + window + 2;
    if (ringFill < needed) {
        return false;
    }
    const std::size_t length = hpRing[0].size();
    // work[n] is the sample n + windowOffset + 1 samples back: the ring read backwards from
    // `newest`, in at most two contiguous parts. Only what the search around this lag reads
    // (up to 1.036 lag + window + 1) is copied.
    const std::size_t newest = (ringPos + length - 1 - (windowOffset % length)) % length;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const float* ring = hpRing[ch].data();
        float* w = work[ch].data();
        const std::size_t count = std::min(work[ch].size(), needed - windowOffset);
        const std::size_t first = std::min(count, newest + 1);
        copyReversed(ring + newest + 1, first, w);
        copyReversed(ring + length, count - first, w + first);
    }
    return true;
}

float BandAnalyzer::scoreAt(float lag, double windowEnergy, double& energyRatio) const {
    const auto whole = static_cast<std::size_t>(lag);
    const float fraction = lag - static_cast<float>(whole);
    // Lane 0 sums the cross products, lane 1 the lagged energy, each in the scalar order
    // (channel by channel, sample by sample); the products of two floats are exact in double.
    __m128d sums = _mm_setzero_pd();
    const __m128 f = _mm_set1_ps(fraction);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const float* w = work[ch].data();
        const float* a = w + whole;
        std::size_t n = 0;
        for (; n + 4 <= window; n += 4) {
            const __m128 a4 = _mm_loadu_ps(a + n);
            const __m128 next = _mm_loadu_ps(a + n + 1);
            const __m128 v4 = _mm_add_ps(a4, _mm_mul_ps(_mm_sub_ps(next, a4), f));
            const __m128 w4 = _mm_loadu_ps(w + n);
            const __m128d vLo = _mm_cvtps_pd(v4);
            const __m128d vHi = _mm_cvtps_pd(_mm_movehl_ps(v4, v4));
            const __m128d wLo = _mm_cvtps_pd(w4);
            const __m128d wHi = _mm_cvtps_pd(_mm_movehl_ps(w4, w4));
            // {w v, v v} for samples n, n + 1 (from the low halves), n + 2, n + 3 (high).
            const __m128d lo0 = _mm_mul_pd(_mm_unpacklo_pd(wLo, vLo), _mm_unpacklo_pd(vLo, vLo));
            const __m128d lo1 = _mm_mul_pd(_mm_unpackhi_pd(wLo, vLo), _mm_unpackhi_pd(vLo, vLo));
            const __m128d hi0 = _mm_mul_pd(_mm_unpacklo_pd(wHi, vHi), _mm_unpacklo_pd(vHi, vHi));
            const __m128d hi1 = _mm_mul_pd(_mm_unpackhi_pd(wHi, vHi), _mm_unpackhi_pd(vHi, vHi));
            sums = _mm_add_pd(sums, lo0);
            sums = _mm_add_pd(sums, lo1);
            sums = _mm_add_pd(sums, hi0);
            sums = _mm_add_pd(sums, hi1);
        }
        for (; n < window; ++n) {
            const float an = a[n];
            const float v = an + (a[n + 1] - an) * fraction;
            const __m128d vd = _mm_set1_pd(static_cast<double>(v));
            sums = _mm_add_pd(sums, _mm_mul_pd(_mm_setr_pd(static_cast<double>(w[n]), static_cast<double>(v)), vd));
        }
    }
    const double cross = _mm_cvtsd_f64(sums);
    const double lagged = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
    const double denominator = std::sqrt(windowEnergy * lagged);
    if (!(denominator > 1e-24)) {
        return -std::numeric_limits<float>::infinity();
    }
    energyRatio = windowEnergy / lagged;
    return static_cast<float>(cross / denominator);
}

float BandAnalyzer::periodicityAt(float pitchHz) {
    if (!isVoicePitch(pitchHz)) {
        return 0.0f;
    }
    float lag = sampleRate / pitchHz;
    if (!copyHistory(lag)) {
        return 1.0f;  // too little history: treat as periodic
    }
    double windowEnergy = 0.0;
    for (const std::vector<float>& w : work) {
        for (std::size_t n = 0; n < window; ++n) {
            windowEnergy += static_cast<double>(w[n]) * w[n];
        }
    }
    if (windowEnergy < 1e-24) {
        return 1.0f;
    }

    float best = -std::numeric_limits<float>::infinity();
    double bestRatio = std::numeric_limits<double>::infinity();
    const auto evaluate = [&](float at) {
        double ratio = 0.0;
        const float score = scoreAt(at, windowEnergy, ratio);
        if (score > best) {
            best = score;
            bestRatio = ratio;
        }
    };
    const auto search = [&](float around) {
        evaluate(around);
        for (int i = 1; i <= 6 && best < kPeriodicEnough; ++i) {
            evaluate((1.0f - 0.006f * static_cast<float>(i)) * around);
            evaluate((1.0f + 0.006f * static_cast<float>(i)) * around);
        }
    };
    search(lag);
    if (best < kPeriodicEnough && pitchHz >= 100.0f) {
        lag *= 2.0f;  // one octave lower
        if (!copyHistory(lag)) {
            return 1.0f;
        }
        search(lag);
    }
    // A decaying note: periodic before, and the window much quieter than one period earlier.
    if (periodicity >= kPeriodicEnough && best >= 0.25f && bestRatio < 0.04) {
        return 1.0f;
    }
    return std::clamp(best, 0.0f, 1.0f);
}

}  // namespace morvaskelde::vudozizudiru
