#include "engine/EffectChain.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/DspMath.h"
#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kCutQ = 0.70710678118654752;

// Capacities of the chain's own lines (ms).
constexpr double kRotationLineMs = 4.0;
constexpr double kAlignmentLineMs = 140.0;
static_assert(MotionStage::kLongestAlignmentMs < kAlignmentLineMs, "the alignment line holds every delay");
constexpr double kDryAlignLineMs = 60.0;
constexpr float kLongestDryAlignMs = 60.0f;

// A gain glide that is this close to its target lands on it, so that a stage faded out (or
// fully in) is exactly out (or in) and can be skipped.
constexpr float kGainSnap = 1e-6f;
// A delay glide this close to its target lands on it.
constexpr float kDelaySnap = 1e-7f;
// Voices whose mix or glide is no higher than this are silent and skipped.
constexpr float kVoiceThreshold = 1e-6f;

float cleanInput(float x) noexcept {
    return std::isfinite(x) ? std::clamp(x, -EffectChain::kInputLimit, EffectChain::kInputLimit) : 0.0f;
}

bool on(std::uint8_t flag) noexcept {
    return flag != 0;
}

// The input stage's cut filters in lanes: mid in lane 0, side in lane 1; the high-passes in
// the first lanes object, the low-passes in the second. A cut that is off (the identity, whose
// states are cleared when it is made one and stay clear) passes the sample as it is, as the
// filter would: runOrSkip skips a lane whose band is flat and silent.
void packCuts(std::array<BiquadLanes, 2>& lanes, const std::array<Biquad, 4>& filters) noexcept {
    lanes[0].take(0, filters[0], filters[0].isTransparent());
    lanes[0].take(1, filters[2], filters[2].isTransparent());
    lanes[1].take(0, filters[1], filters[1].isTransparent());
    lanes[1].take(1, filters[3], filters[3].isTransparent());
}

void unpackCuts(const std::array<BiquadLanes, 2>& lanes, std::array<Biquad, 4>& filters) noexcept {
    lanes[0].give(0, filters[0]);
    lanes[0].give(1, filters[2]);
    lanes[1].give(0, filters[1]);
    lanes[1].give(1, filters[3]);
}

void glide(float& value, float target, float coefficient) noexcept {
    value += (target - value) * coefficient;
}

// One step of a linear fade between 0 and 1 that lands exactly on either end.
float fadeStep(float value, bool up, float step) noexcept {
    if (up)
        return value + step >= 1.0f - 0.5f * step ? 1.0f : value + step;
    return value - step <= 0.5f * step ? 0.0f : value - step;
}

// True when any of the fields differs between the two records (a NaN always differs).
template <typename... Fields>
bool changed(const EngineSettings& a, const EngineSettings& b, Fields... fields) noexcept {
    return ((!(a.*fields == b.*fields)) || ...);
}

}  // namespace

void EffectChain::prepare(double sampleRate, std::uint64_t /*maxBlockSize*/) {
    prepared = false;
    derivedValid = false;
    rate =
        std::isfinite(sampleRate) ? std::clamp(sampleRate, kLowestSampleRate, kHighestSampleRate) : kFallbackSampleRate;

    glide8 = glideCoefficient(rate, 8.0);
    glide20 = glideCoefficient(rate, 20.0);
    glide30 = glideCoefficient(rate, 30.0);
    limiterAttack = glideCoefficient(rate, 1.5);
    limiterRelease = glideCoefficient(rate, 100.0);
    alignGlide = glideCoefficient(rate, 18.0);
    reverbStartLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.025 * rate));
    reverbInputStep = 1.0f / static_cast<float>(reverbStartLength);
    powerSmoothing = onePoleCoefficient(rate, 20.0);
    sideGainGlide = glideCoefficient(rate, 10.0);
    for (SwitchRamp& ramp : switchRamps)
        ramp.prepare(rate, 8.0f, 2.0f);

    // Every member designs itself for the new rate here, whatever its setters remember.
    tap.prepare(rate);
    inputEq.prepare(rate);
    postEq.prepare(rate);
    for (DelayLine& line : alignmentLine)
        line.prepare(rate, kAlignmentLineMs);
    for (DelayLine& line : dryAlignLine)
        line.prepare(rate, kDryAlignLineMs);
    vocalCompressor.prepare(rate);
    masterCompressor.prepare(rate);

    consonantFilter.designHighPass(rate, 2500.0, kCutQ);
    fastFollower.prepare(rate, 1.2, 28.0);
    slowFollower.prepare(rate, 10.0, 135.0);
    levelFollower.prepare(rate, 30.0, 240.0);
    motionFollower.prepare(rate, 6.0, 110.0);
    keyFollower.prepare(rate, 3.0, 120.0);
    for (DoublerVoice& voice : microVoices)
        voice.prepare(rate);
    for (DoublerVoice& voice : cloneVoices)
        voice.prepare(rate);
    // The three taps of a side take the same voice: they share one line.
    for (ScatterVoice& voice : scatterVoices)
        voice.prepare(rate, false);
    for (DelayLine& line : scatterLines)
        line.prepare(rate, DoublerVoice::kLineMs);
    whisper.prepare(rate);
    ambience.prepare(rate);
    unisonLayers.prepare(rate);
    motion.prepare(rate);
    for (DelayLine& line : rotationLine)
        line.prepare(rate, kRotationLineMs);
    mainReverb.prepare(rate);
    finishReverb.prepare(rate);
    reverbBEq.prepare(rate);
    reverbACompressor.prepare(rate);
    reverbBCompressor.prepare(rate);

    prepared = true;
    deriveSettings(current, true);
    derivedValid = true;
    reset();
}

void EffectChain::reset() noexcept {
    tap.reset();
    resetInputEq();
    postEq.reset();
    postEqSilent = true;
    for (DelayLine& line : alignmentLine)
        line.clear();
    for (DelayLine& line : dryAlignLine)
        line.clear();
    alignmentState = {};
    vocalCompressor.reset();
    masterCompressor.reset();
    for (SwitchRamp& ramp : switchRamps)
        ramp.reset();
    resetVoices();
    mainReverb.reset();
    finishReverb.reset();
    reverbBEq.reset();
    reverbBEqSilent = true;
    reverbACompressor.reset();
    reverbBCompressor.reset();
    reverbACompAmount = reverbBCompAmount = 0.0f;
    reverbACompRunning = reverbBCompRunning = false;
    reverbASwitch = {};
    reverbBSwitch = {};
    reverbPanA = std::clamp(finiteOrZero(current.kReverbPanA), -1.0f, 1.0f);
    reverbPanB = std::clamp(finiteOrZero(current.kReverbPanB), -1.0f, 1.0f);
    limiterGainA = limiterGainB = 1.0f;

    inputEqAmount = current.kInputEqOnMain != 0 ? 1.0f : 0.0f;
    postEqAmount = current.kPostEqOn != 0 && postEqActive ? 1.0f : 0.0f;
    compressorAfterMix = current.kPostCompFullMix != 0;
    midPower = 1e-6f;
    sidePower = 1e-6f;
    sideGain = 1.0f;
    dryAlignAmount = 0.0f;
    phaseFineAmount = 0.0f;
    selfDuckEnvelope = 0.0f;
    sidechainL = 0.0f;
    sidechainR = 0.0f;
    sidechainActive = false;
    activityA = 0.0f;
    activityB = 0.0f;
}

void EffectChain::resetVoices() noexcept {
    consonantFilter.reset();
    for (EnvelopeFollower* follower : {&fastFollower, &slowFollower, &levelFollower, &motionFollower, &keyFollower})
        follower->reset();
    for (std::size_t i = 0; i < 2; ++i) {
        microVoices[i].reset();
        microVoices[i].setPhase(kMicroStartPhases[i]);
        cloneVoices[i].reset();
        cloneVoices[i].setPhase(kCloneStartPhases[i]);
    }
    for (std::size_t i = 0; i < scatterVoices.size(); ++i) {
        scatterVoices[i].reset();
        scatterVoices[i].setTap(kScatterTaps[i]);
    }
    for (DelayLine& line : scatterLines)
        line.clear();
    whisper.reset();
    ambience.reset();
    unisonLayers.reset();
    unisonLayers.configure(derived.unison);
    motion.reset();
    for (DelayLine& line : rotationLine)
        line.clear();
    rotationDelay = 0.0f;
    qualityAmount = on(current.kLowCpuMode) ? 0.0f : 1.0f;
    // Like the switch ramps, the Clone and Scatter mixes start at their settings.
    cloneAmount = on(current.kCloneEnabled) ? clampToUnit(current.kCloneMix) : 0.0f;
    scatterAmount = on(current.kScatterEnabled) ? clampToUnit(current.kScatterMix) : 0.0f;
    cloneRunning = false;
    scatterRunning = false;
    voiceActivity = -1.0f;
}

