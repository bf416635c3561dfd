/*
 * Turns the dry voice pair into a whisper: breathFilters band-limits it and mixes in an air band,
 * shape applies the chosen algorithm's gate and compressor, the result feeds a stereo feedback
 * line with cross-feed read through WhisperTap, and each tap is pitch-shifted. The shifted taps
 * are then gated on the singer's level, ducked, and given tremolo and pan. prepare sets the
 * rate-dependent coefficients, then runs deriveTargets and reset; configure cleans the settings
 * and derives new targets. process glides `smoothed` toward `target` by glide8 on every sample, so
 * new settings arrive without steps.
 */
#include "engine/WhisperVoice.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "engine/DspMath.h"
#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr std::uint32_t kNoiseSeed = 0x057A11CEu;
// restart reseeds the noise generator with this value, so algorithm 7's random steps repeat the
// same sequence after every restart.
constexpr double kSixtyDb = 6.9077554;  // ln(1000): time constants per 60 dB
// Used as highestRate so that the clamp has no upper limit for the rows that are purely
// tempo-locked.
constexpr float kUnbounded = std::numeric_limits<float>::max();

// One row per whisper algorithm 2..10: oscillator rate = clamp(scale x v + offset, lowest,
// highest) with v the tempo in beats per second, and the compressor's threshold, drive and
// amount.
struct AlgorithmRow {
    float rateScale;
    float rateOffset;
    float lowestRate;
    float highestRate;
    float threshold;
    float drive;
    float amount;
};

// Indexed by algorithm - 2; algorithm 1 has no row, and shape returns before reading one. Example
// for row 4 at 120 bpm: v = 2, so the rate is 4.5 x 2 + 14 = 23 Hz, inside 16..38.
constexpr std::array<AlgorithmRow, 9> kAlgorithms{{
    {2.0f, 0.0f, 0.0f, kUnbounded, 0.2f, 1.04f, 0.28f},   // 2: pulse on half beats
    {4.0f, 0.0f, 0.0f, kUnbounded, 0.22f, 1.04f, 0.22f},  // 3: sharp quarter-beat gate
    {4.5f, 14.0f, 16.0f, 38.0f, 0.18f, 1.06f, 0.34f},     // 4: fast flutter
    {2.0f, 0.0f, 0.0f, kUnbounded, 0.18f, 1.04f, 0.25f},  // 5: follows transients and consonants
    {0.65f, 1.6f, 2.0f, 5.5f, 0.19f, 1.05f, 0.32f},       // 6: soft swell
    {1.8f, 5.0f, 6.0f, 14.0f, 0.23f, 1.03f, 0.2f},        // 7: random steps
    {1.0f, 0.0f, 0.0f, kUnbounded, 0.14f, 1.08f, 0.55f},  // 8: gentle beat pulse
    {2.0f, 7.0f, 8.0f, 18.0f, 0.2f, 1.04f, 0.26f},        // 9: gate with pitch wobble
    {5.0f, 18.0f, 22.0f, 46.0f, 0.17f, 1.05f, 0.38f},     // 10: stereo flutter with wobble
}};

// Repeated squaring sharpens the clamped sine into narrow pulses: s = 0.5 gives 0.0625 here and
// 0.0039 from pow8.
float pow4(float x) noexcept {
    const float x2 = x * x;
    return x2 * x2;
}

float pow8(float x) noexcept {
    const float x4 = pow4(x);
    return x4 * x4;
}

}  // namespace

void WhisperVoice::prepare(double rate) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
    constexpr double q = 0.70710678118654752;
    Biquad highPass;
    Biquad lowPass;
    Biquad air;
    highPass.designHighPass(sampleRate, 550.0, q);
    lowPass.designLowPass(sampleRate, 12500.0, q);
    air.designHighPass(sampleRate, 2200.0, q);
    for (std::size_t side = 0; side < 2; ++side) {
        // Fresh designs hold silent states.
        breathHighPass.take(side, highPass, false);
        breathLowPass.take(side, lowPass, false);
        airFilter.take(side, air, false);
        compFollower[side].prepare(sampleRate, 2.0, 70.0);
        line[side].prepare(sampleRate, kLineMs);
        shifter[side].prepare(sampleRate, kMaxWindowMs);
    }
    gateFollower.prepare(sampleRate, 2.0, 30.0);
    glide8 = glideCoefficient(sampleRate, 8.0);
    algorithmGlide = glideCoefficient(sampleRate, 0.6);
    gateAttack = glideCoefficient(sampleRate, 1.5);
    duckAttack = glideCoefficient(sampleRate, 2.0);
    floorRise = glideCoefficient(sampleRate, 100.0);
    floorFall = glideCoefficient(sampleRate, 10.0);
    // Per-sample factor, so gatePeak falls by a factor of e over 3 s of samples.
    peakDecay = static_cast<float>(std::exp(-1.0 / (3.0 * sampleRate)));
    // One sample in ms (about 0.0208 at 48 kHz), handed to the taps so they read one sample short
    // of the delay.
    samplePeriodMs = static_cast<float>(1000.0 / sampleRate);
    motionStepRate = -1.0f;  // the motion step is derived again for the new rate
    deriveTargets();
    // reset comes after deriveTargets so that `smoothed` starts on the new targets rather than
    // gliding from old ones.
    reset();
}

