/*
 * Builds two log-magnitude spectral envelopes of a voice from the samples and spectra its owner
 * feeds it. push takes every input sample: while any request is set, it low-passes and decimates
 * it into a ring for the harmonic section, and it always stores it in a 25 ms ring for linear
 * prediction. analyse runs the harmonic section once 8 ms of decimated samples have gathered: an
 * autocorrelation pitch estimate, a windowed FFT, per-harmonic levels resampled onto a fixed
 * frequency grid and smoothed. Unless correction is requested, it then builds the per-bin
 * envelope, by cepstrum for frames of 512 or more and by linear prediction for shorter ones. The
 * fast readers turn the harmonic envelope into formant log gains, and prepare must succeed before
 * any of this runs.
 */
#include "pitch/VoiceEnvelopeAnalyzer.h"

#include "pitch/FastMath.h"
#include "pitch/SampleHelpers.h"
#include "pitch/WideVectors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace morvaskelde::vudozizudiru {
namespace {

// Ring indices wrap with a bitwise and, which equals a modulo only because the ring size is a
// power of two.
constexpr std::size_t kRingMask = VoiceEnvelopeAnalyzer::kHarmonicFftSize - 1;
constexpr float kMinus60Db = -6.9077554f;  // ln(1e-3)
// The natural-log frequency distance between 0.72 x top and top, so rollOffSlope comes out as a
// fall per unit of ln(frequency).
constexpr float kSlopeSpan = 0.32850406f;  // -ln(0.72)

}  // namespace

VoiceEnvelopeAnalyzer::VoiceEnvelopeAnalyzer() = default;

bool VoiceEnvelopeAnalyzer::prepare(std::size_t frameSize, double rate) {
    // Refusal returns before anything is touched; frame sizes must be powers of two of at least
    // 128.
    if (frameSize < 128 || (frameSize & (frameSize - 1)) != 0 || !std::isfinite(rate) || rate < kLowestSampleRate ||
        rate > kHighestSampleRate) {
        return false;
    }
    // Zero marks the analyser unprepared while buffers are resized, so analyseHarmonics returns at
    // once if an allocation throws part way.
    frameLength = 0;

    // Harmonic section: factor to about 16 kHz behind a sixth-order Butterworth low-pass.
    decimation = std::max(1, static_cast<int>(std::lround(rate / 16000.0)));
    // Examples: 48 kHz gives decimation 3 and 16000 Hz; 44.1 kHz gives lround(2.76) = 3 and 14700
    // Hz; 192 kHz gives 12 and 16000 Hz; 16 kHz gives 1.
    decimatedRate = static_cast<float>(rate / decimation);
    // At 16 kHz decimated, 0.407 x 16000 = 6512 is capped to 6500 and analysisTop becomes 5850 Hz;
    // at 14700 Hz the cutoff is 5983 Hz.
    const float cutoff = std::min(0.407f * decimatedRate, 6500.0f);
    analysisTop = 0.9f * cutoff;
    decimationFilter = butterworthLowpass(cutoff, rate);
    harmonicTables.prepare(kHarmonicFftSize, FftTables::InverseScale::None, FftTables::Forms::Real);
    harmonicInput.assign(kHarmonicFftSize, 0.0f);
    harmonicBins.assign(kHarmonicFftSize / 2 + 1, {});
    // Fills N+1 points of a periodic Hann of length N, so analyseHarmonics can stretch it over any
    // window length by index scaling.
    for (std::size_t i = 0; i <= kHarmonicFftSize; ++i) {
        harmonicWindow[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                                    static_cast<double>(kHarmonicFftSize)));
    }
    // The filter's own log magnitude at each envelope grid point, floored at 0.25 so the droop
    // near and above cutoff is not over-corrected; harmonic levels subtract it.
    for (std::size_t i = 0; i < kEnvelopePoints; ++i) {
        const float omega =
            static_cast<float>(2.0 * std::numbers::pi * kEnvelopeSpacingHz * static_cast<double>(i) / rate);
        const float magnitude = std::abs(cascadeResponse(decimationFilter, omega));
        filterCompensation[i] = std::log(std::isfinite(magnitude) ? std::max(magnitude, 0.25f) : 0.25f);
    }
    // One frame every 8 ms of decimated samples: 128 at 16 kHz.
    frameInterval = std::max(1, static_cast<int>(std::lround(0.008f * decimatedRate)));
    const auto factor = static_cast<std::size_t>(decimation);
    // The hold after the last good frame, in decimated samples: at least one frame interval, or
    // the host frame length after decimation (4096 at 48 kHz gives ceil(4096/3) = 1366).
    holdLength = std::max(static_cast<std::size_t>(frameInterval), (frameSize + factor - 1) / factor);

    // Bin section.
    sampleRate = static_cast<float>(rate);
    binTables.prepare(frameSize, FftTables::InverseScale::DivideBySize, FftTables::Forms::Real);
    const std::size_t bins = frameSize / 2 + 1;
    fftInput.assign(frameSize, 0.0f);
    fftBins.assign(bins, {});
    binEnvelope.assign(bins, 0.0f);
    lifter.assign(bins, 0.0f);
    // Example, N = 2048 at 48 kHz: min(256, 120) = 120 and h = 60, so quefrency bins 1..60 pass,
    // 61..119 fade by a raised cosine and 120 upward are removed.
    lifterLength = std::min(frameSize / 8, static_cast<std::size_t>(std::ceil(0.0025 * rate)));
    const std::size_t h = lifterLength / 2;
    lifter[0] = 1.0f;
    for (std::size_t k = 1; k < bins; ++k) {
        if (k > lifterLength) {
            lifter[k] = 0.0f;
        } else if (k <= h) {
            lifter[k] = 1.0f;
        } else {
            lifter[k] = static_cast<float>(0.5 * (1.0 + std::cos(static_cast<double>(k - h) * std::numbers::pi /
                                                                 static_cast<double>(lifterLength - h))));
        }
    }
    // Example: 512 at 48 kHz has bins 93.75 Hz apart and qualifies; 512 at 192 kHz (375 Hz) does
    // not.
    canUseCepstrum = (frameSize > 511 && rate / static_cast<double>(frameSize) <= 200.0) ? 1 : 0;

    // 25 ms of full-rate input: 1200 samples at 48 kHz.
    const auto lpcLength = static_cast<std::size_t>(std::ceil(0.025 * rate));
    lpcRing.assign(lpcLength, 0.0f);
    lpcWork.assign(lpcLength, 0.0f);
    lpcWindow.assign(lpcLength, 0.0f);
    for (std::size_t l = 0; l < lpcLength; ++l) {
        lpcWindow[l] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(l) / static_cast<double>(lpcLength)));
    }
    // The linear prediction runs about every 15 ms, at most on every second hop.
    lpcInterval = std::max(2, static_cast<int>(std::lround(0.015 * rate / static_cast<double>(frameSize / 8))));

    // Set last, so a nonzero frameLength always means every buffer above has its size.
    frameLength = frameSize;
    reset();
    return true;
}