void EffectChain::resetInputEq() noexcept {
    for (Biquad& filter : inputCutFilters)
        filter.reset();
    packCuts(inputCutLanes, inputCutFilters);
    inputEq.reset();
    inputEqSilent = true;
}

void EffectChain::applySettings(const EngineSettings& record) noexcept {
    if (!prepared) {
        current = record;
        derivedValid = false;
        return;
    }
    // `current` still holds the record the derived values were made from.
    deriveSettings(record, !derivedValid);
    current = record;
    derivedValid = true;
}

void EffectChain::deriveSettings(const EngineSettings& s, bool everything) noexcept {
    const EngineSettings& old = current;
    const auto differs = [&](auto... fields) { return everything || changed(s, old, fields...); };
    using E = EngineSettings;

    // Input equaliser: mid and side gains are each band's own gain plus the common gain.
    if (differs(&E::kInputEq180, &E::kInputEq350, &E::kInputEq750, &E::kInputEq1500, &E::kInputEq3200, &E::kInputEq7000,
                &E::kInputSideGain0, &E::kInputSideGain1, &E::kInputSideGain2, &E::kInputSideGain3, &E::kInputSideGain4,
                &E::kInputSideGain5, &E::kInputEqCommon0, &E::kInputEqCommon1, &E::kInputEqCommon2, &E::kInputEqCommon3,
                &E::kInputEqCommon4, &E::kInputEqCommon5, &E::kInputMidFreq0, &E::kInputMidFreq1, &E::kInputMidFreq2,
                &E::kInputMidFreq3, &E::kInputMidFreq4, &E::kInputMidFreq5, &E::kInputSideFreq0, &E::kInputSideFreq1,
                &E::kInputSideFreq2, &E::kInputSideFreq3, &E::kInputSideFreq4, &E::kInputSideFreq5, &E::kGraphicEqQ1300,
                &E::kGraphicEqQ1301, &E::kGraphicEqQ1302, &E::kGraphicEqQ1303, &E::kGraphicEqQ1304, &E::kGraphicEqQ1305,
                &E::kGraphicEqQ1306, &E::kGraphicEqQ1307, &E::kGraphicEqQ1308, &E::kGraphicEqQ1309, &E::kGraphicEqQ1310,
                &E::kGraphicEqQ1311)) {
        const std::array<float, 6> midBand{s.kInputEq180,  s.kInputEq350,  s.kInputEq750,
                                           s.kInputEq1500, s.kInputEq3200, s.kInputEq7000};
        const std::array<float, 6> sideBand{s.kInputSideGain0, s.kInputSideGain1, s.kInputSideGain2,
                                            s.kInputSideGain3, s.kInputSideGain4, s.kInputSideGain5};
        const std::array<float, 6> common{s.kInputEqCommon0, s.kInputEqCommon1, s.kInputEqCommon2,
                                          s.kInputEqCommon3, s.kInputEqCommon4, s.kInputEqCommon5};
        std::array<float, 6> midGains{};
        std::array<float, 6> sideGains{};
        for (std::size_t b = 0; b < 6; ++b) {
            midGains[b] = std::clamp(midBand[b] + common[b], -24.0f, 24.0f);
            sideGains[b] = std::clamp(sideBand[b] + common[b], -24.0f, 24.0f);
        }
        inputEq.setSixBands(0, midGains,
                            {s.kInputMidFreq0, s.kInputMidFreq1, s.kInputMidFreq2, s.kInputMidFreq3, s.kInputMidFreq4,
                             s.kInputMidFreq5},
                            {s.kGraphicEqQ1300, s.kGraphicEqQ1301, s.kGraphicEqQ1302, s.kGraphicEqQ1303,
                             s.kGraphicEqQ1304, s.kGraphicEqQ1305});
        inputEq.setSixBands(1, sideGains,
                            {s.kInputSideFreq0, s.kInputSideFreq1, s.kInputSideFreq2, s.kInputSideFreq3,
                             s.kInputSideFreq4, s.kInputSideFreq5},
                            {s.kGraphicEqQ1306, s.kGraphicEqQ1307, s.kGraphicEqQ1308, s.kGraphicEqQ1309,
                             s.kGraphicEqQ1310, s.kGraphicEqQ1311});
    }
    // A design keeps the running states, which the lanes hold meanwhile.
    unpackCuts(inputCutLanes, inputCutFilters);
    if (differs(&E::kInputLowCut)) {
        inputCutFilters[0].designHighPass(rate, s.kInputLowCut, kCutQ);
        inputCutFilters[2].designHighPass(rate, s.kInputLowCut, kCutQ);
    }
    if (differs(&E::kInputHighCut)) {
        inputCutFilters[1].designLowPass(rate, s.kInputHighCut, kCutQ);
        inputCutFilters[3].designLowPass(rate, s.kInputHighCut, kCutQ);
    }
    packCuts(inputCutLanes, inputCutFilters);
    inputCutsOn = false;
    for (const Biquad& filter : inputCutFilters)
        inputCutsOn = inputCutsOn || !filter.isTransparent();

    // Output equaliser.
    if (differs(&E::kFxHpf, &E::kFxLpf, &E::kFxEq250, &E::kFxEq1000, &E::kFxEq3500, &E::kFxEq8000, &E::kPostEqSideGain0,
                &E::kPostEqSideGain1, &E::kPostEqSideGain2, &E::kPostEqSideGain3, &E::kPostEqMidFreq0,
                &E::kPostEqMidFreq1, &E::kPostEqMidFreq2, &E::kPostEqMidFreq3, &E::kPostEqSideFreq0,
                &E::kPostEqSideFreq1, &E::kPostEqSideFreq2, &E::kPostEqSideFreq3, &E::kGraphicEqQ1312,
                &E::kGraphicEqQ1313, &E::kGraphicEqQ1314, &E::kGraphicEqQ1315, &E::kGraphicEqQ1316, &E::kGraphicEqQ1317,
                &E::kGraphicEqQ1318, &E::kGraphicEqQ1319)) {
        postEq.set(0, s.kFxHpf, s.kFxLpf, {s.kFxEq250, s.kFxEq1000, s.kFxEq3500, s.kFxEq8000},
                   {s.kPostEqMidFreq0, s.kPostEqMidFreq1, s.kPostEqMidFreq2, s.kPostEqMidFreq3},
                   {s.kGraphicEqQ1312, s.kGraphicEqQ1313, s.kGraphicEqQ1314, s.kGraphicEqQ1315});
        postEq.set(1, s.kFxHpf, s.kFxLpf,
                   {s.kPostEqSideGain0, s.kPostEqSideGain1, s.kPostEqSideGain2, s.kPostEqSideGain3},
                   {s.kPostEqSideFreq0, s.kPostEqSideFreq1, s.kPostEqSideFreq2, s.kPostEqSideFreq3},
                   {s.kGraphicEqQ1316, s.kGraphicEqQ1317, s.kGraphicEqQ1318, s.kGraphicEqQ1319});
        bool active = s.kFxHpf > 0.001f || s.kFxLpf < 29999.9f;
        for (float g : {s.kFxEq250, s.kFxEq1000, s.kFxEq3500, s.kFxEq8000, s.kPostEqSideGain0, s.kPostEqSideGain1,
                        s.kPostEqSideGain2, s.kPostEqSideGain3})
            active = active || std::fabs(g) > 0.0001f;
        postEqActive = active;
    }

    if (differs(&E::kReverbCompInput))
        masterKeyGain = decibelsToGain(finiteOrZero(s.kReverbCompInput));
    if (differs(&E::kSelfDuckThreshold))
        selfDuckThreshold = decibelsToGain(finiteOrZero(s.kSelfDuckThreshold));
    if (differs(&E::kDuckAttack))
        selfDuckAttack = glideCoefficient(rate, s.kDuckAttack);
    if (differs(&E::kSelfDuckRelease))
        selfDuckRelease = glideCoefficient(rate, s.kSelfDuckRelease);
    // Voices, whisper, ambience, layers and motion: each block is configured only when its
    // own settings changed.
    const ChainSettings next = chainSettingsFrom(s);
    if (everything || !(next.whisper == derived.whisper))
        whisper.configure(next.whisper);
    if (everything || !(next.ambience == derived.ambience))
        ambience.configure(next.ambience);
    if (everything || !(next.unison == derived.unison))
        unisonLayers.configure(next.unison);
    if (everything || !(next.motion == derived.motion))
        motion.configure(next.motion);
    derived = next;
    if (differs(&E::lowLatencyProfile)) {
        const bool live = on(s.lowLatencyProfile);
        for (DoublerVoice& voice : microVoices)
            voice.setWindow(doublingWindowMs(DoublingModule::Micro, live));
        for (DoublerVoice& voice : cloneVoices)
            voice.setWindow(doublingWindowMs(DoublingModule::Clone, live));
        for (ScatterVoice& voice : scatterVoices)
            voice.setWindow(doublingWindowMs(DoublingModule::Scatter, live));
    }
    if (differs(&E::kLowCpuMode)) {
        const bool lowCpu = on(s.kLowCpuMode);
        for (DoublerVoice& voice : microVoices)
            voice.setLowCpu(lowCpu);
        for (DoublerVoice& voice : cloneVoices)
            voice.setLowCpu(lowCpu);
        for (ScatterVoice& voice : scatterVoices)
            voice.setLowCpu(lowCpu);
    }
    if (differs(&E::kSpatialRotation)) {
        const double radians = static_cast<double>(finiteOrZero(s.kSpatialRotation)) * std::numbers::pi / 180.0;
        rotationCos = static_cast<float>(std::cos(radians));
        rotationSin = static_cast<float>(std::sin(radians));
        const float rotation = finiteOrZero(s.kSpatialRotation);
        rotationAmount = std::clamp(std::fabs(rotation) / 45.0f, 0.0f, 1.0f);
        rotationSide = std::clamp(rotation / 45.0f, -1.0f, 1.0f);
    }
    if (differs(&E::kLeftPosition, &E::kRightPosition)) {
        // The angles (position + 1) x pi/4, in turns, through the parabolic sine and cosine.
        const float uL = (std::clamp(finiteOrZero(s.kLeftPosition), -1.0f, 0.0f) + 1.0f) / 8.0f;
        const float uR = (clampToUnit(s.kRightPosition) + 1.0f) / 8.0f;
        positionCosL = parabolicCosine(uL);
        positionCosR = parabolicCosine(uR);
        positionSinL = parabolicSine(uL);
        positionSinR = parabolicSine(uR);
    }

    // Reverbs: gains, equalisers, the finishing reverb's settings and the low-CPU mode. The
    // main reverb takes its other settings with every sample.
    if (differs(&E::kReverbOriginGain))
        reverbAInputGain = 3.0f * decibelsToGain(finiteOrZero(s.kReverbOriginGain));
    if (differs(&E::kReverbOutputGain))
        reverbAOutputGain = decibelsToGain(finiteOrZero(s.kReverbOutputGain));
    if (differs(&E::kFinishReverbInputGain))
        reverbBInputGain = 3.0f * decibelsToGain(finiteOrZero(s.kFinishReverbInputGain));
    if (differs(&E::kFinishReverbGain, &E::kFinishReverbMix))
        reverbBOutputGain = decibelsToGain(finiteOrZero(s.kFinishReverbGain)) * clampToUnit(s.kFinishReverbMix);
    if (differs(&E::kReverbHpf, &E::kReverbLpf, &E::kReverbEq250, &E::kReverbEq1000, &E::kReverbEq3500,
                &E::kReverbEq8000))
        mainReverb.setEq(s.kReverbHpf, s.kReverbLpf,
                         {s.kReverbEq250, s.kReverbEq1000, s.kReverbEq3500, s.kReverbEq8000});
    if (differs(&E::kFinishEqHpf, &E::kFinishEqLpf, &E::kFinishEq250, &E::kFinishEq1000, &E::kFinishEq3500,
                &E::kFinishEq8000)) {
        for (std::size_t side = 0; side < 2; ++side)
            reverbBEq.set(side, s.kFinishEqHpf, s.kFinishEqLpf,
                          {s.kFinishEq250, s.kFinishEq1000, s.kFinishEq3500, s.kFinishEq8000});
        bool active = s.kFinishEqHpf > 20.001f || s.kFinishEqLpf < 19999.9f;
        for (float g : {s.kFinishEq250, s.kFinishEq1000, s.kFinishEq3500, s.kFinishEq8000})
            active = active || std::fabs(g) > 0.0001f;
        reverbBEqActive = active;
    }
    if (differs(&E::kFinishReverbSize, &E::kFinishReverbWidth, &E::kFinishReverbPreDelay, &E::kFinishReverbBandwidth,
                &E::kFinishReverbDamping, &E::kFinishReverbModulation, &E::kFinishReverbAlgorithm))
        finishReverb.setParams(s.kFinishReverbSize, s.kFinishReverbWidth, s.kFinishReverbPreDelay,
                               s.kFinishReverbBandwidth, s.kFinishReverbDamping, s.kFinishReverbModulation,
                               s.kFinishReverbAlgorithm);
    if (differs(&E::kLowCpuMode)) {
        mainReverb.setLowCpu(on(s.kLowCpuMode));
        finishReverb.setLowCpu(on(s.kLowCpuMode));
    }

    // Which voices and whether the motion have work to do.
    VoiceSwitches& v = voiceSwitches;
    v.cloneOn = on(s.kCloneEnabled) && s.kCloneMix > kVoiceThreshold;
    v.scatterOn = on(s.kScatterEnabled) && s.kScatterMix > kVoiceThreshold;
    const bool motionActive =
        on(s.kMotionEnabled) &&
        (s.kTremoloDepth * s.kTremoloMix > kVoiceThreshold || s.kPanDepth * s.kPanMix > kVoiceThreshold ||
         (on(s.kAlignVariationEnabled) && s.kAlignVariationDepth > kVoiceThreshold) ||
         std::fabs(s.kPhaseFine) > kVoiceThreshold || std::fabs(s.kMotionGain) > kVoiceThreshold);
    v.active = motionActive || (on(s.kMicroEnabled) && s.kMicroMix > kVoiceThreshold) || v.cloneOn || v.scatterOn ||
               (on(s.kWhisperEnabled) && s.kWhisperMix > kVoiceThreshold);

    if (differs(&E::kMotionEnabled, &E::kAlignVariationEnabled, &E::kAlignVariationSafe)) {
        const bool safe = s.kMotionEnabled != 0 && s.kAlignVariationEnabled != 0 && s.kAlignVariationSafe != 0;
        alignDelayGlide = glideCoefficient(rate, safe ? 12.0 : 4.0);
    }
}