// Non-finite values fall back to defaults and the rest are clamped; algorithm lands in 1..10,
// which keeps the kAlgorithms index within 0..8. Only the targets change here, so running state
// carries on and the glides move toward them.
void WhisperVoice::configure(const WhisperSettings& s) noexcept {
    settings = s;
    WhisperSettings& c = settings;
    c.delayLeftMs = std::clamp(finiteOr(s.delayLeftMs, 18.0f), 0.0f, WhisperTap::kLongestMs);
    c.delayRightMs = std::clamp(finiteOr(s.delayRightMs, 25.0f), 0.0f, WhisperTap::kLongestMs);
    c.pitchLeftCents = finiteOr(s.pitchLeftCents, 0.0f);
    c.pitchRightCents = finiteOr(s.pitchRightCents, 0.0f);
    c.breath = clampToUnit(s.breath);
    c.duck = clampToUnit(s.duck);
    c.tailFollow = clampToUnit(s.tailFollow);
    c.consonantFollow = clampToUnit(s.consonantFollow);
    c.decayMs = std::clamp(finiteOr(s.decayMs, 350.0f), 10.0f, 10000.0f);
    c.releaseMs = std::clamp(finiteOr(s.releaseMs, 700.0f), 10.0f, 10000.0f);
    c.algorithm = std::clamp(s.algorithm, 1, 10);
    c.tremoloDepth = clampToUnit(s.tremoloDepth);
    c.panDepth = clampToUnit(s.panDepth);
    c.motionRateHz = std::clamp(finiteOr(s.motionRateHz, 0.35f), 0.05f, 3.0f);
    c.reflectionDecay = clampToUnit(s.reflectionDecay);
    c.tempo = finiteOr(s.tempo, 120.0f);
    deriveTargets();
}

void WhisperVoice::deriveTargets() noexcept {
    // Gain per pass through the line so that the loop falls 60 dB in decayMs: fb = 0.001^(delay /
    // decay). Example: 18 ms with a 350 ms decay gives about 0.70. A zero delay is raised to one
    // sample so that it cannot yield fb = 1.
    const auto feedback = [this](float delayMs) {
        const double ms = std::max(static_cast<double>(delayMs), 1000.0 / sampleRate);
        const double fb = std::exp(ms * std::log(0.001) / static_cast<double>(settings.decayMs));
        return static_cast<float>(std::min(fb, static_cast<double>(kMaxFeedback)));
    };
    target[FeedbackLeft] = feedback(settings.delayLeftMs);
    target[FeedbackRight] = feedback(settings.delayRightMs);
    target[TremoloDepth] = settings.tremoloDepth;
    target[PanDepth] = settings.panDepth;
    target[MotionRate] = settings.motionRateHz;
    target[Breath] = settings.breath;
    target[Duck] = settings.duck;
    target[TailFollow] = settings.tailFollow;
    target[ConsonantFollow] = settings.consonantFollow;
    target[ReleaseCoefficient] = glideCoefficient(sampleRate, settings.releaseMs / kSixtyDb);

    // Set directly rather than glided: 45 ms at reflectionDecay 0, up to 465 ms at 1.
    duckRelease = glideCoefficient(sampleRate, 45.0 + 420.0 * settings.reflectionDecay);
    algorithmStep = 0.0f;
    if (settings.algorithm > 1) {
        const AlgorithmRow& row = kAlgorithms[static_cast<std::size_t>(settings.algorithm - 2)];
        // Beats per second, limited to 0.45..5.5 (27 to 330 bpm).
        const float v = std::clamp(settings.tempo / 60.0f, 0.45f, 5.5f);
        const float rate = std::clamp(row.rateScale * v + row.rateOffset, row.lowestRate, row.highestRate);
        // Phase step per sample; it stays 0 for algorithm 1.
        algorithmStep = static_cast<float>(rate / sampleRate);
    }
    const double longest = std::max(settings.delayLeftMs, settings.delayRightMs);
    // The longer delay in samples rounded up, plus one: 25 ms at 48 kHz gives 1201. process
    // reloads gateHold with this while the gate is open.
    holdLength = static_cast<std::uint64_t>(std::ceil(longest * sampleRate / 1000.0)) + 1;
    for (auto& s : shifter) {
        s.setWindow(settings.liveProfile ? 0.7f : 8.0f);
        s.setLinearTarget(settings.lowCpu ? 1.0f : 0.0f);
    }
}

