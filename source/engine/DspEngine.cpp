#include "engine/DspEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/TuneParameters.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kMinSampleRate = 16000.0;
constexpr double kMaxSampleRate = 192000.0;
constexpr std::uint64_t kMaxBlockSize = 65536;
constexpr std::uint32_t kLatencyProfileId = 9;

// Studio: the analysis frame of 2048 samples at 48 kHz, scaled with the rate.
constexpr double kStudioFrameAt48k = 2048.0;
constexpr std::uint64_t kSmallestStudioFrame = 256;
// Live: frames of about 10 ms, never below 64 samples; the legacy ultra-low profile halves them
// where the half still spans 5 ms.
constexpr double kLiveFrameSeconds = 0.01;
constexpr double kUltraLowFrameSeconds = 0.005;
constexpr std::uint64_t kSmallestLiveFrame = 64;

constexpr float kSampleLimit = 8.0f;
constexpr double kGainGlideSeconds = 0.005;
constexpr double kRoutingFadeSeconds = 0.01;
constexpr double kTuneGlideSeconds = 0.006;
constexpr float kTuneGlideSnap = 1e-6f;

float sanitizeSample(float x) noexcept {
    if (!std::isfinite(x))
        return 0.0f;
    return std::clamp(x, -kSampleLimit, kSampleLimit);
}

float finiteOrZero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

float unitLevel(float x) noexcept { return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f; }

// One step of a one-pole glide. Near its target the step (target - current) x coefficient falls
// below half a unit in the last place of the current value and the recurrence stalls a few
// millionths away (about 9e-6 below 1 with a 5 ms glide at 48 kHz); a glide that can no longer
// move lands on its target instead, so that gains and levels reach their targets exactly.
float glideStep(float current, float target, float coefficient) noexcept {
    const float next = current + (target - current) * coefficient;
    return next == current ? target : next;
}

void glideGain(float& current, float target, float coefficient) noexcept {
    current = glideStep(current, target, coefficient);
}

// The tune stage's glide also lands on the target once within 1e-6 of it.
void glideTune(float& current, float target, float coefficient) noexcept {
    current = glideStep(current, target, coefficient);
    if (std::fabs(current - target) < kTuneGlideSnap)
        current = target;
}

} // namespace

std::uint64_t pitchStageLatency(double sampleRate, std::int32_t latencyProfile) noexcept {
    if (latencyProfile == 0) {
        const double target = kStudioFrameAt48k * sampleRate / 48000.0;
        std::uint64_t n = kSmallestStudioFrame;
        while (static_cast<double>(n) < target)
            n *= 2;
        return n;
    }
    const double span = sampleRate * kLiveFrameSeconds;
    std::uint64_t n = kSmallestLiveFrame;
    if (span >= 128.0) {
        n = 128;
        while (static_cast<double>(n * 2) <= span)
            n *= 2;
    }
    if (latencyProfile == 2 && n > 128 && static_cast<double>(n / 2) >= sampleRate * kUltraLowFrameSeconds)
        n /= 2;
    return n;
}

DspEngine::DspEngine() { fillDefaultSnapshot(appliedValues); }

bool DspEngine::prepare(double rate, std::uint64_t maxBlockSize, const ParameterSnapshot& values) {
    prepared = false;
    parametersApplied = false;
    if (!std::isfinite(rate) || rate < kMinSampleRate || rate > kMaxSampleRate || maxBlockSize == 0 ||
        maxBlockSize > kMaxBlockSize)
        return false;
    sampleRate = rate;
    latencyProfile = truncatePlainValue(plainValueOf(values, kLatencyProfileId));

    // Tune stage wiring: prepare the correction unit here with a CorrectionSetup of this rate
    // and block size, low latency = (profile != 0), ultra-low = (profile == 2), quality 1 and
    // pitch range 50..1000 Hz, then both octave shifters with the same choices (maximum shift
    // 3600 cents, sharing the correction shifter's analyser, octave mode, pitch required); a
    // refusal of any of them ends prepare with false.
    tuneGlideCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (kTuneGlideSeconds * sampleRate)));

    effectChain.prepare(sampleRate, maxBlockSize);

    // The latency of the pitch stage: the correction shifter's FFT size once it is wired.
    const std::uint64_t n = pitchStageLatency(sampleRate, latencyProfile);
    for (auto* line : {&tuneDryLine, &inputDelayLine, &sidechainDelayLine}) {
        for (std::vector<float>& channel : *line)
            channel.assign(n, 0.0f);
    }
    latency = n;

    gainCoefficient = 1.0f - std::exp(-1.0f / (static_cast<float>(kGainGlideSeconds) * static_cast<float>(sampleRate)));
    routingFadeLength = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(kRoutingFadeSeconds * sampleRate)));

    applyParameters(values);
    reset();
    prepared = true;
    return true;
}