void EffectChain::processInput(float& left, float& right) noexcept {
    if (!prepared)
        return;
    const float L = cleanInput(left);
    const float R = cleanInput(right);
    const float mid = (L + R) * 0.5f;
    const float side = (L - R) * 0.5f;
    float outL = L;
    float outR = R;

    // Cut filters and equalisers on mid and side, faded in and out by the switch. While the
    // stage is fully off its filters are skipped (cleared once, so that they start afresh).
    glideAndSnap(inputEqAmount, current.kInputEqOnMain != 0 ? 1.0f : 0.0f, glide8, kGainSnap);
    const float a = inputEqAmount;
    if (a > 0.0f) {
        float e = mid;
        float f = side;
        if (inputCutsOn) {
            // Each lane is the lone filter's process, or its input where the cut is off.
            alignas(16) float cuts[4];
            const __m128 pair = _mm_setr_ps(mid, side, 0.0f, 0.0f);
            _mm_store_ps(cuts, inputCutLanes[1].runOrSkip(inputCutLanes[0].runOrSkip(pair)));
            e = cuts[0];
            f = cuts[1];
        }
        inputEq.process(e, f);
        inputEqSilent = false;
        tap.pushInput(mid + (e - mid) * a, side + (f - side) * a);
        // A flat equaliser leaves the pair exactly as it is (rebuilding it from mid and side
        // would round).
        if (e != mid || f != side) {
            outL = L + (e + f - L) * a;
            outR = R + (e - f - R) * a;
        }
    } else {
        if (!inputEqSilent)
            resetInputEq();
        tap.pushInput(mid, side);
    }

    // Vocal compressor, keyed by the side chain when asked and present. A restart from off
    // clears it, so that it never resumes with stale gain reduction.
    SwitchRamp& ramp = switchRamps[VocalCompRamp];
    const float g = ramp.process(current.kVocalCompEnabled != 0 ? current.kVocalCompMix : 0.0f);
    if (ramp.restarted())
        vocalCompressor.reset();
    if (ramp.active()) {
        const bool external = current.kVocalCompSidechain != 0 && sidechainActive;
        float cL = 0.0f;
        float cR = 0.0f;
        vocalCompressor.process(outL, outR, external ? sidechainL : outL, external ? sidechainR : outR, external,
                                current.kVocalCompModel, current.kVocalCompThreshold, current.kVocalCompRatio,
                                current.kVocalCompAttack, current.kVocalCompRelease, cL, cR);
        outL += (cL - outL) * g;
        outR += (cR - outR) * g;
    }
    left = outL;
    right = outR;
}

