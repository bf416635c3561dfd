// The once-per-hop frame of the phase-vocoder shifter: analysis, peak-locked frequency shift,
// formant reshaping, noisy-band bypass, energy limiter and overlap-add.

#include "pitch/FastMath.h"
#include "pitch/FastPhase.h"
#include "pitch/FormantRatio.h"
#include "pitch/NumericHelpers.h"
#include "pitch/SampleHelpers.h"
#include "pitch/VocoderPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.14159265f;
constexpr float kUnityTolerance = 1e-6f;
// Eight shifted Hann^2 windows sum to 3.
constexpr float kOverlapGain = 1.0f / 3.0f;

// std::lround(x) as a float: the nearest whole number, halves away from zero. The frame asks
// for it for every bin; for 0 <= x < 2^23 it is found without the library call (the
// difference x - trunc(x) is exact there).
float harmonicNumber(float x)
{
    if (!(x >= 0.0f && x < 8388608.0f)) {
        return static_cast<float>(std::lround(x));
    }
    const auto whole = static_cast<float>(static_cast<std::int32_t>(x));
    return x - whole >= 0.5f ? whole + 1.0f : whole;
}

} // namespace

void VocoderPitchShifter::analysePhases()
{
    if (referenceArithmetic()) {
        analysePhasesExact();
        return;
    }
    // Four bins at a time: the phases by the polynomial atan2, everything else in exactly the
    // order and precision of the scalar form below (the phase wrap in double precision, which
    // is exact here).
    const std::size_t bins = fftSize_ / 2 + 1;
    const __m128 hop = _mm_set1_ps(static_cast<float>(hopSize_));
    const __m128d period = _mm_set1_pd(static_cast<double>(kTwoPi));
    const __m128d roundingShift = _mm_set1_pd(6755399441055744.0);
    const __m128 powerFloor = _mm_set1_ps(1e-16f);
    // x - n 2pi with n the nearest integer to x / 2pi (ties to even), exact for |x| < 2^20.
    const auto wrap = [&](__m128 x) {
        const __m128d lo = _mm_cvtps_pd(x);
        const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
        const __m128d nLo = _mm_sub_pd(_mm_add_pd(_mm_div_pd(lo, period), roundingShift),
                                       roundingShift);
        const __m128d nHi = _mm_sub_pd(_mm_add_pd(_mm_div_pd(hi, period), roundingShift),
                                       roundingShift);
        const __m128 rLo = _mm_cvtpd_ps(_mm_sub_pd(lo, _mm_mul_pd(nLo, period)));
        const __m128 rHi = _mm_cvtpd_ps(_mm_sub_pd(hi, _mm_mul_pd(nHi, period)));
        return _mm_movelh_ps(rLo, rHi);
    };
    const std::size_t vectorBins = bins & ~std::size_t{3};
    for (std::size_t k = 0; k < vectorBins; k += 4) {
        const __m128 expected = _mm_loadu_ps(expectedAdvance_.data() + k);
        __m128 p = _mm_setzero_ps();
        __m128 weighted = _mm_setzero_ps();
        for (Channel& c : channels_) {
            const float* x = reinterpret_cast<const float*>(c.spectrum.data() + k);
            const __m128 first = _mm_loadu_ps(x);
            const __m128 second = _mm_loadu_ps(x + 4);
            const __m128 re = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 phase = atan2Ps(im, re);
            float* previous = c.prevPhase.data() + k;
            __m128 deviation =
                wrap(_mm_sub_ps(_mm_sub_ps(phase, _mm_loadu_ps(previous)), expected));
            _mm_storeu_ps(previous, phase);
            // A non-finite deviation counts as 0 (x - x is 0 only for finite x).
            deviation = _mm_and_ps(deviation,
                                   _mm_cmpeq_ps(_mm_sub_ps(deviation, deviation), _mm_setzero_ps()));
            const __m128 magnitude2 = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
            p = _mm_add_ps(p, magnitude2);
            weighted = _mm_add_ps(
                weighted,
                _mm_div_ps(_mm_mul_ps(magnitude2, _mm_add_ps(deviation, expected)), hop));
        }
        _mm_storeu_ps(power_.data() + k, p);
        const __m128 voiced = _mm_cmpgt_ps(p, powerFloor);
        const __m128 frequency =
            _mm_or_ps(_mm_and_ps(voiced, _mm_div_ps(weighted, p)),
                      _mm_andnot_ps(voiced, _mm_loadu_ps(binOmega_.data() + k)));
        _mm_storeu_ps(instFrequency_.data() + k, frequency);
    }
    for (std::size_t k = vectorBins; k < bins; ++k) {
        analyseBin(k, [](float y, float x) { return fastAtan2(y, x); });
    }
}