// The harmonic section is cleared only when requests go from all off to any on, so a ring and
// envelope left from before a pause are never read; repeating the same requests changes nothing
// else.
void VoiceEnvelopeAnalyzer::changeRequest(std::uint8_t correction, std::uint8_t octave, std::uint8_t enabled) {
    const bool wasClear = correctionRequested == 0 && octaveRequested == 0 && enableRequested == 0;
    correctionRequested = correction != 0 ? 1 : 0;
    octaveRequested = octave != 0 ? 1 : 0;
    enableRequested = enabled != 0 ? 1 : 0;
    if (wasClear && (correctionRequested != 0 || octaveRequested != 0 || enableRequested != 0)) {
        clearHarmonicSection();
    }
}

void VoiceEnvelopeAnalyzer::clearHarmonicSection() {
    // The count rises on every change to the harmonic results, so any copy keyed to it is taken as
    // stale.
    ++harmonicChangeCount;
    harmonicEnvelope.fill(0.0f);
    decimatedRing.fill(0.0f);
    decimationState = {};
    ringPos = 0;
    ringFill = 0;
    decimationCount = 0;
    frameCounter = 0;
    sinceGoodFrame = 0;
    harmonicsReady = 0;
    frameIsActive = 0;
    voicing = 0.0f;
    fundamentalHz = 0.0f;
    boostScale = 0.0f;
    // Neutral values until a frame sets them: the roll-off starts at the analysed top with slope
    // 2.
    envelopeTopHz = analysisTop;
    rollOffSlope = 2.0f;
}

// Keeps the sizes and the three requests; clears both sections' data and the pitch hint.
void VoiceEnvelopeAnalyzer::reset() {
    clearHarmonicSection();
    pitchHint = 0.0f;
    std::fill(fftInput.begin(), fftInput.end(), 0.0f);
    std::fill(fftBins.begin(), fftBins.end(), std::complex<float>{});
    std::fill(binEnvelope.begin(), binEnvelope.end(), 0.0f);
    std::fill(lpcRing.begin(), lpcRing.end(), 0.0f);
    lpcRingPos = 0;
    lpcRingFill = 0;
    lpcHopCounter = 0;
}

// The decimation filter runs only while some request is set; the LPC ring takes every sample
// regardless.
void VoiceEnvelopeAnalyzer::push(float x) {
    const float u = clampSample(x);
    if (correctionRequested != 0 || octaveRequested != 0 || enableRequested != 0) {
        const float y = cascadeStep(decimationFilter, decimationState, u);
        if (++decimationCount >= decimation) {
            decimationCount = 0;
            decimatedRing[ringPos] = y;
            ringPos = (ringPos + 1) & kRingMask;
            // Fill, gap and frame counters saturate, so long runs cannot overflow them.
            ringFill = std::min(ringFill + 1, kHarmonicFftSize);
            if (frameIsActive == 0) {
                // Counts only while no frame is active: the length of the current gap.
                sinceGoodFrame = std::min(sinceGoodFrame + 1, holdLength);
            }
            frameCounter = std::min(frameCounter + 1, frameInterval);
        }
    }
    if (!lpcRing.empty()) {
        lpcRing[lpcRingPos] = u;
        if (++lpcRingPos == lpcRing.size()) {
            lpcRingPos = 0;
        }
        lpcRingFill = std::min(lpcRingFill + 1, lpcRing.size());
    }
}

// Called once per hop. An enable request alone keeps push filling the ring but starts no harmonic
// frame; the bin envelope needs both channel spectra and is skipped for correction requests.
void VoiceEnvelopeAnalyzer::analyse(const std::complex<float>* left, const std::complex<float>* right) {
    if (correctionRequested != 0 || octaveRequested != 0) {
        analyseHarmonics();
    }
    if (correctionRequested != 0) {
        return;  // the correction shifter reads the harmonic envelope only
    }
    if (!binEnvelopeWanted() || left == nullptr || right == nullptr) {
        return;
    }
    // Short frames use linear prediction only every lpcInterval calls; longer ones take the
    // cepstrum of every frame.
    if (frameLength < 512) {
        if (++lpcHopCounter >= lpcInterval) {
            lpcHopCounter = 0;
            updateLpc();
        }
        return;
    }
    updateCepstral(left, right);
}