void EffectChain::process(float& left, float& right) noexcept {
    if (!prepared)
        return;
    float L = cleanInput(left);
    float R = cleanInput(right);
    const float rawL = L;
    const float rawR = R;

    const Voice voice = detect(L, R);
    processVoices(voice, L, R, phaseFineAmount);
    processReverbA(L, R);
    selfDuck(L, R, rawL, rawR);

    // Output alignment, with its variation.
    const MotionStage::AlignmentDelays delays = motion.alignmentDelays();
    L = readAlignment(0, L, delays.leftMs);
    R = readAlignment(1, R, delays.rightMs);

    // Phase fine: a negative value delays the processed pair, a positive one the dry pair
    // (alignDry).
    glideAndSnap(phaseFineAmount, current.kMotionEnabled != 0 ? finiteOrZero(current.kPhaseFine) : 0.0f, alignGlide,
                 kDelaySnap);
    dryAlignLine[2].push(L);
    dryAlignLine[3].push(R);
    if (-phaseFineAmount > 0.00001f) {
        // The four lines have one rate and length: one read position serves the pair, whose
        // two lines are pushed and cleared together (one position search, two lanes).
        const double position = dryAlignLine[2].delaySamples(-phaseFineAmount);
        DelayLine::readCubicTwoLinesAt(dryAlignLine[2], dryAlignLine[3], position, L, R);
    }

    processReverbB(L, R);
    if (!compressorAfterMix)
        runMasterCompressor(L, R, true);

    left = std::clamp(finiteOrZero(L), -kOutputLimit, kOutputLimit);
    right = std::clamp(finiteOrZero(R), -kOutputLimit, kOutputLimit);
}

EffectChain::Voice EffectChain::detect(float L, float R) noexcept {
    Voice v{L, R, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    if (!on(current.kTrueDual))
        v.dL = v.dR = (L + R) * 0.5f;
    const float mid = (v.dL + v.dR) * 0.5f;
    v.fast = fastFollower.process(mid);
    v.slow = slowFollower.process(mid);
    v.level = levelFollower.process(std::max(std::fabs(v.dL), std::fabs(v.dR)));
    v.consonantBand = consonantFilter.process(mid);
    v.key = keyFollower.process(sidechainActive ? (sidechainL + sidechainR) * 0.5f : mid);
    v.motionLevel = motionFollower.process(mid);
    return v;
}

void EffectChain::detectRun(const float* sideL, const float* sideR, bool active, std::size_t n) noexcept {
    const bool trueDual = on(current.kTrueDual);
    // Lanes: fast, slow, level, motion. Each lane is EnvelopeFollower::process: |x| when x is
    // finite (|x| < infinity), else 0; the attack coefficient while the envelope is below it,
    // else the release one; level + (envelope - level) x coefficient.
    const __m128 attack = _mm_setr_ps(fastFollower.attackCoefficient(), slowFollower.attackCoefficient(),
                                      levelFollower.attackCoefficient(), motionFollower.attackCoefficient());
    const __m128 release = _mm_setr_ps(fastFollower.releaseCoefficient(), slowFollower.releaseCoefficient(),
                                       levelFollower.releaseCoefficient(), motionFollower.releaseCoefficient());
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 envelope =
        _mm_setr_ps(fastFollower.current(), slowFollower.current(), levelFollower.current(), motionFollower.current());
    for (std::size_t i = 0; i < n; ++i) {
        Voice& v = blockVoice[i];
        v = Voice{blockRawL[i], blockRawR[i], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        if (!trueDual)
            v.dL = v.dR = (v.dL + v.dR) * 0.5f;
        const float mid = (v.dL + v.dR) * 0.5f;
        const __m128 x = _mm_setr_ps(mid, mid, std::max(std::fabs(v.dL), std::fabs(v.dR)), mid);
        const __m128 absolute = _mm_and_ps(x, magnitude);
        const __m128 level = _mm_and_ps(absolute, _mm_cmplt_ps(absolute, infinity));
        const __m128 rising = _mm_cmplt_ps(envelope, level);
        const __m128 coefficient = _mm_or_ps(_mm_and_ps(rising, attack), _mm_andnot_ps(rising, release));
        envelope = _mm_add_ps(level, _mm_mul_ps(_mm_sub_ps(envelope, level), coefficient));
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, envelope);
        v.fast = lanes[0];
        v.slow = lanes[1];
        v.level = lanes[2];
        v.motionLevel = lanes[3];
        v.consonantBand = consonantFilter.process(mid);
        v.key = keyFollower.process(active ? (finiteOrZero(sideL[i]) + finiteOrZero(sideR[i])) * 0.5f : mid);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, envelope);
    fastFollower.setCurrent(lanes[0]);
    slowFollower.setCurrent(lanes[1]);
    levelFollower.setCurrent(lanes[2]);
    motionFollower.setCurrent(lanes[3]);
}

void EffectChain::processBlock(float* left, float* right, const float* sideL, const float* sideR, bool active,
                               std::size_t n) noexcept {
    n = std::min(n, kBlock);
    if (!prepared) {
        if (n > 0)
            setSidechain(sideL[n - 1], sideR[n - 1], active);
        return;
    }
    // The phase fine delay glides by the settings alone; the voices read it as the sample
    // before left it, the alignment and the dry path as their own sample leaves it.
    const float phaseFineStart = phaseFineAmount;
    const float phaseFineTarget = current.kMotionEnabled != 0 ? finiteOrZero(current.kPhaseFine) : 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        glideAndSnap(phaseFineAmount, phaseFineTarget, alignGlide, kDelaySnap);
        blockPhaseFine[i] = phaseFineAmount;
    }

    // Each stage below keeps only its own state and reads what the stages before it left per
    // sample, so running it over the whole run keeps every operation as process orders it.
    // The doubling voices and the whisper first; the Micro, Clone and Scatter voices queue their
    // shifters' work, which then runs over the samples each voice ran (one stretch: with the
    // settings held a voice starts or stops at most once in a run, and only a voice that was
    // silent is emptied).
    for (std::size_t i = 0; i < n; ++i) {
        blockRawL[i] = cleanInput(left[i]);
        blockRawR[i] = cleanInput(right[i]);
    }
    detectRun(sideL, sideR, active, n);
    doublingRun(n);
    if (n > 0)
        setSidechain(sideL[n - 1], sideR[n - 1], active);
    const auto shiftStretches = [&](auto runs, std::array<DoublerVoice, 2>& voices) {
        for (std::size_t i = 0; i < n;) {
            if (!runs(blockMix[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < n && runs(blockMix[end]))
                ++end;
            voices[0].shiftQueued(i, end - i, blockShiftedL.data());
            voices[1].shiftQueued(i, end - i, blockShiftedR.data());
            i = end;
        }
    };
    shiftStretches([](const DoublingMix& m) { return m.microActive; }, microVoices);
    const float microLevelL = finiteOrZero(current.kMicroLevelL);
    const float microLevelR = finiteOrZero(current.kMicroLevelR);
    for (std::size_t i = 0; i < n; ++i) {
        if (blockMix[i].microActive) {
            blockMix[i].microL = blockShiftedL[i] * microLevelL;
            blockMix[i].microR = blockShiftedR[i] * microLevelR;
        }
    }
    shiftStretches([](const DoublingMix& m) { return m.cloneRuns; }, cloneVoices);
    for (std::size_t i = 0; i < n; ++i) {
        if (blockMix[i].cloneRuns) {
            blockMix[i].cloneL = blockShiftedL[i];
            blockMix[i].cloneR = blockShiftedR[i];
        }
    }
    // Scatter's taps over the samples Scatter ran, each side's sum taken tap after tap as the
    // sample form takes it.
    for (std::size_t i = 0; i < n;) {
        if (!blockMix[i].scatterRuns) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < n && blockMix[end].scatterRuns)
            ++end;
        for (std::size_t t = 0; t < 3; ++t) {
            scatterVoices[t].shiftQueued(i, end - i, blockShiftedL.data());
            scatterVoices[t + 3].shiftQueued(i, end - i, blockShiftedR.data());
            for (std::size_t j = i; j < end; ++j) {
                blockMix[j].scatterL += blockShiftedL[j] * blockMix[j].scatterGains[t];
                blockMix[j].scatterR += blockShiftedR[j] * blockMix[j].scatterGains[t];
            }
        }
        i = end;
    }
    if (voicesResting(n)) {
        mixRestingVoices(n, left, right);
    } else {
        // The ambience first, over the run: its outputs wait in left and right (whose inputs
        // are in blockRawL and blockRawR), its gains in blockShiftedL.
        ambienceRun(n, left, right);
        // The unison layers over the run (they read the driven pair alone).
        std::array<float, kBlock> layerInL;
        std::array<float, kBlock> layerInR;
        std::array<float, kBlock> layerL;
        std::array<float, kBlock> layerR;
        for (std::size_t i = 0; i < n; ++i) {
            layerInL[i] = blockVoice[i].dL;
            layerInR[i] = blockVoice[i].dR;
        }
        unisonLayers.processRun(layerInL.data(), layerInR.data(), layerL.data(), layerR.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            float L = blockRawL[i];
            float R = blockRawR[i];
            const AmbienceSample ambienceSample{blockShiftedL[i], left[i], right[i]};
            const float layers[2] = {layerL[i], layerR[i]};
            mixVoices(blockVoice[i], blockMix[i], L, R, i == 0 ? phaseFineStart : blockPhaseFine[i - 1],
                      &ambienceSample, layers);
            blockDelays[i] = motion.alignmentDelays();
            left[i] = L;
            right[i] = R;
        }
    }
    // A reverb that is off with its level at 0 leaves the pair alone and its state as it finds
    // it on every sample: one sample stands for the run.
    const ReverbSwitch& switchA = reverbASwitch;
    if (!on(current.kReverbEnabled) && switchA.level == 0.0f && switchA.countdown == 0) {
        if (n > 0)
            processReverbA(left[0], right[0]);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            setSidechain(sideL[i], sideR[i], active);
            processReverbA(left[i], right[i]);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        float L = left[i];
        float R = right[i];
        selfDuck(L, R, blockRawL[i], blockRawR[i]);
        L = readAlignment(0, L, blockDelays[i].leftMs);
        R = readAlignment(1, R, blockDelays[i].rightMs);
        dryAlignLine[2].push(L);
        dryAlignLine[3].push(R);
        if (-blockPhaseFine[i] > 0.00001f) {
            const double position = dryAlignLine[2].delaySamples(-blockPhaseFine[i]);
            DelayLine::readCubicTwoLinesAt(dryAlignLine[2], dryAlignLine[3], position, L, R);
        }
        left[i] = L;
        right[i] = R;
    }
    const bool reverbBResting =
        !(on(current.kFinishReverbEnabled) && current.kFinishReverbMix > 1e-5f) && reverbBSwitch.level <= 0.0f;
    if (reverbBResting && n > 0)
        processReverbB(left[0], right[0]);
    for (std::size_t i = 0; i < n; ++i) {
        float L = left[i];
        float R = right[i];
        if (!reverbBResting || !compressorAfterMix)
            setSidechain(sideL[i], sideR[i], active);
        if (!reverbBResting)
            processReverbB(L, R);
        if (!compressorAfterMix)
            runMasterCompressor(L, R, true);
        left[i] = std::clamp(finiteOrZero(L), -kOutputLimit, kOutputLimit);
        right[i] = std::clamp(finiteOrZero(R), -kOutputLimit, kOutputLimit);
    }
    if (n > 0)
        setSidechain(sideL[n - 1], sideR[n - 1], active);
}

bool EffectChain::voicesResting(std::size_t n) const noexcept {
    const EngineSettings& s = current;
    if (voiceSwitches.active || voiceActivity != 0.0f || rotationDelay != 0.0f || !motion.resting() ||
        !unisonLayers.resting() ||
        !switchRamps[AmbienceRamp].settledOff(on(s.kAmbienceEnabled) ? s.kAmbienceAmount : 0.0f))
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const DoublingMix& m = blockMix[i];
        if (m.microActive || m.whisperActive || m.cloneAmount > kVoiceThreshold || m.scatterAmount > kVoiceThreshold)
            return false;
    }
    return true;
}