void DspEngine::reset() noexcept {
    // Tune stage wiring: reset the correction unit here.
    resetOctaveVoices();
    effectChain.reset();
    for (auto* line : {&tuneDryLine, &inputDelayLine, &sidechainDelayLine}) {
        for (std::vector<float>& channel : *line)
            std::fill(channel.begin(), channel.end(), 0.0f);
    }
    placement = pendingPlacement;
    channelMode = pendingChannelMode;
    previousChannelMode = channelMode;
    gains = gainTargets;
    flushCountdown = 0;
    linePosition = 0;
    tuneLinePosition = 0;
    routingFadePosition = routingFadeLength;
    routingFade = 1.0f;
    routing = Idle;
}

void DspEngine::setParameter(EngineSettings& s, std::uint32_t parameterId, double plainValue) noexcept {
    setEngineParameter(s, parameterId, plainValue);
}

void DspEngine::applyParameters(const ParameterSnapshot& values) noexcept {
    AppliedChanges changes;
    if (incrementalApplication && parametersApplied) {
        changes = applyChangedRowsOnly(values);
    } else {
        changes = applyChangedRows(values, parametersApplied ? &appliedValues : nullptr, settings, gainTargets);
        if (changes.correction)
            tune = tuneParametersFrom(values);
        appliedValues = values;
    }
    settings.lowLatencyProfile = latencyProfile != 0 ? 1 : 0;
    settings.tempo = hostTempo;
    if (changes.settings)
        effectChain.applySettings(settings);
    if (changes.correction) {
        correctionRecord = correctionSettingsFrom(tune);
        const TuneMix mix = tuneMixFrom(tune);
        setTuneMix(mix.tuned, mix.unprocessed, mix.upper, mix.lower, mix.formantShift, mix.formantPreservation);
        // Tune stage wiring: hand correctionRecord to the correction unit here.
    }

    const RoutingRequest request = routingRequestFrom(values);
    pendingChannelMode = request.channelMode;
    pendingPlacement = request.placement;
    if (routing == Idle && (pendingPlacement != placement || pendingChannelMode != channelMode))
        routing = FadingOut;
    parametersApplied = true;
}

AppliedChanges DspEngine::applyChangedRowsOnly(const ParameterSnapshot& values) noexcept {
    // During automation a snapshot arrives before every sample and differs from the last one in
    // a row or two. Blocks of rows whose bytes are unchanged are passed over whole; in the other
    // blocks a row counts as changed when its value differs (a NaN always does). Only the rows
    // that changed are converted: into the settings, the gain targets, or the one field of the
    // correction parameters they carry.
    constexpr std::size_t kRowsPerBlock = 27;
    static_assert(kParameterCount % kRowsPerBlock == 0);
    AppliedChanges changes;
    for (std::size_t first = 0; first < kParameterCount; first += kRowsPerBlock) {
        if (std::memcmp(&values[first], &appliedValues[first], kRowsPerBlock * sizeof(double)) == 0)
            continue;
        for (std::size_t row = first; row < first + kRowsPerBlock; ++row) {
            if (values[row] == appliedValues[row])
                continue;
            appliedValues[row] = values[row];
            const auto id = static_cast<std::uint32_t>(descriptorAt(row).id);
            switch (parameterTargetOf(id)) {
            case ParameterTarget::Settings: {
                const double plain = normalizedToPlain(id, values[row]);
                setEngineParameter(settings, id, plain);
                setDirectEngineParameter(settings, id, plain);
                changes.settings = true;
                break;
            }
            case ParameterTarget::Correction:
                for (const TuneParameterField& field : tuneParameterFields()) {
                    if (field.id == id)
                        tune.*field.field = normalizedToPlain(id, values[row]);
                }
                changes.correction = true;
                break;
            case ParameterTarget::Gain:
                setGainTarget(gainTargets, id, normalizedToPlain(id, values[row]));
                break;
            case ParameterTarget::Routing:
            case ParameterTarget::Nothing:
                break;
            }
        }
    }
    return changes;
}

void DspEngine::setTempo(float bpm) noexcept {
    if (!std::isfinite(bpm) || bpm < 20.0f || bpm > 400.0f || std::fabs(bpm - hostTempo) < 0.001f)
        return;
    hostTempo = bpm;
    settings.tempo = bpm;
    effectChain.applySettings(settings);
}