// restart clears every running state; reset also snaps the glided values onto their targets.
void WhisperVoice::reset() noexcept {
    restart();
    smoothed = target;
}

void WhisperVoice::restart() noexcept {
    for (std::size_t side = 0; side < 2; ++side) {
        tap[side].reset();
        line[side].clear();
        shifter[side].resetToUnshifted();
        compFollower[side].reset();
    }
    for (BiquadLanes* filter : {&breathHighPass, &breathLowPass, &airFilter}) {
        std::fill(std::begin(filter->s1), std::end(filter->s1), 0.0f);
        std::fill(std::begin(filter->s2), std::end(filter->s2), 0.0f);
    }
    gateFollower.reset();
    gateHold = 0;
    motionPhase = 0.0f;
    gateEnvelope = 0.0f;
    duckEnvelope = 0.0f;
    gatePeak = 0.0f;
    // Starts at the same minimum that process enforces on the floor.
    gateFloor = 1e-7f;
    gateOpen = false;
    // Algorithm 7 plays at full gain until its oscillator first wraps.
    whisperStep = 1.0f;
    whisperWobble = 0.0f;
    whisperPhase = 0.0f;
    algorithmGain = 1.0f;
    noiseSeed = kNoiseSeed;
}

void WhisperVoice::breathFilters(float left, float right, float consonant, float level, float& outLeft,
                                 float& outRight) noexcept {
    // Left and right ride lanes 0 and 1; lanes 2 and 3 carry zeros and are never read.
    const __m128 e = breathHighPass.run(_mm_setr_ps(left, right, 0.0f, 0.0f));
    const __m128 f = breathLowPass.run(e);
    const __m128 g = airFilter.run(f);
    // The all-but-sign-bit mask, so ANDing with it gives the absolute value of each lane.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 zero = _mm_setzero_ps();
    // std::clamp(v, 0, hi) is v < 0 ? 0 : (hi < v ? hi : v): maxps(0, minps(hi, v)), which
    // keeps a NaN v as the scalar form does.
    const auto clampFromZero = [zero](__m128 v, float hi) { return _mm_max_ps(zero, _mm_min_ps(_mm_set1_ps(hi), v)); };
    // r = clamp(|g| / (|f| + 0.1 level + 0.00001), 0, 1)
    const __m128 r = clampFromZero(
        _mm_div_ps(_mm_and_ps(g, magnitude),
                   _mm_add_ps(_mm_add_ps(_mm_and_ps(f, magnitude), _mm_set1_ps(0.1f * level)), _mm_set1_ps(0.00001f))),
        1.0f);
    // c = std::max(r, consonant), which is consonant > r ? consonant : r.
    const __m128 c = _mm_max_ps(_mm_set1_ps(consonant), r);
    // w = clamp((1 - c) x tail follow + c x consonant follow + 0.35, 0, 1.6)
    const __m128 w = clampFromZero(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), c), _mm_set1_ps(smoothed[TailFollow])),
                              _mm_mul_ps(c, _mm_set1_ps(smoothed[ConsonantFollow]))),
                   _mm_set1_ps(0.35f)),
        1.6f);
    // ((1 - breath) x 0.68 x f + breath x g) x w
    const float breath = smoothed[Breath];
    // breath 0 gives 0.68 x the band-limited signal f; breath 1 gives the air band g alone.
    // Example weight: c = 0 with tail follow 1 gives w = 1.35.
    const __m128 out = _mm_mul_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps((1.0f - breath) * 0.68f), f), _mm_mul_ps(_mm_set1_ps(breath), g)), w);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, out);
    outLeft = lanes[0];
    outRight = lanes[1];
}