void VocoderPitchShifter::analysePhasesExact()
{
    const std::size_t bins = fftSize_ / 2 + 1;
    for (std::size_t k = 0; k < bins; ++k) {
        analyseBin(k, [](float y, float x) { return std::atan2(y, x); });
    }
}

template <typename Atan2>
void VocoderPitchShifter::analyseBin(std::size_t k, Atan2 atan2) noexcept
{
    const auto hop = static_cast<float>(hopSize_);
    float p = 0.0f;
    float weighted = 0.0f;
    for (Channel& c : channels_) {
        const std::complex<float> x = c.spectrum[k];
        const float phase = atan2(x.imag(), x.real());
        float deviation = wrapPhase(phase - c.prevPhase[k] - expectedAdvance_[k]);
        c.prevPhase[k] = phase;
        const float magnitude2 = std::norm(x);
        if (!std::isfinite(deviation)) {
            deviation = 0.0f;
        }
        p += magnitude2;
        weighted += magnitude2 * (deviation + expectedAdvance_[k]) / hop;
    }
    power_[k] = p;
    instFrequency_[k] = p > 1e-16f ? weighted / p : binOmega_[k];
}

bool VocoderPitchShifter::twinAnalysisMatches() const
{
    // Equal rings at the same position give equal spectra; equal previous phases then give
    // equal powers, frequencies and phases (analysePhases reads nothing else that differs
    // between two shifters of the same size). Compared bit for bit.
    const VocoderPitchShifter* t = analysisTwin_;
    if (t == nullptr || t == this || t->analysisFresh_ == 0 || t->fftSize_ != fftSize_
        || t->hopSize_ != hopSize_ || t->inputPos_ != inputPos_) {
        return false;
    }
    const std::size_t bins = fftSize_ / 2 + 1;
    for (std::size_t ch = 0; ch < channels_.size(); ++ch) {
        const Channel& mine = channels_[ch];
        const Channel& theirs = t->channels_[ch];
        if (std::memcmp(mine.input.data(), theirs.input.data(), fftSize_ * sizeof(float)) != 0
            || std::memcmp(mine.prevPhase.data(), theirs.phaseBefore.data(), bins * sizeof(float))
                   != 0) {
            return false;
        }
    }
    return true;
}

void VocoderPitchShifter::findPeakRegions()
{
    const std::size_t half = fftSize_ / 2;
    peakCount_ = 0;
    if (fftSize_ >= 4) {
        for (std::size_t k = 1; k < half; ++k) {
            const float p = power_[k];
            if (p >= power_[k - 1] && p > power_[k + 1] && p > 1e-12f) {
                peaks_[peakCount_++] = static_cast<std::uint32_t>(k);
            }
        }
    }
    if (peakCount_ == 0) {
        peaks_[0] = 1;
        peakCount_ = 1;
    }
    // Each bin belongs to the nearest peak; a bin half-way between two belongs to the lower.
    std::size_t j = 0;
    for (std::size_t k = 0; k <= half; ++k) {
        while (j + 1 < peakCount_ && peaks_[j] + peaks_[j + 1] < 2 * k) {
            ++j;
        }
        peakOfBin_[k] = peaks_[j];
    }
}

void VocoderPitchShifter::advancePeakPhases(float ratio)
{
    const auto hop = static_cast<float>(hopSize_);
    for (std::size_t i = 0; i < peakCount_; ++i) {
        const std::uint32_t p = peaks_[i];
        const std::uint32_t q = prevPeakOfBin_[p];
        // A peak that moved by at most two bins carries its phase on.
        const std::uint32_t distance = q > p ? q - p : p - q;
        const float previous = distance <= 2 ? prevPhaseOffset_[q] : prevPhaseOffset_[p];
        const float offset = wrapPhase((ratio - 1.0f) * instFrequency_[p] * hop + previous);
        phaseOffset_[p] = finiteOrZero(offset);
    }
}