void DspEngine::setTuneMix(float tuned, float unprocessed, float upper, float lower, float shift,
                           float preservation) noexcept {
    tunedLevelTarget = unitLevel(tuned);
    unprocessedLevelTarget = unitLevel(unprocessed);
    octaveVoices[0].levelTarget = unitLevel(upper);
    octaveVoices[1].levelTarget = unitLevel(lower);
    formantShiftTarget = std::isfinite(shift) ? std::clamp(shift, -12.0f, 12.0f) : 0.0f;
    formantPreservationTarget = unitLevel(preservation);
    for (OctaveVoice& voice : octaveVoices) {
        if (voice.silent())
            voice.warmupCount = 0;
    }
}

void DspEngine::getCorrectionStatus(CorrectionStatus& status) const noexcept {
    // Tune stage wiring: the correction unit fills the status here. Until then it reads as a
    // unit that has heard nothing, at the latency of the pitch stage.
    status = CorrectionStatus{};
    status.latencySamples = latency;
}

void DspEngine::resetOctaveVoices() noexcept {
    // Tune stage wiring: reset both octave shifters here.
    for (OctaveVoice& voice : octaveVoices) {
        voice.warmupCount = 0;
        voice.level = 0.0f;
    }
    tunedLevel = tunedLevelTarget;
    unprocessedLevel = unprocessedLevelTarget;
    formantShift = formantShiftTarget;
    formantPreservation = formantPreservationTarget;
}

void DspEngine::stepRouting() noexcept {
    switch (routing) {
    case Idle:
        return;
    case FadingOut:
        if (routingFadePosition > 0)
            --routingFadePosition;
        if (routingFadePosition == 0) {
            // The wet share is silent: the new routing takes over and fills for N + 1 samples
            // (this one and N more) before it is heard.
            placement = pendingPlacement;
            previousChannelMode = channelMode;
            channelMode = pendingChannelMode;
            flushCountdown = latency;
            routing = Flushing;
        }
        break;
    case Flushing:
        if (flushCountdown > 0) {
            --flushCountdown;
            break;
        }
        routing = FadingIn;
        [[fallthrough]];
    case FadingIn:
        if (routingFadePosition < routingFadeLength)
            ++routingFadePosition;
        if (routingFadePosition == routingFadeLength) {
            previousChannelMode = channelMode;
            const bool pending = pendingPlacement != placement || pendingChannelMode != channelMode;
            routing = pending ? FadingOut : Idle;
        }
        break;
    }
    routingFade = static_cast<float>(routingFadePosition) / static_cast<float>(routingFadeLength);
}

void DspEngine::applyChannelMode(std::int32_t mode, float& left, float& right) const noexcept {
    const float l = left;
    const float r = right;
    switch (mode) {
    case 1:  // "Swap L-R"
        left = r;
        right = l;
        break;
    case 2:  // "Mono"
        left = (l + r) * 0.5f;
        right = left;
        break;
    case 3:  // "Mid-Side"
        left = (l + r) * 0.5f;
        right = (l - r) * 0.5f;
        break;
    default:  // "Stereo"
        break;
    }
}

void DspEngine::processTuneStage(float& left, float& right) noexcept {
    const float xL = left;
    const float xR = right;
    float& lineL = tuneDryLine[0][tuneLinePosition];
    float& lineR = tuneDryLine[1][tuneLinePosition];
    const float dL = lineL;
    const float dR = lineR;
    lineL = xL;
    lineR = xR;
    if (++tuneLinePosition == latency)
        tuneLinePosition = 0;

    // Tune stage wiring: tell the correction shifter whether an octave voice is active (either
    // voice's target or level above 0), run the correction unit on (xL, xR) and take its
    // output, its last accepted frequency (0 while its pitch is not valid) and its total shift
    // in cents. Until then its output is that of a unit switched off: no wet share, so the
    // corrected voice is the stage input of N samples earlier.
    const CorrectionOutput corrected{dL, dR, 0.0f, 1.0f};
    const float pitchHz = 0.0f;
    const float cents = 0.0f;

    float tL = (dL + (corrected.wetLeft - dL) * corrected.wetAmount) * corrected.gain;
    float tR = (dR + (corrected.wetRight - dR) * corrected.wetAmount) * corrected.gain;
    mixTuneVoices(xL, xR, dL, dR, pitchHz, cents, tL, tR);
    left = tL;
    right = tR;
}