void WhisperVoice::shape(float& left, float& right, float consonant, float transient) noexcept {
    // Cleared on every call, so only algorithms 9 and 10 bend the shifters' pitch.
    whisperWobble = 0.0f;
    const int k = settings.algorithm;
    if (k <= 1) {
        return;
    }
    const AlgorithmRow& row = kAlgorithms[static_cast<std::size_t>(k - 2)];
    whisperPhase += algorithmStep;
    const bool wrapped = whisperPhase >= 1.0f;
    if (wrapped) {
        whisperPhase = fractionalPart(whisperPhase);
    }
    const float sine = parabolicSine(whisperPhase);
    // Only the sine's positive part opens the gates below; its negative part gives s = 0.
    const float s = std::clamp(sine, 0.0f, 1.0f);

    float g = 1.0f;
    switch (k) {
        case 2:
            // s = 1 gives full gain; s = 0 leaves the 0.34 floor.
            g = 0.34f + 0.66f * pow4(s);
            break;
        case 3:
            g = 0.08f + 0.92f * pow8(s);
            break;
        case 4:
            g = 0.03f + 0.97f * pow8(s);
            break;
        case 5:
            // No oscillator here: the gain comes from transients and consonants, e.g. a transient
            // of 0.4 alone gives 0.62, which clamps to 0.62, so g is about 0.64.
            g = 0.06f + 0.94f * std::clamp(1.55f * transient + 1.75f * consonant, 0.0f, 1.0f);
            break;
        case 6:
            g = 0.24f + 0.76f * (0.5f + 0.5f * sine);
            break;
        case 7:
            // A new level is drawn only on a wrap and is held for the whole cycle.
            if (wrapped) {
                const float u = (xorshiftNoise(noiseSeed) + 1.0f) / 2.0f;
                whisperStep = u > 0.67f ? 1.0f : (u > 0.32f ? 0.36f : 0.06f);
            }
            g = whisperStep;
            break;
        case 8:
            g = 0.72f + 0.28f * s * s;
            break;
        case 9:
            g = 0.18f + 0.82f * pow4(s);
            whisperWobble = 18.0f * sine;
            break;
        default: {
            // Reached for algorithm 10 only. The right side gates on a phase 0.37 ahead, so the
            // sides pulse apart; g stays 1, so algorithmGain glides back to 1.
            const float q = std::clamp(parabolicSine(whisperPhase + 0.37f), 0.0f, 1.0f);
            left *= 0.03f + 0.97f * pow8(s);
            right *= 0.03f + 0.97f * pow8(q);
            whisperWobble = 11.0f * sine;
            break;
        }
    }

    // The 0.6 ms glide rounds off the steps of algorithm 7 and the gate edges.
    algorithmGain += (g - algorithmGain) * algorithmGlide;
    left *= algorithmGain;
    right *= algorithmGain;

    const float t = row.threshold;
    const auto compress = [&](float x, EnvelopeFollower& follower) {
        const float e = follower.process(x);
        // Gain falls as the envelope exceeds the threshold, then y / (0.12|y| + 1) soft-saturates.
        // Example for row 2 with e = 0.6: the divisor is 0.4 x 0.28 / 0.2 + 1 = 1.56, so x x 1.04
        // / 1.56 = 0.667x before saturation.
        const float y = x * row.drive / (std::max(e - t, 0.0f) * row.amount / std::max(t, 0.035f) + 1.0f);
        return y / (std::abs(y) * 0.12f + 1.0f);
    };
    left = compress(left, compFollower[0]);
    right = compress(right, compFollower[1]);
}