float VocoderPitchShifter::limiterGainFor() const
{
    const std::size_t half = fftSize_ / 2;
    double in = 0.0;
    double out = 0.0;
    for (const Channel& c : channels_) {
        for (std::size_t k = 0; k <= half; ++k) {
            const double weight = (k == 0 || k == half) ? 1.0 : 2.0;
            in += weight * std::norm(std::complex<double>(c.spectrum[k]));
            out += weight * std::norm(std::complex<double>(c.synthesis[k]));
        }
    }
    if (!std::isfinite(in) || !std::isfinite(out) || in < 0.0 || out < 0.0) {
        return 0.0f;
    }
    if (out > 4.0 * in && out > 1e-30) {
        return static_cast<float>(std::sqrt(4.0 * in / out));
    }
    return 1.0f;
}

void VocoderPitchShifter::inverseAndOverlapAdd(Channel& channel, std::vector<float>& ring)
{
    const std::size_t n = fftSize_;
    inverseReal(tables_, channel.synthesis.data(), frame_.data());
    const std::size_t ringMask = 2 * n - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = window_[i] * frame_[i] * kOverlapGain;
        if (std::isfinite(v)) {
            ring[(outputPos_ + 1 + i) & ringMask] += v;
        }
    }
}

VocoderPitchShifter::BinPlacement VocoderPitchShifter::placeBin(
    std::size_t m, const SynthesisContext& f)
{
    const auto hop = static_cast<float>(hopSize_);
    const auto size = static_cast<float>(fftSize_);
    float t = 0.0f;
    float o = 0.0f;
    if (f.harmonic) {
        float h = 1.0f;
        if (m != 1) {
            h = std::max(1.0f, harmonicNumber(binOmega_[m] / f.omega0));
        }
        t = h * f.omega0;
        o = h * fundamentalPhase_;
        if (octaveMode_ != 0) {
            // A bin that now belongs to another harmonic takes that harmonic's phase: the
            // phase it accumulated for the old one would leave it out of phase with the
            // other bins of its new harmonic (with the voice's pitch moving, the bins
            // between two harmonics change sides, and the fundamental and the odd
            // harmonics cancelled until the voice sounded an octave up).
            o = harmonicPhasesValid_ != 0 && harmonicOfBin_[m] == h
                    ? wrapPhase(f.shiftFactor * t * hop + harmonicPhase_[m])
                    : wrapPhase(o);
            harmonicPhase_[m] = finiteOrZero(o);
            harmonicOfBin_[m] = h;
        }
    } else {
        const std::uint32_t p = peakOfBin_[m];
        t = instFrequency_[p];
        o = phaseOffset_[p];
    }
    if (!f.lowLatency) {
        o -= f.shiftFactor * t * size * 0.5f;  // phases refer to the frame centre
    }
    if (f.unity) {
        o = 0.0f;
    }
    float target = 0.0f;
    if (m > 0) {
        target = static_cast<float>(m) + f.shiftFactor * t * size / kTwoPi;
        if (!std::isfinite(target)) {
            target = static_cast<float>(m);
        }
    }
    const float base = std::floor(target);
    BinPlacement placement;
    placement.fraction = std::clamp(target - base, 0.0f, 1.0f);
    placement.first = static_cast<long>(base);
    placement.sourceHz = f.unity ? static_cast<float>(m) * (sampleRate_ / size)
                                 : std::fabs(t) * sampleRate_ / kTwoPi;
    placement.theta = placement.fraction * kPi + (m > 0 ? o : 0.0f);
    return placement;
}

float VocoderPitchShifter::softenForTables(float g, float sourceHz, const SynthesisContext& f) const
{
    if (f.unity && f.lowLatency && g != 1.0f) {
        // Where identity tables play, they carry part of the correction.
        const float s = (resynth_.isPrepared() && g < 1.0f) ? std::sqrt(std::max(g, 0.0f)) : 1.0f;
        const float c = resynth_.tableWeight(sourceHz);
        g += (s - g) * c;
    }
    return g;
}