// ringBack(0) is the newest decimated sample (with ringPos 5, index 4); samplesBack must stay
// below the ring size.
float VoiceEnvelopeAnalyzer::ringBack(int samplesBack) const {
    return decimatedRing[(ringPos + kHarmonicFftSize - 1 - static_cast<std::size_t>(samplesBack)) & kRingMask];
}

// Normalised correlation of the newest count samples with those lag samples older, using every
// third sample; the 1e-18 floor keeps silence from dividing by zero.
float VoiceEnvelopeAnalyzer::correlationAt(int lag, int count) const {
    double cross = 0.0;
    double newer = 0.0;
    double older = 0.0;
    for (int j = 0; j < count; j += 3) {
        const double a = ringBack(j);
        const double b = ringBack(j + lag);
        cross += a * b;
        newer += a * a;
        older += b * b;
    }
    return static_cast<float>(cross / std::sqrt(std::max(older * newer, 1e-18)));
}

float VoiceEnvelopeAnalyzer::estimatePitch() const {
    const float r = decimatedRate;
    // At 16 kHz: count = 272 samples and the longest lag is at most 320 (50 Hz), further limited
    // by what the ring holds past count.
    const int count = std::max(60, static_cast<int>(std::floor(0.017f * r)));
    // Lags down to the period of the highest voice pitch.
    const int lo = std::max(5, static_cast<int>(std::floor(r / kHighestPitchHz)));
    const int hi = std::min(static_cast<int>(ringFill) - count - 2, static_cast<int>(std::floor(r / 50.0f)));
    // Fewer than about two scanned lags means no estimate: 0, read as unvoiced.
    if (lo + 2 >= hi) {
        return 0.0f;
    }
    const float hint = pitchHint;
    // A hint passing isVoicePitch is taken unchanged when its lag still correlates above 0.93,
    // which skips the scan.
    if (isVoicePitch(hint)) {
        const int m = static_cast<int>(std::lround(r / hint));
        if (lo <= m && m < hi && correlationAt(m, count) > 0.93f) {
            return hint;
        }
    }

    // Scan every second lag; a local maximum above the threshold becomes the candidate, and a
    // later (longer) lag must beat it clearly.
    float threshold = 0.71f;
    // After each candidate the threshold rises to its correlation plus 0.045, so a longer lag such
    // as a period multiple with about the same correlation does not replace it.
    int candidate = -1;
    float previous = correlationAt(lo - 2, count);
    float current = correlationAt(lo, count);
    for (int lag = lo; lag <= hi; lag += 2) {
        const float next = correlationAt(lag + 2, count);
        if (current > threshold && current > previous && current >= next) {
            candidate = lag;
            threshold = std::min(current + 0.045f, 1.0f);
        }
        previous = current;
        current = next;
    }
    if (candidate < 0) {
        return 0.0f;
    }
    // A parabola through the three correlations refines the lag; only a true maximum (negative
    // curvature) moves it, by at most one lag. Example: 0.90, 0.95, 0.92 give curvature -0.08 and
    // delta 0.125, so f0 = r / (lag + 0.125).
    const float below = correlationAt(candidate - 1, count);
    const float at = correlationAt(candidate, count);
    const float above = correlationAt(candidate + 1, count);
    const float curvature = below - 2.0f * at + above;
    float delta = 0.0f;
    if (curvature < -1e-5f) {
        delta = std::clamp((below - above) * 0.5f / curvature, -1.0f, 1.0f);
    }
    return r / (static_cast<float>(candidate) + delta);
}

// A frame that just ended restarts the gap count; the envelope and boost are dropped only once the
// gap reaches holdLength, so short dropouts keep the last envelope.
void VoiceEnvelopeAnalyzer::noFrame() {
    ++harmonicChangeCount;
    voicing = 0.0f;
    fundamentalHz = 0.0f;
    if (frameIsActive != 0) {
        sinceGoodFrame = 0;
    }
    frameIsActive = 0;
    if (sinceGoodFrame >= holdLength) {
        harmonicsReady = 0;
        harmonicEnvelope.fill(0.0f);
        boostScale = 0.0f;
    }
}