void DspEngine::mixTuneVoices([[maybe_unused]] float xL, [[maybe_unused]] float xR, float dL, float dR,
                              [[maybe_unused]] float pitchHz, [[maybe_unused]] float cents, float& tL,
                              float& tR) noexcept {
    glideTune(tunedLevel, tunedLevelTarget, tuneGlideCoefficient);
    glideTune(unprocessedLevel, unprocessedLevelTarget, tuneGlideCoefficient);
    const bool voicesSilent = octaveVoices[0].silent() && octaveVoices[1].silent();
    if (voicesSilent && tunedLevel == 1.0f && unprocessedLevel == 0.0f)
        return;
    glideTune(formantShift, formantShiftTarget, tuneGlideCoefficient);
    glideTune(formantPreservation, formantPreservationTarget, tuneGlideCoefficient);

    float yL = unprocessedLevel * dL + tunedLevel * tL;
    float yR = unprocessedLevel * dR + tunedLevel * tR;
    const float weight = tunedLevel + unprocessedLevel;

    // Octave voices. Tune stage wiring: a voice that is not silent runs its shifter on the
    // undelayed input (xL, xR) with pitchHz, the formant shift and preservation, and a shift of
    // c + 1200 cents (voice [0]) or c - 1200 (voice [1]), c being `cents` with a non-finite value
    // as 0. Its output is dropped while it warms up for 2N samples; then its level glides to its
    // target, level x output joins (yL, yR) and its level joins the weight. A voice whose level
    // and target are both 0 stops and warms up again on its next use. Until the shifters are
    // wired a voice never leaves its warm-up: it adds nothing and its level does not move.
    for (OctaveVoice& voice : octaveVoices) {
        if (voice.silent())
            voice.warmupCount = 0;
    }

    const float norm = std::max(weight, 1.0f);
    tL = yL / norm;
    tR = yR / norm;
}

void DspEngine::processSample(float inL, float inR, float sidechainL, float sidechainR, bool sidechainActive,
                              float& outL, float& outR) noexcept {
    if (!prepared) {
        outL = inL;
        outR = inR;
        return;
    }
    float L = sanitizeSample(inL);
    float R = sanitizeSample(inR);
    const float keyL = sanitizeSample(sidechainL);
    const float keyR = sanitizeSample(sidechainR);

    // Latency lines: what is read was written exactly N samples ago.
    const float dL = inputDelayLine[0][linePosition];
    const float dR = inputDelayLine[1][linePosition];
    const float sL = sidechainDelayLine[0][linePosition];
    const float sR = sidechainDelayLine[1][linePosition];
    sidechainDelayLine[0][linePosition] = keyL;
    sidechainDelayLine[1][linePosition] = keyR;
    inputDelayLine[0][linePosition] = L;
    inputDelayLine[1][linePosition] = R;
    if (++linePosition == latency)
        linePosition = 0;

    glideGain(gains.input, gainTargets.input, gainCoefficient);
    glideGain(gains.output, gainTargets.output, gainCoefficient);
    glideGain(gains.left, gainTargets.left, gainCoefficient);
    glideGain(gains.right, gainTargets.right, gainCoefficient);
    glideGain(gains.dryWet, gainTargets.dryWet, gainCoefficient);
    glideGain(gains.bypass, gainTargets.bypass, gainCoefficient);

    stepRouting();

    L *= gains.input;
    R *= gains.input;
    if (placement != 0) {
        // "After input EQ/comp": the input stage hears the side chain as it arrives.
        effectChain.setSidechain(keyL, keyR, sidechainActive);
        effectChain.processInput(L, R);
        processTuneStage(L, R);
    } else {
        // "Before input EQ/comp": behind the tune stage, the side chain is delayed to match.
        processTuneStage(L, R);
        effectChain.setSidechain(sL, sR, sidechainActive);
        effectChain.processInput(L, R);
    }
    effectChain.setSidechain(sL, sR, sidechainActive);
    effectChain.process(L, R);

    float dryL = gains.input * dL;
    float dryR = gains.input * dR;
    effectChain.alignDry(dryL, dryR);
    const float wetShare = std::clamp(routingFade * gains.dryWet, 0.0f, 1.0f);
    L = dryL + (L - dryL) * wetShare;
    R = dryR + (R - dryR) * wetShare;

    effectChain.processOutput(L, R);

    if (routing == Flushing) {
        applyChannelMode(previousChannelMode, L, R);
    } else if (routing == FadingIn && previousChannelMode != channelMode) {
        // The channel matrix crossfades with the wet share's fade-in.
        float oldL = L, oldR = R;
        applyChannelMode(previousChannelMode, oldL, oldR);
        applyChannelMode(channelMode, L, R);
        L = oldL + (L - oldL) * routingFade;
        R = oldR + (R - oldR) * routingFade;
    } else {
        applyChannelMode(channelMode, L, R);
    }

    const float bypassMix = std::clamp(gains.bypass, 0.0f, 1.0f);
    outL = dL + (gains.output * gains.left * L - dL) * bypassMix;
    outR = dR + (gains.output * gains.right * R - dR) * bypassMix;
    outL = finiteOrZero(outL);
    outR = finiteOrZero(outR);
}

} // namespace morvaskelde::vudozizudiru