void EffectChain::mixRestingVoices(std::size_t n, float* left, float* right) noexcept {
    // What mixVoices does in this state: the voices' sum (silent, but its zeros go into the
    // rotation lines as they are), the rotation lines and delay, the ambience's switch ramp
    // and the wet sum over the dry voice. The ambience, the layers (silence), the activity
    // (staying at 0), the motion and the width leave the pair and their state as they are.
    const EngineSettings& s = current;
    SwitchRamp& ambienceRamp = switchRamps[AmbienceRamp];
    const float ambienceRequest = on(s.kAmbienceEnabled) ? s.kAmbienceAmount : 0.0f;
    const float unison = on(s.kUnisonEnabled) ? 1.0f : 0.0f;
    // The activity glides from 0 to 0 and lands on +0 on every sample.
    voiceActivity = 0.0f;
    const float A = voiceActivity;
    const float r = rotationAmount * A * 0.35f;
    const float rotationTarget = rotationSide * A * 2.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const DoublingMix& m = blockMix[i];
        const float dL = blockVoice[i].dL;
        const float dR = blockVoice[i].dR;
        const float voicesL = m.cloneAmount * m.cloneL + m.microGain * m.microL + m.scatterAmount * m.scatterL +
                              m.whisperGain * m.whisperL;
        const float voicesR = m.cloneAmount * m.cloneR + m.microGain * m.microR + m.scatterAmount * m.scatterR +
                              m.whisperGain * m.whisperR;
        const float ambienceGain = ambienceRamp.process(ambienceRequest);
        const float rotL = r * dL + voicesL;
        const float rotR = r * dR + voicesR;
        rotationLine[0].push(rotL);
        rotationLine[1].push(rotR);
        glideAndSnap(rotationDelay, rotationTarget, glide8, kDelaySnap);
        const float parts = std::max(1.0f, unison + A + ambienceGain);
        const float norm = parts == 1.0f ? 1.0f : 1.0f / parts;
        right[i] = (rotR * rotationCos + rotL * rotationSin + ambienceGain * 0.0f + 0.0f) * norm + dR;
        left[i] = (rotL * rotationCos - rotR * rotationSin + ambienceGain * 0.0f + 0.0f) * norm + dL;
        blockDelays[i] = motion.alignmentDelays();
    }
}

void EffectChain::ambienceRun(std::size_t n, float* ambienceL, float* ambienceR) noexcept {
    // The switch ramp over the run first (it reads nothing of the ambience), then the ambience
    // over each stretch of samples it runs, restarted where the ramp restarts it. Its output
    // goes to ambienceL and ambienceR (0 where it does not run), the ramp's gain to
    // blockShiftedL.
    const EngineSettings& s = current;
    SwitchRamp& ambienceRamp = switchRamps[AmbienceRamp];
    const float request = on(s.kAmbienceEnabled) ? s.kAmbienceAmount : 0.0f;
    std::array<std::uint8_t, kBlock> state;  // bit 0: active, bit 1: restarted
    std::array<float, kBlock> dryL;
    std::array<float, kBlock> dryR;
    std::array<float, kBlock> quality;
    for (std::size_t i = 0; i < n; ++i) {
        blockShiftedL[i] = ambienceRamp.process(request);
        state[i] = static_cast<std::uint8_t>((ambienceRamp.active() ? 1 : 0) | (ambienceRamp.restarted() ? 2 : 0));
        voicesSum(blockMix[i], ambienceL[i], ambienceR[i]);
        dryL[i] = blockVoice[i].dL;
        dryR[i] = blockVoice[i].dR;
        quality[i] = blockMix[i].quality;
    }
    for (std::size_t i = 0; i < n;) {
        if ((state[i] & 2) != 0)
            ambience.restart();
        if ((state[i] & 1) == 0) {
            ambienceL[i] = 0.0f;
            ambienceR[i] = 0.0f;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && state[end] == 1)
            ++end;
        ambience.processRun(dryL.data() + i, dryR.data() + i, ambienceL + i, ambienceR + i, quality.data() + i,
                            ambienceL + i, ambienceR + i, end - i);
        i = end;
    }
}