void VoiceEnvelopeAnalyzer::analyseHarmonics() {
    // Waits for a full frame interval of decimated samples since the last frame.
    if (frameLength == 0 || frameCounter < frameInterval) {
        return;
    }
    ++harmonicChangeCount;
    // Energy gate over the newest 4 ms.
    const int gateCount = std::min(std::max(1, static_cast<int>(0.004f * decimatedRate)), static_cast<int>(ringFill));
    // The gate covers the newest 4 ms; a mean power at or below 1e-12 per sample, or an empty
    // ring, counts as no frame.
    double energy = 0.0;
    for (int j = 0; j < gateCount; ++j) {
        const double v = ringBack(j);
        energy += v * v;
    }
    if (gateCount == 0 || energy <= gateCount * 1e-12) {
        frameCounter = 0;
        noFrame();
        return;
    }

    const float f0 = estimatePitch();
    fundamentalHz = f0;
    const bool voiced = isVoicePitch(f0);
    // Three periods when voiced, kept within 23..48 ms, else 30 ms. Example: f0 = 100 Hz gives 30
    // ms, 480 samples at 16 kHz; f0 = 200 Hz gives 15 ms, raised to 23 ms.
    const float seconds = voiced ? std::clamp(3.0f / f0, 0.023f, 0.048f) : 0.03f;
    const int window =
        std::min(static_cast<int>(std::lround(seconds * decimatedRate)), static_cast<int>(kHarmonicFftSize));
    // frameCounter stays at the interval, so the next call tries again.
    if (static_cast<int>(ringFill) < window) {
        return;  // wait for more samples
    }
    frameCounter = 0;

    // The newest `window` samples under a Hann window, zero-padded.
    for (int k = 0; k < window; ++k) {
        // Oldest sample first; the index k x size / window stretches the stored Hann over window
        // samples.
        const float sample = ringBack(window - 1 - k);
        const auto w = static_cast<std::size_t>((kHarmonicFftSize * static_cast<std::size_t>(k)) /
                                                static_cast<std::size_t>(window));
        harmonicInput[static_cast<std::size_t>(k)] = sample * harmonicWindow[w];
    }
    std::fill(harmonicInput.begin() + window, harmonicInput.end(), 0.0f);
    forwardReal(harmonicTables, harmonicInput.data(), harmonicBins.data());

    // beta is the bin spacing in Hz; n is the last bin below analysisTop, at most 511.
    const float beta = decimatedRate / static_cast<float>(kHarmonicFftSize);
    const int n = std::min(511, static_cast<int>(std::floor(analysisTop / beta)));
    float total = 0.0f;
    float peak = 0.0f;
    int peakBin = 1;
    for (int l = 1; l <= n; ++l) {
        const float p = std::norm(harmonicBins[static_cast<std::size_t>(l)]);
        binPower[static_cast<std::size_t>(l)] = p;
        total += p;
        if (p > peak) {
            peak = p;
            peakBin = l;
        }
    }
    if (!std::isfinite(total) || total < 1e-10f) {
        frameCounter = 0;
        noFrame();
        return;
    }
    // After a gap of more than one frame interval the next envelope is taken directly instead of
    // blended.
    if (frameIsActive == 0 && sinceGoodFrame >= static_cast<std::size_t>(frameInterval)) {
        harmonicsReady = 0;  // the smoothing restarts after a gap
    }
    frameIsActive = 1;
    sinceGoodFrame = 0;

    // Pure-tone test: the share of the energy around the strongest bin.
    {
        // The share of the power within a bins of the strongest one; v is 1 at a share of 0.984 or
        // less and 0 at 0.999 or more (0.99 gives 0.6). Once ready, a rising v moves a quarter of
        // the way per frame and a falling one drops at once.
        const int a = std::max(2, static_cast<int>(std::ceil(2048.0f / static_cast<float>(window))));
        float around = 0.0f;
        for (int l = std::max(1, peakBin - a); l <= std::min(n, peakBin + a); ++l) {
            around += binPower[static_cast<std::size_t>(l)];
        }
        const float c = std::clamp(around / std::max(total, 1e-20f), 0.0f, 1.0f);
        float v = std::clamp((0.999f - c) / 0.015f, 0.0f, 1.0f);
        if (harmonicsReady != 0) {
            v = std::min(v, boostScale + (v - boostScale) * 0.25f);
        }
        boostScale = v;
    }

    // Harmonic levels: the strongest bin around each harmonic when voiced, the mean power of
    // 160 Hz bands when not.
    const float grid = voiced ? f0 : 160.0f;
    // Voiced: plus or minus 22 % of f0, at least 1.1 bins. Unvoiced: 104 Hz either side of centres
    // 160 Hz apart, so neighbouring bands overlap.
    const float halfWidth = voiced ? std::max(0.22f * f0, 1.1f * beta) : 104.0f;
    int count = std::clamp(static_cast<int>(std::floor(analysisTop / grid)), 1, kMaxHarmonics);
    int lastAudible = 0;
    for (int c = 1; c <= count; ++c) {
        const float centre = static_cast<float>(c) * grid;
        const int start = std::clamp(static_cast<int>(std::ceil((centre - halfWidth) / beta)), 1, n);
        const int end = std::min(n, std::max(start, static_cast<int>(std::floor((centre + halfWidth) / beta))));
        float e = 0.0f;
        if (voiced) {
            for (int l = start; l <= end; ++l) {
                e = std::max(e, binPower[static_cast<std::size_t>(l)]);
            }
        } else {
            for (int l = start; l <= end; ++l) {
                e += binPower[static_cast<std::size_t>(l)];
            }
            e /= static_cast<float>(end - start + 1);
        }
        // Half the natural log of the power ratio to the strongest bin, a log amplitude of 0 or
        // below, floored at 1e-8 in power; the filter's droop at that frequency is then taken out.
        const float halfLambda = 0.5f * std::log(std::max(e, peak * 1e-8f) / peak);
        const float position = std::clamp(centre / kEnvelopeSpacingHz, 0.0f, kLastEnvelopeIndex);
        harmonicLevel[static_cast<std::size_t>(c)] = halfLambda - interpolateTable(filterCompensation, position, 170);
        // ln(1e-3) in amplitude is -60 dB; a voiced envelope ends at the highest harmonic within
        // 60 dB of the strongest.
        if (halfLambda > kMinus60Db) {
            lastAudible = c;
        }
    }
    if (voiced) {
        count = std::max(1, lastAudible);
    }
    // Level 0 copies the first harmonic, so the envelope is flat below f0.
    harmonicLevel[0] = harmonicLevel[1];

    // Positions are in harmonic numbers, clamped at count, so past the last harmonic the value
    // holds. A ready envelope moves 65 % of the way to each new frame.
    for (std::size_t i = 0; i < kEnvelopePoints; ++i) {
        const float x = std::min(kEnvelopeSpacingHz * static_cast<float>(i) / grid, static_cast<float>(count));
        const float value = interpolateTable(harmonicLevel, x, count);
        if (harmonicsReady != 0) {
            harmonicEnvelope[i] += (value - harmonicEnvelope[i]) * 0.65f;
        } else {
            harmonicEnvelope[i] = value;
        }
    }

    // Example: the envelope is -2.0 at 0.72 x top and -2.5 at top, so the slope is 0.5 / 0.3285 =
    // 1.52, kept within 0.5..4.
    envelopeTopHz = std::min(static_cast<float>(count) * grid, analysisTop);
    const auto onGrid = [this](float hz) {
        return interpolateTable(harmonicEnvelope, std::clamp(hz / kEnvelopeSpacingHz, 0.0f, kLastEnvelopeIndex), 170);
    };
    rollOffSlope = std::clamp((onGrid(0.72f * envelopeTopHz) - onGrid(envelopeTopHz)) / kSlopeSpan, 0.5f, 4.0f);

    // Flatness is the geometric over the arithmetic mean power, near 1 for flat noise; above 0.38
    // the frame counts as unvoiced. A frame without a voice pitch but with a peaky spectrum still
    // gets voicing 1.
    if (voiced) {
        voicing = 1.0f;
    } else {
        // Spectral flatness between 350 and 3800 Hz: noise is flat.
        const int from = std::max(1, static_cast<int>(std::floor(350.0f / beta)));
        const int to = std::min(n, static_cast<int>(std::floor(3800.0f / beta)));
        double logSum = 0.0;
        double sum = 0.0;
        for (int l = from; l <= to; ++l) {
            const double p = std::max(binPower[static_cast<std::size_t>(l)], peak * 1e-9f);
            logSum += std::log(p);
            sum += p;
        }
        const double bins = static_cast<double>(std::max(1, to - from + 1));
        const double flatness = sum > 0.0 ? std::exp(logSum / bins) / (sum / bins) : 0.0;
        voicing = flatness > 0.38 ? 0.0f : 1.0f;
    }
    harmonicsReady = 1;
}