// The two target bins of source bin m: b = floor(S) with 1 - fr, and b + 1, half a turn further
// (e^(i (fr - 1) pi) = -e^(i fr pi)), with -fr. A target below 0 adds its conjugate to bin |W|;
// one above N/2 is dropped.
template <typename WeightOf>
void VocoderPitchShifter::scatterBin(std::size_t m, const BinPlacement& placement,
                                     std::complex<float> rotation, float bypassShare,
                                     WeightOf weightOf)
{
    const std::size_t half = fftSize_ / 2;
    for (int step = 0; step < 2; ++step) {
        const long w = placement.first + step;
        const float amplitude = step == 0 ? 1.0f - placement.fraction : -placement.fraction;
        const auto targetBin = static_cast<std::size_t>(w < 0 ? -w : w);
        if (amplitude == 0.0f || targetBin > half) {
            continue;
        }
        const float weight = weightOf(step, targetBin);
        const std::complex<float> gain = (weight * amplitude * bypassShare) * rotation;
        for (Channel& c : channels_) {
            std::complex<float> y = gain * c.spectrum[m];
            if (w < 0) {
                y = std::conj(y);
            }
            c.synthesis[targetBin] += y;
        }
    }
}

void VocoderPitchShifter::synthesiseExact(const SynthesisContext& f)
{
    const std::size_t half = fftSize_ / 2;
    const VoiceEnvelopeAnalyzer& a = *f.analyzer;
    for (std::size_t m = 0; m <= half; ++m) {
        const BinPlacement placement = placeBin(m, f);
        float g = 1.0f;
        if (f.valid && f.formantActive) {
            g = a.harmonicGain(f.formant, placement.sourceHz);
        }
        g = softenForTables(g, placement.sourceHz, f);
        const std::complex<float> rotation(std::cos(placement.theta), std::sin(placement.theta));
        scatterBin(m, placement, rotation, bypassShareOf(m, f), [&](int, std::size_t targetBin) {
            if (f.valid) {
                return g;
            }
            if (f.formantActive) {
                return a.binEnvelopeGain(m, static_cast<float>(targetBin), f.formantFactor,
                                         preservation_, f.geometric);
            }
            return 1.0f;
        });
    }
}

void VocoderPitchShifter::synthesiseFast(const SynthesisContext& f)
{
    // In chunks: the placements and the logarithms of the gains bin by bin, then the rotations
    // and the gains four bins at a time, then the scatter.
    constexpr std::size_t kChunk = 64;
    alignas(16) float theta[kChunk];
    alignas(16) float sine[kChunk];
    alignas(16) float cosine[kChunk];
    alignas(16) float logGain[2][kChunk];
    alignas(16) float gain[2][kChunk];
    BinPlacement placements[kChunk];
    const std::size_t half = fftSize_ / 2;
    const VoiceEnvelopeAnalyzer& a = *f.analyzer;
    const bool harmonicGains = f.valid && f.formantActive;
    const bool binGains = !f.valid && f.formantActive;
    // The bins of one peak region (or of one harmonic) share their source frequency, and so
    // their harmonic-envelope gain: it is looked up once per run of equal frequencies.
    float lastSourceHz = std::numeric_limits<float>::quiet_NaN();
    float lastHarmonicLogGain = 0.0f;
    for (std::size_t start = 0; start <= half; start += kChunk) {
        const std::size_t count = std::min(kChunk, half + 1 - start);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t m = start + i;
            const BinPlacement placement = placeBin(m, f);
            placements[i] = placement;
            theta[i] = placement.theta;
            logGain[0][i] = 0.0f;
            logGain[1][i] = 0.0f;
            if (harmonicGains) {
                if (!(placement.sourceHz == lastSourceHz)) {
                    lastSourceHz = placement.sourceHz;
                    lastHarmonicLogGain = a.harmonicLogGain(f.formant, placement.sourceHz);
                }
                logGain[0][i] = lastHarmonicLogGain;
            } else if (binGains) {
                for (int step = 0; step < 2; ++step) {
                    const long w = placement.first + step;
                    const auto targetBin = static_cast<std::size_t>(w < 0 ? -w : w);
                    if (targetBin <= half) {
                        logGain[step][i] = a.binEnvelopeLogGain(
                            m, static_cast<float>(targetBin), f.formantFactor, preservation_,
                            f.geometric);
                    }
                }
            }
        }
        const std::size_t padded = (count + 3) & ~std::size_t{3};
        for (std::size_t i = count; i < padded; ++i) {
            theta[i] = 0.0f;
            logGain[0][i] = 0.0f;
            logGain[1][i] = 0.0f;
        }
        for (std::size_t i = 0; i < padded; i += 4) {
            __m128 s;
            __m128 c;
            sinCosPs(_mm_load_ps(theta + i), s, c);
            _mm_store_ps(sine + i, s);
            _mm_store_ps(cosine + i, c);
            _mm_store_ps(gain[0] + i, expPs(_mm_load_ps(logGain[0] + i)));
            _mm_store_ps(gain[1] + i, expPs(_mm_load_ps(logGain[1] + i)));
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t m = start + i;
            const BinPlacement& placement = placements[i];
            float g = harmonicGains ? gain[0][i] : 1.0f;
            g = softenForTables(g, placement.sourceHz, f);
            const std::complex<float> rotation(cosine[i], sine[i]);
            scatterBin(m, placement, rotation, bypassShareOf(m, f),
                       [&](int step, std::size_t) {
                           if (f.valid) {
                               return g;
                           }
                           return binGains ? gain[step][i] : 1.0f;
                       });
        }
    }
}