void WhisperVoice::process(float dryLeft, float dryRight, float consonant, float level, float transient, float& outLeft,
                           float& outRight) noexcept {
    // Non-finite dry samples are treated as silence so that they never reach the filters or the
    // line.
    const float dL = finiteOr(dryLeft, 0.0f);
    const float dR = finiteOr(dryRight, 0.0f);
    consonant = clampToUnit(consonant);
    level = clampToUnit(level);
    transient = clampToUnit(transient);

    if (smoothed != target) {  // landed glides stay put: stepped only while one moves
        for (std::size_t i = 0; i < kSmoothedCount; ++i) {
            smoothed[i] += (target[i] - smoothed[i]) * glide8;
        }
    }

    float srcL = 0.0f;
    float srcR = 0.0f;
    breathFilters(dL, dR, consonant, level, srcL, srcR);
    shape(srcL, srcR, consonant, transient);

    // The taps read before this sample's pushes, so they see the line as it stood after the
    // previous sample.
    const float tapL = tap[0].read(settings.delayLeftMs, sampleRate, line[0], samplePeriodMs);
    const float tapR = tap[1].read(settings.delayRightMs, sampleRate, line[1], samplePeriodMs);

    const auto feedbackSample = [](float x) {
        x = limitSample(x);
        // Limiting plus flushing tiny values keeps the recursive loop finite and free of
        // denormals.
        return std::abs(x) < 1e-20f ? 0.0f : x;
    };
    const float fbL = smoothed[FeedbackLeft];
    const float fbR = smoothed[FeedbackRight];
    // 88% of its own tap, 12% of the other side's; the new source is weighted by 1 - fb, so a
    // longer decay feeds in less of it.
    line[0].push(feedbackSample(fbL * (0.88f * tapL + 0.12f * tapR) + (1.0f - fbL) * srcL));
    line[1].push(feedbackSample(fbR * (0.88f * tapR + 0.12f * tapL) + (1.0f - fbR) * srcR));

    // The wobble goes in opposite directions on the two sides. The line itself holds unshifted
    // signal; only what leaves the taps is pitch-shifted.
    shifter[0].setCents(whisperWobble + settings.pitchLeftCents);
    shifter[1].setCents(settings.pitchRightCents - whisperWobble);
    const float sL = shifter[0].process(tapL);
    const float sR = shifter[1].process(tapR);

    // Gate on the singer's own level, against a tracked noise floor and the recent peak.
    const float j = gateFollower.process(std::max(std::abs(dL), std::abs(dR)));
    gatePeak = std::max(j, peakDecay * gatePeak);
    // The floor follows the level only while the gate is closed or the level drops below it: it
    // rises over 100 ms and falls over 10 ms.
    if (!gateOpen || j < gateFloor) {
        gateFloor += (j - gateFloor) * (j >= gateFloor ? floorRise : floorFall);
        gateFloor = std::max(gateFloor, 1e-7f);
    }
    if (gateOpen) {
        // Hysteresis: opening needs 4x the floor or 5% of the peak, while it only closes below 2x
        // the floor or 2.5% of the peak.
        gateOpen = !(j < std::max({2.0f * gateFloor, 0.025f * gatePeak, 5e-7f}));
    } else {
        gateOpen = j > std::max({4.0f * gateFloor, 0.05f * gatePeak, 1e-6f});
    }
    if (gateOpen) {
        gateHold = holdLength;
    }
    if (gateHold > 0) {
        --gateHold;
        gateEnvelope += (1.0f - gateEnvelope) * gateAttack;
    } else {
        // Once the hold has run out, the envelope falls at the release rate derived from
        // releaseMs.
        gateEnvelope -= gateEnvelope * smoothed[ReleaseCoefficient];
    }

    // Example: level 0.2 gives d = 0.76 before the transient adds to it.
    const float d = std::clamp(3.8f * level + 0.65f * transient, 0.0f, 1.0f);
    duckEnvelope += (d - duckEnvelope) * (d > duckEnvelope ? duckAttack : duckRelease);
    // At full Duck and envelope 1 this is 1 - 0.98, so the 0.02 floor applies.
    const float duckGain = std::clamp(1.0f - (0.8f * duckEnvelope + 0.18f) * smoothed[Duck], 0.02f, 1.0f);

    // The motion oscillator's step, derived again only when its glided rate has moved.
    if (smoothed[MotionRate] != motionStepRate) {
        motionStepRate = smoothed[MotionRate];
        motionStep = static_cast<float>(motionStepRate / sampleRate);
    }
    const float nextPhase = motionPhase + motionStep;
    motionPhase = nextPhase >= 0.0f && nextPhase < 1.0f ? nextPhase : fractionalPart(nextPhase);
    const float tremolo = 0.35f * smoothed[TremoloDepth];
    // A positive pan lowers the left side and a negative pan lowers the right: pan 0.6 leaves the
    // left at 0.4.
    const float pan = parabolicSine(motionPhase + 0.125f) * 0.6f * smoothed[PanDepth];
    const float common = gateEnvelope * duckGain;
    // At depth 1 the tremolo gain swings between 0.65 and 1. The right side follows
    // parabolicCosine rather than parabolicSine, so the two sides swing out of step.
    outLeft =
        (1.0f - (0.5f + 0.5f * parabolicSine(motionPhase)) * tremolo) * common * (1.0f - std::max(pan, 0.0f)) * sL;
    outRight =
        common * (1.0f - (0.5f + 0.5f * parabolicCosine(motionPhase)) * tremolo) * (1.0f + std::min(pan, 0.0f)) * sR;
}

}  // namespace morvaskelde::vudozizudiru