void VoiceEnvelopeAnalyzer::updateCepstral(const std::complex<float>* left, const std::complex<float>* right) {
    const std::size_t n = frameLength;
    const std::size_t half = n / 2;
    float peakPower = 0.0f;
    std::size_t peakBin = 0;
    double total = 0.0;
    for (std::size_t k = 0; k <= half; ++k) {
        // The mean power of the two channels per bin, kept in fftInput until it becomes the log
        // magnitude.
        const float p = 0.5f * (std::norm(left[k]) + std::norm(right[k]));
        fftInput[k] = p;
        total += p;
        if (p > peakPower) {
            peakPower = p;
            peakBin = k;
        }
    }
    const float peakMagnitude = std::sqrt(peakPower);
    // Silence or a non-finite sum gives the kLnFloor envelope.
    if (!(peakMagnitude > 1e-12f) || !std::isfinite(total)) {
        std::fill(binEnvelope.begin(), binEnvelope.end(), kLnFloor);
        return;
    }
    // Fade the envelope out when one peak holds nearly all the energy (a pure tone has no
    // envelope to preserve).
    double around = 0.0;
    // The power within two bins of the peak; the gate is 1 when at least 10 % lies elsewhere and 0
    // at 1.5 % or less (5 % gives 0.41). A zero gate leaves a flat envelope of 0, so a pure tone
    // is not reshaped.
    for (std::size_t k = peakBin >= 2 ? peakBin - 2 : 0; k <= std::min(peakBin + 2, half); ++k) {
        around += fftInput[k];
    }
    const float gate = std::clamp(static_cast<float>((1.0 - around / total - 0.015) / 0.085), 0.0f, 1.0f);
    if (gate == 0.0f) {
        std::fill(binEnvelope.begin(), binEnvelope.end(), 0.0f);
        return;
    }

    // The real cepstrum of the log magnitudes (an even sequence), liftered, and back.
    const float floor = std::max(peakMagnitude * 1e-6f, 1e-12f);
    std::size_t first = 0;
    // Unless referenceArithmetic() holds, whole groups of four go through the vector path; the
    // remaining bins, or all in reference mode, use std::log.
    if (!referenceArithmetic()) {
        // Four bins at a time, the logarithm by a polynomial (within 2e-7 of the C library's).
        const __m128 lowest = _mm_set1_ps(floor);
        for (; first + 4 <= half + 1; first += 4) {
            const __m128 magnitude = _mm_sqrt_ps(_mm_loadu_ps(fftInput.data() + first));
            _mm_storeu_ps(fftInput.data() + first, logPs(_mm_max_ps(magnitude, lowest)));
        }
    }
    for (std::size_t k = first; k <= half; ++k) {
        fftInput[k] = std::log(std::max(std::sqrt(fftInput[k]), floor));
    }
    // Mirrors bins 1..half-1 into n-1..half+1, making the log spectrum an even length-n sequence
    // whose transform is real.
    for (std::size_t k = 1; k < half; ++k) {
        fftInput[n - k] = fftInput[k];
    }
    forwardReal(binTables, fftInput.data(), fftBins.data());
    // Only the real part is kept, times the lifter; the inverse then gives the smoothed log
    // magnitude per bin (this table set divides by the size).
    for (std::size_t k = 0; k <= half; ++k) {
        fftBins[k] = {fftBins[k].real() * lifter[k], 0.0f};
    }
    inverseReal(binTables, fftBins.data(), fftInput.data());
    for (std::size_t k = 0; k <= half; ++k) {
        const float v = gate * fftInput[k];
        // Non-finite values become kLnFloor.
        binEnvelope[k] = std::isfinite(v) ? v : kLnFloor;
    }
}

