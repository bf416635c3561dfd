#include "pitch/PitchDetector.h"

#include "pitch/DifferenceSums.h"
#include "pitch/SampleHelpers.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>
#include <numbers>

namespace morvaskelde::vudozizudiru {
namespace {

// The Lagrange weights' denominators x_m - x_k of the 8-point interpolation (x_j = j - 3),
// row k, column m; 1 where m = k, whose factor is then taken as 1.
struct LagrangeDenominators {
    alignas(16) double value[8][8];
};
constexpr LagrangeDenominators makeLagrangeDenominators() {
    LagrangeDenominators d{};
    for (int k = 0; k < 8; ++k) {
        for (int m = 0; m < 8; ++m) {
            d.value[k][m] = m == k ? 1.0 : static_cast<double>(m - 3) - static_cast<double>(k - 3);
        }
    }
    return d;
}
constexpr LagrangeDenominators kLagrangeDenominators = makeLagrangeDenominators();

// Golden-section ratio and steps of the sub-sample period search.
constexpr double kGoldenRatio = 0.618034;
constexpr int kGoldenSteps = 16;
constexpr double kGoldenHalfWidth = 0.6;

// Periodicity test span and its early check.
constexpr int kPeriodicSpan = 64;
constexpr int kPeriodicEarly = 32;

// Half-period check: the normalised difference that the odd harmonics leave at the chosen
// period, and how much smaller the difference at twice that period must be.
constexpr double kHalfPeriodResidue = 0.01;
constexpr double kFullPeriodGain = 0.5;

// Difference frames during which a doubled half period marks the voice as one whose second
// harmonic dominates (about 130 to 260 ms).
constexpr int kRecentHalfPeriodFrames = 32;

// Half-width in semitones of the octave guard's band around one octave from the tracked pitch.
constexpr float kOctaveBand = 1.2f;

// Difference frames the long window (512 samples, 64 per frame) needs to hold only what came
// after a glide.
constexpr int kFramesAfterGlide = 8;

// Frames without a pitch after which tracking ends.
constexpr int kUnvoicedFramesToLoseTrack = 25;

}  // namespace

PitchDetector::PitchDetector() {
    updateFloors();
    normalized.fill(1.0f);
}

bool PitchDetector::prepare(double rate, float lowestHz, float highestHz, std::uint8_t lowLatencyMode) {
    isReady = 0;
    if (!std::isfinite(rate) || rate < kLowestSampleRate || rate > kHighestSampleRate || !std::isfinite(lowestHz) ||
        !std::isfinite(highestHz) || lowestHz < kLowestPitchHz || highestHz > kHighestPitchHz ||
        lowestHz >= highestHz) {
        return false;
    }
    sampleRate = rate;
    lowLatency = lowLatencyMode != 0 ? 1 : 0;
    minHz = lowestHz;
    maxHz = highestHz;
    minLag = std::max(8, static_cast<int>(std::floor(kDetectorRate / highestHz)));
    maxLag = std::min(160, static_cast<int>(std::ceil(kDetectorRate / lowestHz)));

    const double twoPi = 2.0 * std::numbers::pi;
    hpPole = static_cast<float>(std::exp(-twoPi * 25.0 / rate));
    lpCoef = static_cast<float>(1.0 - std::exp(-twoPi * 2000.0 / rate));
    fastCoef = timeConstantCoefficient(0.002, rate);
    slowCoef = timeConstantCoefficient(0.05, rate);
    onsetArmSamples = static_cast<std::uint64_t>(std::floor(0.08 * rate));
    quietLimit = static_cast<std::uint64_t>(std::ceil(0.05 * rate));
    transientHoldLong = static_cast<int>(std::floor(0.02 * rate));
    transientHoldShort = static_cast<int>(std::floor(0.011 * rate));

    reset();
    isReady = 1;
    return true;
}

void PitchDetector::reset() {
    ring.fill(0.0f);
    ringWrite = 0;
    ringFill = 0;
    frame.fill(0.0f);
    difference.fill(0.0f);
    normalized.fill(1.0f);
    shortDifference.fill(0.0f);

    prevInput = hpState = lp1 = lp2 = prevLp = 0.0f;
    fastPower = slowPower = 0.0f;
    inputCount = outputCount = 0;
    transientHold = 0;
    aboveOnset = 0;
    quietSamples = 0;
    loudRun = 0;

    hopCounter = 0;
    window = 512;
    shortWindow = 0;
    scanLag = 0;
    normalizedMode = 0;
    loudRunAtFrame = 0;

    unvoicedFrames = 0;
    tracking = 0;
    trackedPitch = 0.0f;
    lostInVoice = 0;
    octaveCandidate = 0.0f;
    octaveCount = 0;
    lowCandidate = 0.0f;
    lowCount = 0;
    holdOverSamples = 0;
    lastGood = PitchEstimate{};
    lastRawPitch = 0.0f;
    recentHalfPeriod = 0;
    shortReadingFrames = 0;
    fastHop = 0;
    normalizedStreak = 0;
    targetHeld = 0;

    lastSign = 0;
    firstCrossing = lastCrossing = crossings = 0;

    newFrame = 0;
    samplesSinceGood = 0;
    sawGoodFrame = 0;
    currentEstimate = PitchEstimate{};
}

void PitchDetector::setThresholds(float confidence, float protection) {
    confidenceThreshold = std::isnan(confidence) ? 0.85f : std::clamp(confidence, 0.6f, 0.99f);
    octaveProtection = std::isnan(protection) ? 0.8f : std::clamp(protection, 0.0f, 1.0f);
}

void PitchDetector::setReference(float a4) {
    a4 = std::isnan(a4) ? 440.0f : std::clamp(a4, 400.0f, 480.0f);
    if (a4 == reference) {
        return;
    }
    const auto shift = static_cast<float>(12.0 * std::log2(static_cast<double>(reference) / a4));
    if (tracking != 0 || lostInVoice != 0) {
        trackedPitch += shift;
    }
    if (octaveCount > 0) {
        octaveCandidate += shift;
    }
    if (lowCount > 0) {
        lowCandidate += shift;
    }
    reference = a4;
    if (currentEstimate.hz > 0.0f) {
        currentEstimate.midiPitch = midiFromHz(currentEstimate.hz);
    }
    if (lastGood.hz > 0.0f) {
        lastGood.midiPitch = midiFromHz(lastGood.hz);
    }
}

void PitchDetector::setSensitivityFloor(float db) {
    db = std::isnan(db) ? -60.0f : std::clamp(db, -90.0f, -60.0f);
    if (db == floorDb) {
        return;
    }
    floorDb = db;
    updateFloors();
}

void PitchDetector::updateFloors() {
    const double g = std::pow(10.0, (static_cast<double>(floorDb) + 60.0) / 20.0);
    const double g2 = g * g;
    rmsFloor = static_cast<float>(0.001 * g);
    quietPower = static_cast<float>(1e-6 * g2);
    loudPower = static_cast<float>(1e-5 * g2);
    normEnergyFloor = static_cast<float>(1e-9 * g2);
    cmndfFloor = static_cast<float>(1e-12 * g2);
    periodicEnergyFloor = static_cast<float>(1e-8 * g2);
}

float PitchDetector::midiFromHz(float hz) const {
    return static_cast<float>(69.0 + 12.0 * std::log2(static_cast<double>(hz) / reference));
}

void PitchDetector::clearPitchValues() {
    currentEstimate.voiced = 0;
    currentEstimate.hz = 0.0f;
    currentEstimate.midiPitch = 0.0f;
    currentEstimate.confidence = 0.0f;
}

void PitchDetector::clearGuards() {
    octaveCount = 0;
    fastHop = 0;
    holdOverSamples = 0;
    lowCount = 0;
    normalizedStreak = 0;
}

bool PitchDetector::push(float x) {
    if (isReady == 0) {
        return false;
    }
    newFrame = 0;
    if (samplesSinceGood != std::numeric_limits<std::uint64_t>::max()) {
        ++samplesSinceGood;
    }

    x = cleanSample(x);
    const float p = x * x;

    // Onsets: a sudden rise in power holds analysis off while the attack passes.
    const bool onsetArmed = inputCount > onsetArmSamples;
    if (lowLatency == 0) {
        if (onsetArmed && p > std::max(24.0f * slowPower, 0.0025f)) {
            transientHold = transientHoldLong;
        }
        fastPower += (p - fastPower) * fastCoef;
        slowPower += (p - slowPower) * slowCoef;
    } else {
        fastPower += (p - fastPower) * fastCoef;
        slowPower += (p - slowPower) * slowCoef;
        const bool above = fastPower > std::max(16.0f * slowPower, 0.0025f);
        if (above && aboveOnset == 0 && onsetArmed) {
            transientHold = tracking != 0 ? transientHoldLong : transientHoldShort;
        }
        aboveOnset = above ? 1 : 0;
    }

    // Quiet: after 50 ms below the quiet level the tracked pitch is forgotten.
    if (fastPower < quietPower) {
        lastSign = 0;
        firstCrossing = lastCrossing = crossings = 0;
        if (quietSamples < quietLimit) {
            ++quietSamples;
        }
        if (quietSamples >= quietLimit) {
            tracking = 0;
            lostInVoice = 0;
            octaveCount = 0;
        }
    } else {
        quietSamples = 0;
    }

    if (transientHold > 0) {
        --transientHold;
    }

    // Conditioning: 25 Hz high-pass, then two 2 kHz one-pole low-passes.
    const float h = hpPole * hpState + (x - prevInput);
    hpState = h;
    prevInput = x;
    lp1 += (h - lp1) * lpCoef;
    lp2 += (lp1 - lp2) * lpCoef;
    ++inputCount;

    // Resampling to 8 kHz by linear interpolation between the last two conditioned samples.
    const double nextOutputTime = static_cast<double>(outputCount + 1) * sampleRate;
    if (nextOutputTime <= static_cast<double>(inputCount) * kDetectorRate) {
        const double u = std::clamp(
            (nextOutputTime - static_cast<double>(inputCount - 1) * kDetectorRate) / kDetectorRate, 0.0, 1.0);
        const float y = prevLp + (lp2 - prevLp) * static_cast<float>(u);
        push8k(y);
        ++outputCount;
    }
    prevLp = lp2;

    if (transientHold > 0 || fastPower < quietPower) {
        clearPitchValues();
        currentEstimate.transient = transientHold > 0 ? 1 : 0;
        currentEstimate.octaveHold = 0;
        currentEstimate.heldOver = 0;
        clearGuards();
    }

    if (newFrame != 0 && currentEstimate.voiced != 0 && currentEstimate.heldOver == 0 &&
        currentEstimate.octaveHold == 0 && currentEstimate.transient == 0) {
        sawGoodFrame = 1;
        samplesSinceGood = 0;
    }
    return newFrame != 0;
}

void PitchDetector::push8k(float y) {
    ring[ringWrite] = y;
    ringWrite = (ringWrite + 1) % kRingSize;
    if (ringFill < kRingSize) {
        ++ringFill;
    }

    if (onsetOption != 0) {
        const std::int8_t sign = y > 0.0f ? 1 : (y < 0.0f ? -1 : 0);
        if (sign != 0) {
            if (lastSign != 0 && sign != lastSign) {
                if (crossings == 0) {
                    firstCrossing = outputCount;
                }
                lastCrossing = outputCount;
                ++crossings;
            }
            lastSign = sign;
        }
    }

    if (holdOverSamples > 0) {
        --holdOverSamples;
    }
    if (fastPower > loudPower) {
        if (loudRun < kRingSize) {
            ++loudRun;
        }
    } else {
        loudRun = 0;
        holdOverSamples = 0;
        lowCount = 0;
        lostInVoice = 0;
    }

    // Live profiles use a 4 ms hop while acquiring or holding a note.
    const bool shortHop = lowLatency != 0 && (tracking == 0 || fastHop != 0 || targetHeld != 0);
    const int hop = shortHop ? 32 : 64;
    const int lagsPerSample = shortHop ? 6 : 3;
    if (++hopCounter >= hop) {
        hopCounter = 0;
        const int needed = lowLatency != 0 ? 96 : kRingSize;
        if (ringFill >= needed && scanLag == 0) {
            startFrame();
        }
    }

    for (int k = 0; k < lagsPerSample && scanLag >= 1;) {
        // Two lags of this sample's share at once where both belong to the scan.
        const bool pair = k + 1 < lagsPerSample && scanLag <= maxLag && normalizedMode == 0;
        const int last = pair ? scanLag + 1 : scanLag;
        if (pair) {
            computeLagPair(scanLag);
        } else {
            computeLag(scanLag);
        }
        k += pair ? 2 : 1;
        if (last >= maxLag + 1) {
            scanLag = 0;
            analyseFrame();
        } else {
            scanLag = last + 1;
        }
    }
}

void PitchDetector::startFrame() {
    // Newest sample first.
    double sumSquares = 0.0;
    float peak = 0.0f;
    int idx = ringWrite;
    for (int j = 0; j < kRingSize; ++j) {
        idx = idx == 0 ? kRingSize - 1 : idx - 1;
        const float v = ring[idx];
        frame[j] = v;
        sumSquares += static_cast<double>(v) * v;
        peak = std::max(peak, std::fabs(v));
    }
    const auto r = static_cast<float>(std::sqrt(sumSquares / kRingSize));
    currentEstimate.rms = r;

    const bool click = peak > 9.0f * r;
    if (r < rmsFloor || click || transientHold > 0) {
        clearPitchValues();
        currentEstimate.transient = (click || transientHold > 0) ? 1 : 0;
        currentEstimate.octaveHold = 0;
        currentEstimate.heldOver = 0;
        fastHop = 0;
        holdOverSamples = 0;
        lowCount = 0;
        normalizedStreak = 0;
        ++unvoicedFrames;
        if (unvoicedFrames >= kUnvoicedFramesToLoseTrack) {
            tracking = 0;
            lostInVoice = 0;
        }
        newFrame = 1;
        return;
    }

    loudRunAtFrame = loudRun;
    // A track the detector itself lost in the middle of a loud phrase (the voice moved faster
    // than the reading followed) is searched for again over two periods of the last tracked
    // pitch: the voice is most likely still gliding, and over the long window nothing repeats
    // until it has held a note for 64 ms, long enough for the note decision to give up.
    const bool shortSearch = tracking != 0 || lostInVoice != 0;
    window = (lowLatency != 0 && shortSearch && trackedPitch >= 55.0f) ? 192 : 512;
    if (lowLatency != 0 && noteTracking != 0 && shortSearch) {
        const double f = reference * std::exp2((static_cast<double>(trackedPitch) - 69.0) / 12.0);
        if (f >= minHz) {
            // Two periods of the tracked pitch.
            window = std::clamp(static_cast<int>(std::ceil(16000.0 / f)), 64, 512);
        }
    }
    // "Studio" compares over 64 ms, about as long as a quick glide between notes: while the
    // voice glides, no lag repeats well over the whole window. The same lags are also compared
    // over one and a half periods of the tracked pitch, the newest part of the frame, so that a
    // voice that moved is still read (see analyseFrame).
    shortWindow = 0;
    if (lowLatency == 0 && tracking != 0) {
        const double f = reference * std::exp2((static_cast<double>(trackedPitch) - 69.0) / 12.0);
        if (f >= minHz) {
            const int recent = std::clamp(static_cast<int>(std::ceil(12000.0 / f)), 64, 512);
            if (recent < window) {
                shortWindow = recent;
            }
        }
    }
    // In the live profiles a pitch is acquired with the normalised difference during the first
    // 50 ms of a loud passage and tracked with the difference function afterwards.
    normalizedMode = (lowLatency != 0 && !(tracking != 0 && normalizedStreak < 1) && loudRunAtFrame >= 64 &&
                      (ringFill < kRingSize || loudRunAtFrame < 400))
                         ? 1
                         : 0;
    scanLag = 1;
}

void PitchDetector::computeLag(int tau) {
    const float* f = frame.data();
    if (normalizedMode != 0) {
        int g;
        if (onsetOption != 0) {
            g = std::max(32, tau / 2);
        } else if (confidenceThreshold > 0.94f) {
            g = 3 * tau;
        } else {
            g = tau;
        }
        const int overlapNeeded = std::max(32, g);
        if (loudRunAtFrame - tau < overlapNeeded) {
            normalized[tau] = 1.0f;
            return;
        }
        const int n = std::min(loudRunAtFrame - tau, 256);
        const DifferenceAndEnergy sums = differenceAndEnergySum(f, f + tau, n);
        normalized[tau] = sums.energy > normEnergyFloor ? static_cast<float>(sums.difference / sums.energy) : 1.0f;
        return;
    }
    difference[tau] = static_cast<float>(squaredDifferenceSum(f, f + tau, window));
    if (shortWindow > 0) {
        shortDifference[tau] = static_cast<float>(squaredDifferenceSum(f, f + tau, shortWindow));
    }
}

void PitchDetector::computeLagPair(int tau) {
    const float* f = frame.data();
    double sums[2];
    if (shortWindow > 0) {
        // The short window is the newest part of the long one: its sums come from the same
        // pass.
        double recent[2];
        squaredDifferenceSumPair(f, f + tau, window, sums, shortWindow, recent);
        shortDifference[tau] = static_cast<float>(recent[0]);
        shortDifference[tau + 1] = static_cast<float>(recent[1]);
    } else {
        squaredDifferenceSumPair(f, f + tau, window, sums);
    }
    difference[tau] = static_cast<float>(sums[0]);
    difference[tau + 1] = static_cast<float>(sums[1]);
}

void PitchDetector::normaliseCumulative(const std::array<float, kLagCount>& d) {
    normalized[0] = 1.0f;
    double running = 0.0;
    for (int tau = 1; tau <= maxLag + 1; ++tau) {
        running += d[tau];
        normalized[tau] = running <= cmndfFloor ? 1.0f : static_cast<float>(d[tau] * tau / running);
    }
}

int PitchDetector::firstDip(float t) const {
    for (int tau = minLag; tau <= maxLag; ++tau) {
        const float v = normalized[tau];
        if (v < t && v <= normalized[tau - 1] && v <= normalized[tau + 1]) {
            return tau;
        }
    }
    return 0;
}

void PitchDetector::analyseFrame() {
    newFrame = 1;
    currentEstimate.voiced = 0;
    currentEstimate.transient = 0;
    currentEstimate.octaveHold = 0;
    currentEstimate.heldOver = 0;

    if (currentEstimate.rms < rmsFloor) {
        currentEstimate.hz = currentEstimate.midiPitch = currentEstimate.confidence = 0.0f;
        clearGuards();
        return;
    }

    if (normalizedMode == 0) {
        normaliseCumulative(difference);
    }

    float t = 1.0f - confidenceThreshold;
    if (normalizedMode != 0) {
        t = std::min(t, 0.09f);
    }
    int tauStar = firstDip(t);

    // Nothing repeats over the long window, yet the newest periods may: the voice moved
    // (a glide) rather than stopped. Its reading then comes from the short window, through the
    // same refinement and guards. Once the long window repeats again it still holds the end of
    // the glide for as long as it is (kFramesAfterGlide frames), and reads the note up to a
    // semitone short of where the voice has arrived: the note tracker then took the neighbour
    // note for some 30 ms. So until the long window holds only the voice since the glide, the
    // short window's reading is preferred whenever it finds one.
    const bool afterGlide = shortReadingFrames > 0;
    if (shortReadingFrames > 0) {
        --shortReadingFrames;
    }
    if ((tauStar == 0 || afterGlide) && shortWindow > 0 && transientHold == 0) {
        const int longTau = tauStar;
        normaliseCumulative(shortDifference);
        const int shortTau = firstDip(t);
        if (shortTau != 0) {
            tauStar = shortTau;
            window = shortWindow;
            if (longTau == 0) {
                shortReadingFrames = kFramesAfterGlide;
            }
        } else if (longTau != 0) {
            normaliseCumulative(difference);
        }
    }

    if (lowLatency != 0 && tauStar >= 1 && !periodic(tauStar)) {
        clearPitchValues();
        clearGuards();
        ++unvoicedFrames;
        if (unvoicedFrames >= 3) {
            if (tracking != 0 && loudRun > 0) {
                lostInVoice = 1;
            }
            tracking = 0;
        }
        return;
    }

    if (tauStar == 0 || transientHold > 0) {
        // Hold-over: briefly repeat the last pitch acquired in normalised mode while the voice
        // stays loud and periodic at that period.
        if (holdOverSamples > 0 && tracking != 0 && transientHold == 0 && fastPower > loudPower && lastGood.hz > 0.0f) {
            const float c = std::min(lastGood.confidence, 0.88f);
            const long lag = std::lround(kDetectorRate / lastGood.hz);
            if (c >= confidenceThreshold && periodic(static_cast<int>(lag))) {
                currentEstimate.hz = lastGood.hz;
                currentEstimate.midiPitch = lastGood.midiPitch;
                currentEstimate.confidence = c;
                currentEstimate.voiced = 1;
                currentEstimate.heldOver = 1;
                unvoicedFrames = 0;
                return;
            }
        }
        clearPitchValues();
        currentEstimate.transient = transientHold > 0 ? 1 : 0;
        clearGuards();
        ++unvoicedFrames;
    } else if (normalizedMode != 0) {
        analyseNormalized(tauStar);
    } else {
        analyseDifference(tauStar);
    }

    if (unvoicedFrames >= kUnvoicedFramesToLoseTrack) {
        tracking = 0;
        lostInVoice = 0;
    }
}

void PitchDetector::analyseNormalized(int tauStar) {
    const float a = normalized[tauStar - 1];
    const float b = normalized[tauStar];
    const float c = normalized[tauStar + 1];
    const float curvature = a - 2.0f * b + c;
    float delta = 0.0f;
    if (std::fabs(curvature) > 1e-5f) {
        delta = std::clamp(0.5f * (a - c) / curvature, -0.5f, 0.5f);
    }
    const auto hz = static_cast<float>(kDetectorRate / (tauStar + static_cast<double>(delta)));
    if (hz < minHz || hz > maxHz) {
        clearPitchValues();
        clearGuards();
        return;
    }
    float confidence = 1.0f - b;
    if (confidenceThreshold <= 0.94f) {
        confidence = std::min(confidence, 0.94f);
    }
    confidence = std::clamp(confidence, 0.0f, 1.0f);
    if (confidence < confidenceThreshold) {
        clearPitchValues();
        clearGuards();
        return;
    }
    const float pitch = midiFromHz(hz);

    // Low pitches must be confirmed by a second frame unless they continue the tracked pitch:
    // rumble and breath noise often look periodic below 125 Hz for a single frame.
    if (onsetOption == 0 && hz < 125.0f) {
        const bool continues = normalizedStreak != 0 && tracking != 0 && std::fabs(pitch - trackedPitch) <= 0.35f;
        const bool confirms = lowCount > 0 && std::fabs(pitch - lowCandidate) <= 0.35f;
        if (!continues && !confirms) {
            lowCandidate = pitch;
            lowCount = 1;
            clearPitchValues();
            return;
        }
    }

    currentEstimate.voiced = 1;
    currentEstimate.hz = hz;
    currentEstimate.midiPitch = pitch;
    currentEstimate.confidence = confidence;
    octaveCount = 0;
    tracking = 1;
    lostInVoice = 0;
    unvoicedFrames = 0;
    trackedPitch = pitch;
    if (confidenceThreshold > 0.94f && normalizedStreak == 0) {
        normalizedStreak = 1;
        fastHop = 1;
    } else {
        normalizedStreak = 0;
        fastHop = 0;
    }
    holdOverSamples = 64;
    lowCount = 0;
    lastGood = currentEstimate;
}

double PitchDetector::interpolatedDifference(double lambda) const {
    // 8-point Lagrange interpolation of the frame at j + lambda, on the samples
    // floor(lambda) + j - 3 .. floor(lambda) + j + 4.
    const double base = std::floor(lambda);
    const double mu = lambda - base;
    // Weight m is the product over k != m of (mu - x_k) / (x_m - x_k), taken from k = 0 up.
    // The eight weights run in two-lane vectors, each lane the scalar form's divisions and
    // products in its order; for k = m a lane multiplies by exactly 1, which leaves it as it is.
    const __m128d one = _mm_set1_pd(1.0);
    __m128d weights[4] = {one, one, one, one};
    for (int k = 0; k < 8; ++k) {
        const __m128d numerator = _mm_set1_pd(mu - static_cast<double>(k - 3));
        for (int p = 0; p < 4; ++p) {
            const __m128d factor = _mm_div_pd(numerator, _mm_load_pd(kLagrangeDenominators.value[k] + 2 * p));
            const __m128d self = _mm_cmpeq_pd(_mm_set1_pd(static_cast<double>(k)),
                                              _mm_setr_pd(static_cast<double>(2 * p), static_cast<double>(2 * p + 1)));
            weights[p] = _mm_mul_pd(weights[p], _mm_or_pd(_mm_and_pd(self, one), _mm_andnot_pd(self, factor)));
        }
    }
    alignas(16) double w[8];
    for (int p = 0; p < 4; ++p) {
        _mm_store_pd(w + 2 * p, weights[p]);
    }
    const float* f = frame.data();
    const int start = static_cast<int>(base) - 3;
    return interpolatedDifferenceSum(f, f + start, w, window);
}

void PitchDetector::analyseDifference(int tauStar) {
    // Golden-section search of the interpolated difference around the integer period.
    double lo = tauStar - kGoldenHalfWidth;
    double hi = tauStar + kGoldenHalfWidth;
    double c = hi - kGoldenRatio * (hi - lo);
    double d = lo + kGoldenRatio * (hi - lo);
    double fc = interpolatedDifference(c);
    double fd = interpolatedDifference(d);
    for (int step = 0; step < kGoldenSteps; ++step) {
        if (fc < fd) {
            hi = d;
            d = c;
            fd = fc;
            c = hi - kGoldenRatio * (hi - lo);
            fc = interpolatedDifference(c);
        } else {
            lo = c;
            c = d;
            fc = fd;
            d = lo + kGoldenRatio * (hi - lo);
            fd = interpolatedDifference(d);
        }
    }
    double lambda = 0.5 * (lo + hi);

    // A voice whose second harmonic dominates (on the first formant of a vowel) repeats almost
    // as well at half its period, and the first dip is then the half period: with octave
    // protection the doubled period is taken when it repeats clearly better.
    const float raw = midiFromHz(static_cast<float>(kDetectorRate / lambda));
    const bool half = halfPeriodChosen(tauStar, lambda, raw, std::min(fc, fd));
    lastRawPitch = raw;
    if (recentHalfPeriod > 0) {
        --recentHalfPeriod;
    }
    // A voice whose third harmonic dominates (on the first formant, while the voice glides
    // across it) repeats almost as well at a third of its period, where that harmonic has
    // made one whole turn, or at two thirds, where it has made two: the first dip is then read
    // 19 or 7 semitones above the voice. The longer period is taken when it repeats clearly
    // better and brings the reading back towards the tracked pitch.
    double longer = half ? 2.0 : 1.0;
    if (!half) {
        for (const double factor : {3.0, 1.5}) {
            if (longerPeriodChosen(lambda, factor, raw, std::min(fc, fd))) {
                longer = factor;
                break;
            }
        }
    }
    if (longer > 1.0) {
        if (half) {
            recentHalfPeriod = kRecentHalfPeriodFrames;
        }
        // The confidence is read at the integer lag of the longer period's dip.
        lambda *= longer;
        const int below = static_cast<int>(std::floor(lambda));
        tauStar = normalized[below + 1] < normalized[below] ? below + 1 : below;
    }
    float hz = static_cast<float>(kDetectorRate / lambda);
    if (!(hz >= 0.9995f * minHz && hz <= 1.0005f * maxHz)) {
        clearPitchValues();
        clearGuards();
        ++unvoicedFrames;
        return;
    }
    hz = std::clamp(hz, minHz, maxHz);
    const float pitch = midiFromHz(hz);
    const float confidence = std::clamp(1.0f - normalized[tauStar], 0.0f, 1.0f);

    // Octave guard: a jump of about an octave from the tracked pitch must repeat before it is
    // believed.
    if (tracking != 0 && std::fabs(std::fabs(pitch - trackedPitch) - 12.0f) < kOctaveBand && octaveProtection > 0.01f) {
        if (octaveCount == 0 || std::fabs(pitch - octaveCandidate) > 0.7f) {
            octaveCandidate = pitch;
            octaveCount = 1;
        } else {
            ++octaveCount;
        }
        const long needed = (noteTracking != 0 && confidence >= 0.98f) ? 2 : std::lround(4.0f * octaveProtection) + 2;
        if (octaveCount < needed) {
            currentEstimate.octaveHold = 1;
            currentEstimate.voiced = 0;
            currentEstimate.hz = hz;
            currentEstimate.midiPitch = pitch;
            currentEstimate.confidence = confidence;
            return;
        }
    }

    currentEstimate.voiced = 1;
    currentEstimate.hz = hz;
    currentEstimate.midiPitch = pitch;
    currentEstimate.confidence = confidence;
    fastHop = (lowLatency != 0 && tracking == 0 && confidence < 0.87f) ? 1 : 0;
    trackedPitch = pitch;
    octaveCount = 0;
    unvoicedFrames = 0;
    holdOverSamples = 0;
    lowCount = 0;
    normalizedStreak = 0;
    tracking = 1;
    lostInVoice = 0;
}

bool PitchDetector::halfPeriodChosen(int tauStar, double lambda, float pitch, double residue) const {
    if (octaveProtection <= 0.01f || 2.0 * lambda > maxLag) {
        return false;
    }
    // A sudden jump of about an octave above the tracked pitch is the octave guard's to judge:
    // it holds the jump until it repeats. When the previous frame read the same half period, or
    // a half period was doubled lately, the voice's second harmonic dominates and the check
    // applies, so that the note keeps its own octave.
    const bool sameAsBefore = lastRawPitch > 0.0f && std::fabs(pitch - lastRawPitch) < 12.0f - kOctaveBand;
    if (tracking != 0 && std::fabs(pitch - trackedPitch - 12.0f) < kOctaveBand && !sameAsBefore &&
        recentHalfPeriod == 0) {
        return false;
    }
    // At half the period the odd harmonics are in opposite phase and leave a residue; a true
    // period leaves next to none, and its double repeats no better than it does.
    const float* f = frame.data();
    const double energy = differenceAndEnergySum(f, f + tauStar, window).energy;
    if (!(residue >= kHalfPeriodResidue * energy)) {
        return false;
    }
    return interpolatedDifference(2.0 * lambda) <= kFullPeriodGain * residue;
}

bool PitchDetector::longerPeriodChosen(double lambda, double factor, float pitch, double residue) const {
    if (octaveProtection <= 0.01f || tracking == 0 || factor * lambda > maxLag) {
        return false;
    }
    // Only a reading that jumped away from the tracked pitch, and that the longer period
    // brings back towards it, is judged: a voice that moves up a fifth is read where it goes.
    const float longer = pitch - static_cast<float>(12.0 * std::log2(factor));
    if (!(std::fabs(longer - trackedPitch) < std::fabs(pitch - trackedPitch))) {
        return false;
    }
    // At a third or two thirds of the period the harmonics that are no multiple of three leave
    // a residue; a true period leaves next to none, and a longer one repeats no better.
    const int lag = static_cast<int>(std::lround(lambda));
    const float* f = frame.data();
    const double energy = differenceAndEnergySum(f, f + lag, window).energy;
    if (!(residue >= kHalfPeriodResidue * energy)) {
        return false;
    }
    return interpolatedDifference(factor * lambda) <= kFullPeriodGain * residue;
}

bool PitchDetector::periodic(int lag) const {
    if (lag < 1 || lag > 160 || ringFill < lag + kPeriodicSpan) {
        return false;
    }
    double energy = 0.0;
    double cross = 0.0;
    const int newest = ringWrite == 0 ? kRingSize - 1 : ringWrite - 1;
    for (int i = 0; i < kPeriodicSpan; ++i) {
        const double x = ring[(newest - i + kRingSize) % kRingSize];
        const double y = ring[(newest - i - lag + 2 * kRingSize) % kRingSize];
        energy += x * x + y * y;
        cross += x * y;
        if (i == kPeriodicEarly - 1 && (energy <= periodicEnergyFloor || 0.45 * energy > 2.0 * cross)) {
            return false;
        }
    }
    return energy > periodicEnergyFloor && 2.0 * cross >= 0.55 * energy;
}

float PitchDetector::quickPitch() const {
    if (onsetOption == 0 || confidenceThreshold > 0.9f || crossings < 3) {
        return 0.0f;
    }
    const double halfPeriod = static_cast<double>(lastCrossing - firstCrossing) / static_cast<double>(crossings - 1);
    if (halfPeriod < 2.0) {
        return 0.0f;
    }
    const auto hz = static_cast<float>(kDetectorRate / (2.0 * halfPeriod));
    return (hz >= minHz && hz <= maxHz) ? hz : 0.0f;
}

}  // namespace morvaskelde::vudozizudiru