float VocoderPitchShifter::bypassShareOf(std::size_t m, const SynthesisContext& f) const
{
    return m < f.bypass.size() && f.bypass[m] > 0.0f ? 1.0f - f.bypass[m] : 1.0f;
}

void VocoderPitchShifter::processFrame(float ratio)
{
    const std::size_t n = fftSize_;
    const std::size_t half = n / 2;
    const std::size_t mask = n - 1;
    const auto hop = static_cast<float>(hopSize_);
    const bool shared = sharedAnalyzer_ != nullptr;
    const VoiceEnvelopeAnalyzer& a = activeAnalyzer();
    const bool valid = analysisValid();
    const float requested = ratio;

    // The own analyser's harmonic analysis, from its own input ring.
    if (!shared && valid) {
        ownAnalyzer_.analyse(nullptr, nullptr);
    }

    // An unvoiced frame without any pitch is not shifted when the owner requires a pitch.
    float r = ratio;
    if (requirePitch_ != 0 && valid && detectedPitchHz_ < kLowestPitchHz && a.harmonicVoiced() == 0.0f) {
        r = 1.0f;
    }
    const bool unity = std::fabs(r - 1.0f) <= kUnityTolerance;
    const float shiftFactor = r - 1.0f;

    // The fundamental for harmonic work; the live profiles follow its harmonics directly.
    const float f0 = (valid && a.harmonicF0() > 0.0f) ? a.harmonicF0() : detectedPitchHz_;
    const bool harmonic = lowLatency_ != 0 && f0 >= kLowestPitchHz;
    float omega0 = 0.0f;
    if (harmonic) {
        omega0 = kTwoPi * f0 / sampleRate_;
        fundamentalPhase_ = finiteOrZero(
            wrapPhase(shiftFactor * omega0 * hop + fundamentalPhase_));
    } else {
        harmonicPhasesValid_ = 0;
    }

    // Forward transforms of the N newest samples, oldest first; the twin's when it has just
    // transformed the same samples.
    const VocoderPitchShifter* twin = twinAnalysisMatches() ? analysisTwin_ : nullptr;
    for (std::size_t ch = 0; ch < channels_.size(); ++ch) {
        Channel& c = channels_[ch];
        if (twin != nullptr) {
            const AlignedVector<std::complex<float>>& same = twin->channels_[ch].spectrum;
            std::copy(same.begin(), same.end(), c.spectrum.begin());
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                frame_[i] = c.input[(i + inputPos_) & mask] * window_[i];
            }
            forwardReal(tables_, frame_.data(), c.spectrum.data());
        }
        // Bins 0..N/2 gather the shifted components.
        std::fill(c.synthesis.begin(), c.synthesis.end(), std::complex<float>{});
    }

    // Formant work wanted this frame.
    const float formantFactor = std::exp2(formantSemitones_ / 12.0f);
    const bool formantMoves = std::fabs(formantFactor - 1.0f) > kUnityTolerance;
    const bool geometric = geometricPreservation_ != 0;
    const bool geometricShift = geometric && formantMoves;
    const bool formantActive =
        (a.isEnvelopeUsable() || valid)
        && ((preservation_ > 0.0f && (!unity || formantMoves)) || geometricShift);

    // The own bin envelope from this frame's spectra.
    if (!valid && !shared && (formantActive || octaveVoicesActive_ != 0)) {
        ownAnalyzer_.analyse(channels_[0].spectrum.data(), channels_[1].spectrum.data());
    }

    // The ratio at which this frame reads the envelope; the energy limiter runs only while the
    // harmonic envelope can change the level. The wavetable path takes the same settings.
    const FormantRatio formant = makeFormantRatio(r, formantFactor, preservation_, geometric);
    const bool limiterOn = valid && formantActive && formant.isActive();
    if (lowLatency_ != 0) {
        resynth_.frame(valid, r, formantFactor, preservation_, geometric, a);
    }

    // Previous peak state; phases and power-weighted instantaneous frequencies.
    std::copy(phaseOffset_.begin(), phaseOffset_.end(), prevPhaseOffset_.begin());
    std::copy(peakOfBin_.begin(), peakOfBin_.end(), prevPeakOfBin_.begin());
    if (twin != nullptr) {
        std::copy(twin->power_.begin(), twin->power_.end(), power_.begin());
        std::copy(twin->instFrequency_.begin(), twin->instFrequency_.end(), instFrequency_.begin());
        for (std::size_t ch = 0; ch < channels_.size(); ++ch) {
            const Channel& same = twin->channels_[ch];
            Channel& c = channels_[ch];
            std::copy(same.phaseBefore.begin(), same.phaseBefore.end(), c.phaseBefore.begin());
            std::copy(same.prevPhase.begin(), same.prevPhase.end(), c.prevPhase.begin());
        }
    } else {
        for (Channel& c : channels_) {
            std::copy(c.prevPhase.begin(), c.prevPhase.end(), c.phaseBefore.begin());
        }
        analysePhases();
    }
    analysisFresh_ = 1;

    // Noisy bands, only while the frame is really being shifted.
    const bool shifting =
        requirePitch_ != 0 && valid && std::fabs(requested - 1.0f) > kUnityTolerance;
    bands_.frame(power_, f0, shifting);
    const std::span<const float> bypass = bands_.mask();

    // Peak-locked regions and their synthesis phases.
    findPeakRegions();
    advancePeakPhases(r);

    // Move every source bin to its target position.
    SynthesisContext context;
    context.analyzer = &a;
    context.formant = formant;
    context.bypass = bypass;
    context.harmonic = harmonic;
    context.lowLatency = lowLatency_ != 0;
    context.unity = unity;
    context.valid = valid;
    context.formantActive = formantActive;
    context.geometric = geometric;
    context.omega0 = omega0;
    context.shiftFactor = shiftFactor;
    context.formantFactor = formantFactor;
    if (referenceArithmetic()) {
        synthesiseExact(context);
    } else {
        synthesiseFast(context);
    }

    // The accumulated harmonic phases hold from now on.
    if (harmonic && octaveMode_ != 0) {
        harmonicPhasesValid_ = 1;
    }

    // Energy limiter: the formant correction may raise the frame energy by 6 dB at most.
    const float limit = limiterOn ? limiterGainFor() : 1.0f;
    if (limit < limiterGain_) {
        limiterGain_ = limit;
    } else {
        limiterGain_ += (limit - limiterGain_) * limiterRelease_;
        if (limit == 1.0f && limiterGain_ > 0.999999f) {
            limiterGain_ = 1.0f;
        }
    }
    const float applied = std::clamp(limiterGain_, 0.0f, 1.0f);
    if (applied < 1.0f) {
        for (Channel& c : channels_) {
            for (std::size_t k = 0; k <= half; ++k) {
                c.synthesis[k] = applied == 0.0f ? std::complex<float>{} : c.synthesis[k] * applied;
            }
        }
    }

    // The share of the noisy bands goes back to the vocoder in the wavetable mix.
    const std::size_t ringMask = 2 * n - 1;
    if (bands_.active()) {
        const float fraction = bands_.maskedFraction() * kOverlapGain;
        for (std::size_t i = 0; i < n; ++i) {
            vocoderWeightRing_[(outputPos_ + 1 + i) & ringMask] += window_[i] * window_[i] * fraction;
        }
    }

    // Inverse transforms and overlap-add; the noisy bands unshifted into the residual.
    for (Channel& c : channels_) {
        inverseAndOverlapAdd(c, c.output);
        if (bands_.active()) {
            for (std::size_t k = 0; k <= half; ++k) {
                const float b = k < bypass.size() ? bypass[k] : 0.0f;
                c.synthesis[k] = c.spectrum[k] * b;
            }
            inverseAndOverlapAdd(c, c.residual);
        }
    }
}

} // namespace morvaskelde::vudozizudiru