void VoiceEnvelopeAnalyzer::updateLpc() {
    const std::size_t length = lpcRing.size();
    // Nothing until 25 ms of input have entered.
    if (lpcRingFill < length) {
        return;
    }
    // Pre-emphasis and window in time order; the ring is full, so its oldest sample is at the
    // write position.
    lpcWork[0] = 0.0f;
    // Pre-emphasis x - 0.92 x previous lifts the high frequencies before the fit; the first sample
    // has no predecessor and is left 0.
    float previous = lpcRing[lpcRingPos];
    std::size_t index = lpcRingPos;
    for (std::size_t i = 1; i < length; ++i) {
        if (++index == length) {
            index = 0;
        }
        const float x = lpcRing[index];
        lpcWork[i] = (x - 0.92f * previous) * lpcWindow[i];
        previous = x;
    }

    // Autocorrelation up to the model order, summed in double.
    std::array<double, kLpcOrder + 1> r{};
    for (int lag = 0; lag <= kLpcOrder; ++lag) {
        double acc = 0.0;
        for (std::size_t i = static_cast<std::size_t>(lag); i < length; ++i) {
            acc += static_cast<double>(lpcWork[i]) * lpcWork[i - static_cast<std::size_t>(lag)];
        }
        r[static_cast<std::size_t>(lag)] = acc;
    }
    // A near-silent ring halves the log envelope each update, moving it towards flat 0.
    if (r[0] < 1e-8) {
        for (float& v : binEnvelope) {
            v *= 0.5f;  // decay towards flat
        }
        return;
    }
    const double r0 = r[0];
    for (double& v : r) {
        v /= r0;
    }

    // Levinson-Durbin with a 1 % white-noise floor and bounded reflection coefficients.
    std::array<double, kLpcOrder + 1> a{};
    std::array<double, kLpcOrder + 1> previousA{};
    a[0] = 1.0;
    // An error of 1.01 against r0 = 1 is the 1 % white-noise floor. Reflection coefficients within
    // plus or minus 0.98 keep the all-pole model stable, and the error never falls below 0.001.
    double error = 1.01;
    for (int i = 1; i <= kLpcOrder; ++i) {
        double acc = r[static_cast<std::size_t>(i)];
        for (int j = 1; j < i; ++j) {
            acc += a[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(i - j)];
        }
        const double k = std::clamp(-acc / error, -0.98, 0.98);
        previousA = a;
        for (int j = 1; j < i; ++j) {
            a[static_cast<std::size_t>(j)] =
                previousA[static_cast<std::size_t>(j)] + k * previousA[static_cast<std::size_t>(i - j)];
        }
        a[static_cast<std::size_t>(i)] = k;
        error = std::max((1.0 - k * k) * error, 0.001);
    }

    // The coefficients, zero-padded to the frame length, are transformed with the bin tables; the
    // envelope is -ln|A| per bin, at most ln 1e4 through the 1e-4 floor.
    std::fill(fftInput.begin(), fftInput.end(), 0.0f);
    for (int j = 0; j <= kLpcOrder; ++j) {
        fftInput[static_cast<std::size_t>(j)] = static_cast<float>(a[static_cast<std::size_t>(j)]);
    }
    forwardReal(binTables, fftInput.data(), fftBins.data());
    for (std::size_t k = 0; k < binEnvelope.size(); ++k) {
        const float target = -std::log(std::max(std::abs(fftBins[k]), 1e-4f));
        // Each update moves the envelope 72 % of the way to the new fit.
        binEnvelope[k] += (target - binEnvelope[k]) * 0.72f;
    }
}

namespace {

// harmonicEnvelopeAt for four positive finite frequencies (other lanes give values that the
// callers discard), with the roll-off's logarithm by the polynomial.
struct HarmonicEnvelopeReader {
    // The envelope table, the analysed top and the roll-off slope, all four lanes alike.
    const float* table;
    __m128 top;
    __m128 slope;

    // Frequencies above top read the table at top; the index is frequency over grid spacing,
    // clamped to the table, and interpolated linearly with both end points taken exactly. Above
    // top the value falls by slope x ln(hz / top): at twice top with slope 2 that is 2 ln 2 =
    // 1.386.
    __m128 at(__m128 hz) const {
        constexpr std::size_t kLast = VoiceEnvelopeAnalyzer::kEnvelopePoints - 1;
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 lastIndex = _mm_set1_ps(static_cast<float>(kLast));
        const __m128 x = _mm_min_ps(
            _mm_max_ps(_mm_div_ps(_mm_min_ps(hz, top), _mm_set1_ps(VoiceEnvelopeAnalyzer::kEnvelopeSpacingHz)), zero),
            lastIndex);
        const __m128i whole = _mm_cvttps_epi32(x);
        alignas(16) std::int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), whole);
        alignas(16) float lower[4];
        alignas(16) float upper[4];
        for (std::size_t j = 0; j < 4; ++j) {
            const auto i0 = static_cast<std::size_t>(index[j]);
            lower[j] = table[i0];
            upper[j] = table[std::min(i0 + 1, kLast)];
        }
        const __m128 l = _mm_load_ps(lower);
        const __m128 u = _mm_load_ps(upper);
        __m128 value = _mm_add_ps(l, _mm_mul_ps(_mm_sub_ps(u, l), _mm_sub_ps(x, _mm_cvtepi32_ps(whole))));
        // The ends of the table as the scalar interpolation takes them.
        const __m128 atFirst = _mm_cmple_ps(x, zero);
        const __m128 atLast = _mm_cmpge_ps(x, lastIndex);
        value = _mm_or_ps(_mm_and_ps(atFirst, _mm_set1_ps(table[0])), _mm_andnot_ps(atFirst, value));
        value = _mm_or_ps(_mm_and_ps(atLast, _mm_set1_ps(table[kLast])), _mm_andnot_ps(atLast, value));
        // The roll-off is forced to exactly 0 where the ratio is 1, so the polynomial log cannot
        // alter frequencies at or below top.
        const __m128 above = _mm_max_ps(_mm_div_ps(hz, top), one);
        const __m128 rollOff = _mm_andnot_ps(_mm_cmpeq_ps(above, one), _mm_mul_ps(slope, logPs(above)));
        return _mm_sub_ps(value, rollOff);
    }
};