void EffectChain::processVoices(const Voice& v, float& L, float& R, float phaseFine) noexcept {
    DoublingMix m;
    doublingVoices(v, m, -1);
    mixVoices(v, m, L, R, phaseFine);
}

void EffectChain::doublingRun(std::size_t n) noexcept {
    const EngineSettings& s = current;
    SwitchRamp& microRamp = switchRamps[MicroRamp];
    SwitchRamp& whisperRamp = switchRamps[WhisperRamp];
    const float microRequest = on(s.kMicroEnabled) ? s.kMicroMix : 0.0f;
    const float whisperRequest = on(s.kWhisperEnabled) ? s.kWhisperMix : 0.0f;
    const bool resting = microRamp.settledOff(microRequest) && whisperRamp.settledOff(whisperRequest) &&
                         !voiceSwitches.cloneOn && !voiceSwitches.scatterOn && cloneAmount == 0.0f &&
                         scatterAmount == 0.0f;
    if (!resting) {
        for (std::size_t i = 0; i < n; ++i)
            doublingVoices(blockVoice[i], blockMix[i], static_cast<std::ptrdiff_t>(i));
        return;
    }
    const float qualityTarget = on(s.kLowCpuMode) ? 0.0f : 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        DoublingMix& m = blockMix[i];
        glide(qualityAmount, qualityTarget, glide8);
        m.quality = qualityAmount;
        m.microGain = microRamp.process(microRequest);
        m.microL = 0.0f;
        m.microR = 0.0f;
        m.microActive = false;
        glideAndSnap(cloneAmount, 0.0f, glide8, kVoiceThreshold);
        glideAndSnap(scatterAmount, 0.0f, glide8, kVoiceThreshold);
        m.cloneAmount = cloneAmount;
        m.scatterAmount = scatterAmount;
        m.cloneRuns = false;
        m.cloneL = 0.0f;
        m.cloneR = 0.0f;
        m.scatterL = 0.0f;
        m.scatterR = 0.0f;
        m.scatterRuns = false;
        m.whisperGain = whisperRamp.process(whisperRequest);
        m.whisperL = 0.0f;
        m.whisperR = 0.0f;
        m.whisperActive = false;
    }
    if (n > 0) {
        cloneRunning = false;
        scatterRunning = false;
    }
}

void EffectChain::doublingVoices(const Voice& v, DoublingMix& m, std::ptrdiff_t slot) noexcept {
    const EngineSettings& s = current;
    const float dL = v.dL;
    const float dR = v.dR;
    glide(qualityAmount, on(s.kLowCpuMode) ? 0.0f : 1.0f, glide8);
    m.quality = qualityAmount;
    const VoiceDrift drift{s.kDelayDrift, s.kPitchDrift, s.kReflectionDepth, qualityAmount};
    const float humanize = finiteOrZero(s.kHumanize);
    const bool queued = slot >= 0;
    const auto at = static_cast<std::size_t>(slot);

    // Micro, faded by its switch ramp; a restart from silence empties its voices.
    SwitchRamp& microRamp = switchRamps[MicroRamp];
    m.microGain = microRamp.process(on(s.kMicroEnabled) ? s.kMicroMix : 0.0f);
    if (microRamp.restarted()) {
        for (DoublerVoice& voice : microVoices)
            voice.reset();
    }
    m.microL = 0.0f;
    m.microR = 0.0f;
    m.microActive = microRamp.active();
    if (m.microActive && queued) {
        DoublerVoice::queuePair(microVoices.data(), at, dL, dR, derived.microDelayMs[0], derived.microDelayMs[1],
                                s.kMicroPitchL, s.kMicroPitchR, humanize, drift);
    } else if (m.microActive) {
        m.microL = microVoices[0].process(dL, derived.microDelayMs[0], s.kMicroPitchL, humanize, false, drift) *
                   finiteOrZero(s.kMicroLevelL);
        m.microR = microVoices[1].process(dR, derived.microDelayMs[1], s.kMicroPitchR, humanize, true, drift) *
                   finiteOrZero(s.kMicroLevelR);
    }

    // Clone and Scatter glide their mixes. Voices that start again after being idle are
    // emptied first, so that they replay nothing sung before (their lines hold up to 8 s).
    const bool cloneOn = voiceSwitches.cloneOn;
    const bool scatterOn = voiceSwitches.scatterOn;
    glideAndSnap(cloneAmount, cloneOn ? clampToUnit(s.kCloneMix) : 0.0f, glide8, kVoiceThreshold);
    glideAndSnap(scatterAmount, scatterOn ? clampToUnit(s.kScatterMix) : 0.0f, glide8, kVoiceThreshold);
    const bool cloneRuns = cloneOn || cloneAmount > kVoiceThreshold;
    const bool scatterRuns = scatterOn || scatterAmount > kVoiceThreshold;
    if (cloneRuns && !cloneRunning) {
        for (DoublerVoice& voice : cloneVoices)
            voice.reset();
    }
    if (scatterRuns && !scatterRunning) {
        for (ScatterVoice& voice : scatterVoices)
            voice.reset();
        for (DelayLine& line : scatterLines)
            line.clear();
    }
    cloneRunning = cloneRuns;
    scatterRunning = scatterRuns;
    m.cloneAmount = cloneAmount;
    m.scatterAmount = scatterAmount;
    m.cloneRuns = cloneRuns;
    m.cloneL = 0.0f;
    m.cloneR = 0.0f;
    if (cloneRuns && queued) {
        DoublerVoice::queuePair(cloneVoices.data(), at, dL, dR, derived.cloneDelayMs[0], derived.cloneDelayMs[1],
                                s.kClonePitchL, s.kClonePitchR, 0.55f * humanize, drift);
    } else if (cloneRuns) {
        m.cloneL = cloneVoices[0].process(dL, derived.cloneDelayMs[0], s.kClonePitchL, 0.55f * humanize, false, drift);
        m.cloneR = cloneVoices[1].process(dR, derived.cloneDelayMs[1], s.kClonePitchR, 0.55f * humanize, true, drift);
    }
    float scatterL = 0.0f;
    float scatterR = 0.0f;
    if (scatterRuns) {
        const float d = finiteOrZero(s.kReflectionDecay);
        const std::array<float, 3> tapGain{1.0f, 0.72f * d, 0.52f * d * d};
        const float weight = 0.34f + 0.66f * v.consonant();
        scatterLines[0].push(dL);
        scatterLines[1].push(dR);
        if (queued) {
            // Each side's three taps side by side.
            for (std::size_t t = 0; t < 3; ++t)
                m.scatterGains[t] = tapGain[t] * weight;
            ScatterVoice::queueSide(scatterVoices.data(), at, scatterLines[0], derived.scatterDelayMs[0],
                                    s.kScatterPitchL, humanize, false, drift);
            ScatterVoice::queueSide(scatterVoices.data() + 3, at, scatterLines[1], derived.scatterDelayMs[1],
                                    s.kScatterPitchR, humanize, true, drift);
        }
        for (int tap = 0; tap < 3 && !queued; ++tap) {
            const auto t = static_cast<std::size_t>(tap);
            const float g = tapGain[t] * weight;
            scatterL += scatterVoices[t].process(scatterLines[0], derived.scatterDelayMs[0], s.kScatterPitchL, humanize,
                                                 tap, false, drift) *
                        g;
            scatterR += scatterVoices[t + 3].process(scatterLines[1], derived.scatterDelayMs[1], s.kScatterPitchR,
                                                     humanize, tap, true, drift) *
                        g;
        }
    }
    m.scatterL = scatterL;
    m.scatterR = scatterR;
    m.scatterRuns = scatterRuns;

    // Whisper, faded by its switch ramp; a restart from silence clears it.
    SwitchRamp& whisperRamp = switchRamps[WhisperRamp];
    m.whisperGain = whisperRamp.process(on(s.kWhisperEnabled) ? s.kWhisperMix : 0.0f);
    if (whisperRamp.restarted())
        whisper.restart();
    m.whisperL = 0.0f;
    m.whisperR = 0.0f;
    m.whisperActive = whisperRamp.active();
    if (m.whisperActive)
        whisper.process(dL, dR, v.consonant(), v.level, v.transient(), m.whisperL, m.whisperR);
}

void EffectChain::mixVoices(const Voice& v, const DoublingMix& m, float& L, float& R, float phaseFine,
                            const AmbienceSample* ambienceSample, const float* layers) noexcept {
    const EngineSettings& s = current;
    const float dL = v.dL;
    const float dR = v.dR;
    float voicesL = 0.0f;
    float voicesR = 0.0f;
    voicesSum(m, voicesL, voicesR);

    // Ambience, faded by its switch ramp; a restart from silence empties its lines.
    float ambienceGain = 0.0f;
    float ambL = 0.0f;
    float ambR = 0.0f;
    if (ambienceSample != nullptr) {
        ambienceGain = ambienceSample->gain;
        ambL = ambienceSample->left;
        ambR = ambienceSample->right;
    } else {
        SwitchRamp& ambienceRamp = switchRamps[AmbienceRamp];
        ambienceGain = ambienceRamp.process(on(s.kAmbienceEnabled) ? s.kAmbienceAmount : 0.0f);
        if (ambienceRamp.restarted())
            ambience.restart();
        if (ambienceRamp.active())
            ambience.process(dL, dR, voicesL, voicesR, m.quality, ambL, ambR);
    }

    float layL = 0.0f;
    float layR = 0.0f;
    if (layers != nullptr) {
        layL = layers[0];
        layR = layers[1];
    } else {
        unisonLayers.process(dL, dR, layL, layR);
    }

    // Voice activity: 1 while any voice or motion work is on or still fading.
    const bool active = voiceSwitches.active;
    const bool busy = m.microActive || m.whisperActive || m.cloneAmount > kVoiceThreshold ||
                      m.scatterAmount > kVoiceThreshold || motion.pendingWork(phaseFine);
    const float activityTarget = active || busy ? 1.0f : 0.0f;
    if (voiceActivity < 0.0f)
        voiceActivity = active ? 1.0f : 0.0f;
    glide(voiceActivity, activityTarget, glide8);
    if (activityTarget == 0.0f && voiceActivity < kVoiceThreshold)
        voiceActivity = 0.0f;
    const float A = voiceActivity;

    // Spatial rotation: the voices (and the dry voice, by the rotation's amount) with an
    // interaural delay of up to 2 ms on the far side.
    const float r = rotationAmount * A * 0.35f;
    float rotL = r * dL + voicesL;
    float rotR = r * dR + voicesR;
    rotationLine[0].push(rotL);
    rotationLine[1].push(rotR);
    glideAndSnap(rotationDelay, rotationSide * A * 2.0f, glide8, kDelaySnap);
    if (rotationDelay < 0.0f)
        rotL = rotationLine[0].readCubic(-rotationDelay);
    else if (rotationDelay > 0.0f)
        rotR = rotationLine[1].readCubic(rotationDelay);

    // The wet sum over the dry voice.
    const float parts = std::max(1.0f, (on(s.kUnisonEnabled) ? 1.0f : 0.0f) + A + ambienceGain);
    const float norm = parts == 1.0f ? 1.0f : 1.0f / parts;
    R = (rotR * rotationCos + rotL * rotationSin + ambienceGain * ambR + layR) * norm + dR;
    L = (rotL * rotationCos - rotR * rotationSin + ambienceGain * ambL + layL) * norm + dL;

    motion.process(L, R, dL, dR, motion.needsDrive() ? v.intensity() : 0.0f, v.key, sidechainActive);

    // Width and positions of the wet part.
    if (A > 0.0f) {
        float wL = L - dL;
        float wR = R - dR;
        if (!on(s.kTrueDual)) {
            const float placedL = wR * positionCosR + wL * positionCosL;
            const float placedR = wR * positionSinR + wL * positionSinL;
            wL = placedL;
            wR = placedR;
        }
        const float width = 2.0f * clampToUnit(s.kWidth);
        const float depth = 1.0f - 0.18f * clampToUnit(s.kReflectionDepth);
        const float mid = (wL + wR) * 0.5f;
        const float side = (wL - wR) * 0.5f * width;
        R += A * ((mid - side) * depth + dR - R);
        L += A * ((mid + side) * depth + dL - L);
    }
}

bool EffectChain::ReverbSwitch::restart(bool enabled, std::int32_t length) noexcept {
    const bool restarting = enabled && !wasOn && level < 1e-5f;
    if (restarting) {
        countdown = length;
        input = 0.0f;
    }
    wasOn = enabled;
    return restarting;
}

bool EffectChain::ReverbSwitch::glideLevel(bool enabled, float coefficient) noexcept {
    if (countdown > 0)
        --countdown;
    const bool heldDown = !enabled || countdown != 0;
    glideAndSnap(level, heldDown ? 0.0f : 1.0f, coefficient, 0.0f);
    return heldDown;
}

void EffectChain::processReverbA(float& L, float& R) noexcept {
    const EngineSettings& s = current;
    ReverbSwitch& sw = reverbASwitch;
    const bool enabled = on(s.kReverbEnabled);
    if (sw.restart(enabled, reverbStartLength))
        mainReverb.clear();
    if (sw.glideLevel(enabled, glide30)) {
        // Starting (its level held down) or switched off (its level fading).
        activityA = 0.0f;
        if (sw.faded(enabled)) {
            sw.level = 0.0f;
            sw.input = 0.0f;
            return;
        }
    }
    // The input fades in over 25 ms after a restart, and out over 25 ms when the reverb is
    // switched off (cutting it would leave a step in every reflection of the tail).
    sw.input = fadeStep(sw.input, enabled, reverbInputStep);
    const float g = reverbAInputGain * sw.input;

    float aL = 0.0f;
    float aR = 0.0f;
    mainReverb.process(L * g, R * g, s.kReverbAlgorithm, derived.reverbPreDelayMs, s.kReverbDecay, s.kReverbEarlyCount,
                       s.kReverbEarlySpread, s.kReverbRise, s.kReverbDensity, s.kReverbDiffusion, s.kReverbSize,
                       s.kReverbModulation, s.kReverbModRate, s.kReverbWidth, s.kReverbPhase, s.kReverbDamping,
                       s.kReverbLowDecay, s.kReverbHighDecay, s.kReverbEchoAmount, s.kReverbEchoSize,
                       s.kReverbEarlyLevel, s.kReverbEchoLevel, s.kReverbTailLevel, s.kReverbTailFeedEr,
                       s.kReverbTailFeedEcho, s.kReverbTailSpace, aL, aR);
    glide(reverbPanA, std::clamp(finiteOrZero(s.kReverbPanA), -1.0f, 1.0f), glide20);
    aL *= (1.0f - std::max(reverbPanA, 0.0f)) * reverbAOutputGain;
    aR *= (1.0f + std::min(reverbPanA, 0.0f)) * reverbAOutputGain;
    wetCompressor(reverbACompressor, reverbACompAmount, reverbACompRunning, aL, aR);
    limitReverb(limiterGainA, aL, aR);
    // Measured on every sample the reverb runs, also while its input fades in.
    activityA = std::max(std::fabs(aL), std::fabs(aR));

    // A crossfade: at 100 % only the reverb remains.
    const float k = clampToUnit(s.kReverbMix) * sw.level;
    R += (aR - R) * k;
    L += (aL - L) * k;
}

void EffectChain::processReverbB(float& L, float& R) noexcept {
    const EngineSettings& s = current;
    ReverbSwitch& sw = reverbBSwitch;
    const bool enabled = on(s.kFinishReverbEnabled) && s.kFinishReverbMix > 1e-5f;
    // Switched off, it runs until its level has reached 0.
    if (!enabled && sw.level <= 0.0f) {
        sw.wasOn = false;
        activityB = 0.0f;
        sw.input = 0.0f;
        return;
    }
    if (sw.restart(enabled, reverbStartLength))
        finishReverb.clear();
    activityB = 0.0f;
    if (sw.glideLevel(enabled, glide30) && sw.faded(enabled))
        sw.level = 0.0f;
    sw.input = fadeStep(sw.input, enabled, reverbInputStep);
    const float g = reverbBInputGain * sw.input;

    float bL = 0.0f;
    float bR = 0.0f;
    finishReverb.process(L * g, R * g, bL, bR);
    if (reverbBEqActive) {
        reverbBEq.process(bL, bR);
        reverbBEqSilent = false;
    } else if (!reverbBEqSilent) {
        reverbBEq.reset();
        reverbBEqSilent = true;
    }
    wetCompressor(reverbBCompressor, reverbBCompAmount, reverbBCompRunning, bL, bR);
    glide(reverbPanB, std::clamp(finiteOrZero(s.kReverbPanB), -1.0f, 1.0f), glide20);
    const float level = reverbBOutputGain * sw.level;
    bL *= (1.0f - std::max(reverbPanB, 0.0f)) * level;
    bR *= (1.0f + std::min(reverbPanB, 0.0f)) * level;
    limitReverb(limiterGainB, bL, bR);
    activityB = std::max(std::fabs(bL), std::fabs(bR));

    // Added: the finishing reverb's mix acts through its output gain.
    L += bL;
    R += bR;
}