// HarmonicEnvelopeReader::at for eight frequencies, each lane through the same operations
// (the table read by a gather: the same values).
struct HarmonicEnvelopeReaderWide {
    const float* table;
    float top;
    float slope;

    __attribute__((target("avx2"))) __m256 at(__m256 hz) const {
        constexpr std::size_t kLast = VoiceEnvelopeAnalyzer::kEnvelopePoints - 1;
        const __m256 zero = _mm256_setzero_ps();
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 topHz = _mm256_set1_ps(top);
        const __m256 lastIndex = _mm256_set1_ps(static_cast<float>(kLast));
        const __m256 x = _mm256_min_ps(
            _mm256_max_ps(
                _mm256_div_ps(_mm256_min_ps(hz, topHz), _mm256_set1_ps(VoiceEnvelopeAnalyzer::kEnvelopeSpacingHz)),
                zero),
            lastIndex);
        const __m256i whole = _mm256_cvttps_epi32(x);
        // Gathers with a 4-byte scale, one float per 32-bit index; the upper index is capped at
        // the last point.
        const __m256 l = _mm256_i32gather_ps(table, whole, 4);
        const __m256 u = _mm256_i32gather_ps(
            table,
            _mm256_min_epi32(_mm256_add_epi32(whole, _mm256_set1_epi32(1)), _mm256_set1_epi32(static_cast<int>(kLast))),
            4);
        __m256 value =
            _mm256_add_ps(l, _mm256_mul_ps(_mm256_sub_ps(u, l), _mm256_sub_ps(x, _mm256_cvtepi32_ps(whole))));
        const __m256 atFirst = _mm256_cmp_ps(x, zero, _CMP_LE_OS);
        const __m256 atLast = _mm256_cmp_ps(x, lastIndex, _CMP_GE_OS);
        value = _mm256_or_ps(_mm256_and_ps(atFirst, _mm256_set1_ps(table[0])), _mm256_andnot_ps(atFirst, value));
        value = _mm256_or_ps(_mm256_and_ps(atLast, _mm256_set1_ps(table[kLast])), _mm256_andnot_ps(atLast, value));
        const __m256 above = _mm256_max_ps(_mm256_div_ps(hz, topHz), one);
        const __m256 rollOff = _mm256_andnot_ps(_mm256_cmp_ps(above, one, _CMP_EQ_OQ),
                                                _mm256_mul_ps(_mm256_set1_ps(slope), logPs8(above)));
        return _mm256_sub_ps(value, rollOff);
    }
};

// harmonicEnvelopesFast eight at a time up to the last multiple of eight; returns it.
__attribute__((target("avx2"))) std::size_t harmonicEnvelopesWide(const HarmonicEnvelopeReaderWide& reader,
                                                                  const float* hz, float* out, std::size_t count) {
    // Rounds count down to a multiple of eight: 21 gives 16, and the caller finishes from there.
    const std::size_t wide = count & ~std::size_t{7};
    for (std::size_t i = 0; i < wide; i += 8) {
        _mm256_storeu_ps(out + i, reader.at(_mm256_loadu_ps(hz + i)));
    }
    return wide;
}

// harmonicLogGainsFast's loop eight at a time up to the last multiple of eight; returns it.
struct HarmonicGainLimits {
    // The formant ratio and weight, the analysed top (envelopeTopHz) and the boost limit, all in
    // the units harmonicLogGainsFast broadcasts.
    float ratio;
    float weight;
    float analysedTop;
    float boostLimit;
};

__attribute__((target("avx2"))) std::size_t harmonicLogGainsWide(const HarmonicEnvelopeReaderWide& reader,
                                                                 const HarmonicGainLimits& limits,
                                                                 const float* sourceHz, const float* sourceEnvelope,
                                                                 float* out, std::size_t count) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 ratio = _mm256_set1_ps(limits.ratio);
    const __m256 weight = _mm256_set1_ps(limits.weight);
    const __m256 analysedTop = _mm256_set1_ps(limits.analysedTop);
    const __m256 boostLimit = _mm256_set1_ps(limits.boostLimit);
    const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const std::size_t wide = count & ~std::size_t{7};
    for (std::size_t i = 0; i < wide; i += 8) {
        const __m256 k = _mm256_loadu_ps(sourceHz + i);
        const __m256 moved = _mm256_mul_ps(k, ratio);
        const __m256 valid = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(k, zero, _CMP_GT_OS), _mm256_cmp_ps(k, infinity, _CMP_LT_OS)),
            _mm256_and_ps(_mm256_cmp_ps(moved, zero, _CMP_GT_OS), _mm256_cmp_ps(moved, infinity, _CMP_LT_OS)));
        __m256 d = _mm256_mul_ps(_mm256_sub_ps(reader.at(moved), _mm256_loadu_ps(sourceEnvelope + i)), weight);
        // NaN lanes become 0; the finite test below is false for infinities and NaN because d - d
        // is not 0 there.
        d = _mm256_and_ps(d, _mm256_cmp_ps(d, d, _CMP_ORD_Q));
        const __m256 capped =
            _mm256_and_ps(_mm256_cmp_ps(moved, analysedTop, _CMP_GT_OS), _mm256_cmp_ps(moved, k, _CMP_GT_OS));
        d = _mm256_or_ps(_mm256_and_ps(capped, _mm256_min_ps(d, zero)), _mm256_andnot_ps(capped, d));
        d = _mm256_min_ps(d, boostLimit);
        const __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(d, d), zero, _CMP_EQ_OQ);
        d = _mm256_min_ps(_mm256_max_ps(d, _mm256_set1_ps(-4.6051702f)), _mm256_set1_ps(2.0794415f));
        _mm256_storeu_ps(out + i, _mm256_and_ps(_mm256_and_ps(finite, valid), d));
    }
    return wide;
}

}  // namespace