void EffectChain::wetCompressor(Compressor& compressor, float& amount, bool& running, float& left,
                                float& right) noexcept {
    const EngineSettings& s = current;
    const float mix = clampToUnit(s.kSelfCompMix);
    const bool wanted = on(s.kSelfCompEnabled) && mix > 1e-5f;
    glideAndSnap(amount, wanted ? mix : 0.0f, glide8, kGainSnap);
    if (!(amount > 0.0f)) {
        running = false;
        return;
    }
    if (!running) {
        compressor.reset();
        running = true;
    }
    const bool external = on(s.kReverbCompSidechain) && sidechainActive;
    float cL = 0.0f;
    float cR = 0.0f;
    compressor.process(left, right, external ? sidechainL : left, external ? sidechainR : right, external,
                       s.kSelfCompModel, s.kSelfCompThreshold, s.kSelfCompRatio, s.kSelfCompAttack, s.kSelfCompRelease,
                       cL, cR);
    left += (cL - left) * amount;
    right += (cR - right) * amount;
}

void EffectChain::limitReverb(float& gain, float& left, float& right) const noexcept {
    if (!std::isfinite(left) || !std::isfinite(right)) {
        left = 0.0f;
        right = 0.0f;
        gain = 0.0f;
        return;
    }
    const float peak = std::max(std::fabs(left), std::fabs(right));
    const float target = peak > 2.0f ? 2.0f / peak : 1.0f;
    gain += (target - gain) * (target < gain ? limiterAttack : limiterRelease);
    left *= gain;
    right *= gain;
}

void EffectChain::selfDuck(float& left, float& right, float rawLeft, float rawRight) noexcept {
    const float amount = clampToUnit(current.kSelfDuckAmount);
    if (current.kSelfDuckEnabled != 0 && amount > 0.0001f) {
        const float threshold = selfDuckThreshold;
        const float x = std::clamp(
            (std::max(std::fabs(rawLeft), std::fabs(rawRight)) - threshold) / std::max(1e-6f, 3.0f * threshold), 0.0f,
            1.0f);
        selfDuckEnvelope += (x - selfDuckEnvelope) * (x > selfDuckEnvelope ? selfDuckAttack : selfDuckRelease);
    } else {
        // Switched off, the duck lets go along its decay instead of jumping back to full level.
        selfDuckEnvelope *= 0.9995f;
        if (selfDuckEnvelope < 1e-7f)
            selfDuckEnvelope = 0.0f;
    }
    if (selfDuckEnvelope > 0.0f) {
        const float gain = std::clamp(1.0f - selfDuckEnvelope * amount, 0.0f, 1.0f);
        left *= gain;
        right *= gain;
    }
}

float EffectChain::readAlignment(std::size_t side, float x, float targetMs) noexcept {
    DelayLine& line = alignmentLine[side];
    AlignmentState& state = alignmentState[side];
    line.push(x);
    if (!state.initialised) {
        state.current = targetMs;
        state.initialised = true;
    } else {
        glideAndSnap(state.current, targetMs, alignDelayGlide, kDelaySnap);
    }
    if (state.current < 0.0001f)
        return x;
    return line.readLinear(state.current);
}

void EffectChain::runMasterCompressor(float& left, float& right, bool inChain) noexcept {
    SwitchRamp& ramp = switchRamps[MasterCompRamp];
    // It runs only where the placement in effect puts it, and fades out while a new placement
    // waits (the output stage moves it once its ramp is off).
    const bool wanted = current.kPostCompEnabled != 0 && (current.kPostCompFullMix != 0) == !inChain;
    const float g = ramp.process(wanted ? 1.0f : 0.0f);
    if (ramp.restarted())
        masterCompressor.reset();
    if (!ramp.active())
        return;
    const bool external = current.kPostCompSidechain != 0 && sidechainActive;
    const float keyL = external ? sidechainL : left * masterKeyGain;
    const float keyR = external ? sidechainR : right * masterKeyGain;
    float cL = 0.0f;
    float cR = 0.0f;
    masterCompressor.process(left, right, keyL, keyR, true, current.kPostCompModel, current.kPostCompThreshold,
                             current.kPostCompRatio, current.kPostCompAttack, current.kPostCompRelease, cL, cR);
    left += (cL - left) * g;
    right += (cR - right) * g;
}

void EffectChain::alignDryWith(float phaseFine, float& dryLeft, float& dryRight) noexcept {
    if (!prepared)
        return;
    dryAlignLine[0].push(dryLeft);
    dryAlignLine[1].push(dryRight);
    float target = 0.0f;
    if (current.kMotionEnabled != 0 && current.kAutoPhaseAlign != 0) {
        const float level = std::max((std::fabs(dryLeft) + std::fabs(dryRight)) * 0.5f, 0.0f);
        target = (0.72f + 0.28f * std::min(std::sqrt(level * 6.0f), 1.0f)) * derived.dryAlignCompensationMs;
    }
    glideAndSnap(dryAlignAmount, finiteOrZero(target), alignGlide, kDelaySnap);
    const float delay = std::max(phaseFine, 0.0f) + dryAlignAmount;
    if (!(delay > 0.00001f))
        return;
    const float ms = std::min(delay, kLongestDryAlignMs);
    const double position = dryAlignLine[0].delaySamples(ms);
    DelayLine::readCubicTwoLinesAt(dryAlignLine[0], dryAlignLine[1], position, dryLeft, dryRight);
}

void EffectChain::processOutput(float& left, float& right) noexcept {
    if (!prepared)
        return;
    float L = cleanInput(left);
    float R = cleanInput(right);

    if (compressorAfterMix)
        runMasterCompressor(L, R, false);
    // A new placement takes effect once the compressor has faded out of the old one; it is
    // cleared and fades in at the new place.
    const bool afterMix = current.kPostCompFullMix != 0;
    if (afterMix != compressorAfterMix && !switchRamps[MasterCompRamp].active()) {
        compressorAfterMix = afterMix;
        masterCompressor.reset();
    }

    // Output equaliser on mid and side, faded in and out when it is switched or becomes flat.
    glideAndSnap(postEqAmount, current.kPostEqOn != 0 && postEqActive ? 1.0f : 0.0f, glide8, kGainSnap);
    if (postEqAmount > 0.0f) {
        float m = (L + R) * 0.5f;
        float s = (L - R) * 0.5f;
        postEq.process(m, s);
        postEqSilent = false;
        if (postEqAmount == 1.0f) {
            L = m + s;
            R = m - s;
        } else {
            L += (m + s - L) * postEqAmount;
            R += (m - s - R) * postEqAmount;
        }
    } else if (!postEqSilent) {
        postEq.reset();
        postEqSilent = true;
    }

    tap.pushOutput((L + R) * 0.5f, (L - R) * 0.5f);

    // Mono safe / phase guard: the side is held to at most half (mono safe) or 0.92 (phase
    // guard alone) of the mid power. The powers are tracked all the time so that the guard
    // starts from the signal's real balance; switched off, the side gain glides back to 1.
    const float s = (L - R) * 0.5f;
    const float m = (L + R) * 0.5f;
    sidePower = (1.0f - powerSmoothing) * s * s + powerSmoothing * sidePower;
    midPower = (1.0f - powerSmoothing) * m * m + powerSmoothing * midPower;
    if (current.kMonoSafe != 0 || current.kPhaseGuard != 0) {
        const float share = current.kMonoSafe != 0 ? 0.5f : 0.92f;
        // The side's gain target is the root of the allowed share of the mid power over the
        // side power, at most 1. Where the allowed power is at least the side power the share
        // is at least 1 and so is its root: the target is 1 without the division.
        const float allowed = midPower * share;
        const float side = std::max(sidePower, 1e-12f);
        glide(sideGain, allowed >= side ? 1.0f : std::min(std::sqrt(allowed / side), 1.0f), sideGainGlide);
        L = m + sideGain * s;
        R = m - sideGain * s;
    } else if (sideGain != 1.0f) {
        glideAndSnap(sideGain, 1.0f, sideGainGlide, kGainSnap);
        L = m + sideGain * s;
        R = m - sideGain * s;
    }

    left = std::clamp(finiteOrZero(L), -kOutputLimit, kOutputLimit);
    right = std::clamp(finiteOrZero(R), -kOutputLimit, kOutputLimit);
}

}  // namespace morvaskelde::vudozizudiru