// Reads and writes whole groups of four past the eight-wide part, so hz and out must reach count
// rounded up to four. The top is floored at one grid spacing to keep hz / top bounded.
void VoiceEnvelopeAnalyzer::harmonicEnvelopesFast(const float* hz, float* out, std::size_t count) const {
    const HarmonicEnvelopeReader reader{
        harmonicEnvelope.data(), _mm_set1_ps(std::max(envelopeTopHz, kEnvelopeSpacingHz)), _mm_set1_ps(rollOffSlope)};
    std::size_t i = 0;
    if (wideVectors()) {
        const HarmonicEnvelopeReaderWide wide{harmonicEnvelope.data(), std::max(envelopeTopHz, kEnvelopeSpacingHz),
                                              rollOffSlope};
        i = harmonicEnvelopesWide(wide, hz, out, count);
    }
    for (; i < count; i += 4) {
        _mm_storeu_ps(out + i, reader.at(_mm_loadu_ps(hz + i)));
    }
}

// Per source bin, weight x (envelope at ratio x source Hz minus the given source envelope).
// Example: ratio 1.2, weight 1, -1.0 at 1000 Hz and -0.5 at 1200 Hz give 0.5, a gain of e^0.5 =
// 1.65, before the caps below.
void VoiceEnvelopeAnalyzer::harmonicLogGainsFast(const FormantRatio& f, const float* sourceHz,
                                                 const float* sourceEnvelope, float* out, std::size_t count) const {
    // Output is padded to a multiple of four, zeros included, when no harmonics are ready or the
    // formant ratio is inactive.
    const std::size_t padded = (count + 3) & ~std::size_t{3};
    if (harmonicsReady == 0 || !f.isActive()) {
        std::fill_n(out, padded, 0.0f);
        return;
    }
    const HarmonicEnvelopeReader reader{
        harmonicEnvelope.data(), _mm_set1_ps(std::max(envelopeTopHz, kEnvelopeSpacingHz)), _mm_set1_ps(rollOffSlope)};
    const __m128 zero = _mm_setzero_ps();
    const __m128 ratio = _mm_set1_ps(f.ratio);
    const __m128 weight = _mm_set1_ps(f.weight);
    const __m128 analysedTop = _mm_set1_ps(envelopeTopHz);
    const __m128 boostLimit = _mm_set1_ps(boostScale * kLn8);
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const auto positiveFinite = [&](__m128 v) { return _mm_and_ps(_mm_cmpgt_ps(v, zero), _mm_cmplt_ps(v, infinity)); };
    std::size_t i = 0;
    if (wideVectors()) {
        const HarmonicEnvelopeReaderWide wide{harmonicEnvelope.data(), std::max(envelopeTopHz, kEnvelopeSpacingHz),
                                              rollOffSlope};
        i = harmonicLogGainsWide(wide, {f.ratio, f.weight, envelopeTopHz, boostScale * kLn8}, sourceHz, sourceEnvelope,
                                 out, padded);
    }
    for (; i < padded; i += 4) {
        const __m128 k = _mm_loadu_ps(sourceHz + i);
        const __m128 moved = _mm_mul_ps(k, ratio);
        const __m128 valid = _mm_and_ps(positiveFinite(k), positiveFinite(moved));
        __m128 d = _mm_mul_ps(_mm_sub_ps(reader.at(moved), _mm_loadu_ps(sourceEnvelope + i)), weight);
        d = _mm_and_ps(d, _mm_cmpord_ps(d, d));  // NaN gives 0
        // No boost is taken from above the analysed range.
        const __m128 capped = _mm_and_ps(_mm_cmpgt_ps(moved, analysedTop), _mm_cmpgt_ps(moved, k));
        d = _mm_or_ps(_mm_and_ps(capped, _mm_min_ps(d, zero)), _mm_andnot_ps(capped, d));
        d = _mm_min_ps(d, boostLimit);
        // logOfGain: limited to ln 0.01..ln 8, 0 when not finite.
        const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(d, d), zero);
        // Lanes whose source or moved frequency is not positive and finite, or whose value is not
        // finite, give 0.
        d = _mm_min_ps(_mm_max_ps(d, _mm_set1_ps(-4.6051702f)), _mm_set1_ps(2.0794415f));
        _mm_storeu_ps(out + i, _mm_and_ps(_mm_and_ps(finite, valid), d));
    }
}

}  // namespace morvaskelde::vudozizudiru
