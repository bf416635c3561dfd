/*
 * Processes stereo audio sample by sample. processFront limits the input, keeps it and the side
 * chain in N-sample latency lines, glides the gains and steps the routing state machine. It then
 * runs the input stage and the tune stage in the order the placement selects. The effect chain
 * processes the result, and processBack blends wet and dry, runs the output stage, applies the
 * channel matrix and applies the bypass mix. prepare derives N from the correction unit and sizes
 * every line to it; until it succeeds, audio passes through untouched. applyParameters turns
 * parameter snapshots into settings, gain targets and the tune mix, and routing changes wait for a
 * fade out, a flush of N samples and a fade in.
 */
#include "engine/DspEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/DspMath.h"
#include "engine/EngineLimits.h"
#include "engine/TuneParameters.h"
#include "frame/registry/ParameterIds.h"
#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kGainGlideSeconds = 0.005;
constexpr double kRoutingFadeSeconds = 0.01;
constexpr double kTuneGlideSeconds = 0.006;

}  // namespace

DspEngine::DspEngine() {
    // The defaults serve as the applied values until the first applyParameters fills them from a
    // snapshot.
    fillDefaultSnapshot(appliedValues);
}

bool DspEngine::prepare(double rate, std::uint64_t maxBlockSize, const ParameterSnapshot& values) {
    // Cleared first, so a prepare that fails at any step leaves processSample in pass-through.
    prepared = false;
    parametersApplied = false;
    if (!std::isfinite(rate) || rate < kLowestSampleRate || rate > kHighestSampleRate || maxBlockSize == 0 ||
        maxBlockSize > static_cast<std::uint64_t>(kLargestBlockSize))
        return false;
    sampleRate = rate;
    latencyProfile = truncatePlainValue(plainValueOf(values, kLatencyProfileId));

    // "Studio" (profile 0) analyses long frames; the live profiles take the low-latency path,
    // and "Live Safe (legacy UltraLow)" (2) its shortest frames.
    const bool lowLatency = latencyProfile != 0;
    const bool ultraLow = latencyProfile == 2;
    CorrectionSetup setup;
    setup.sampleRate = sampleRate;
    setup.maxBlock = maxBlockSize;
    setup.lowLatency = lowLatency ? 1 : 0;
    setup.quality = OctaveVoice::kShifterQuality;
    setup.minPitchHz = kLowestPitchHz;
    setup.maxPitchHz = kHighestPitchHz;
    setup.ultraLow = ultraLow ? 1 : 0;
    if (!correction.prepare(setup))
        return false;
    // A one-pole coefficient with a 6 ms time constant. At 48000 Hz that is 288 samples, giving
    // about 0.003466.
    tuneGlideCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (kTuneGlideSeconds * sampleRate)));
    // The octave shifters delay by the same N as the correction shifter and read its analysis.
    for (OctaveVoice& voice : octaveVoices) {
        if (!voice.prepare(sampleRate, lowLatency, ultraLow, correction.analyzer()))
            return false;
    }
    // The correction shifter and both voices analyse the same input, in this order: the upper
    // voice reuses the correction shifter's analysis, the lower one the upper one's.
    octaveVoices[0].shareAnalysisOf(correction.shifter());
    octaveVoices[1].shareAnalysisOf(octaveVoices[0]);
    // The voices are reset only after the analyses are shared, so they start from the shared
    // state.
    resetOctaveVoices();

    effectChain.prepare(sampleRate, maxBlockSize);

    // The latency of the pitch stage: the correction shifter's FFT size.
    const std::uint64_t n = correction.latencySamples();
    // Every latency line is N samples long and zero-filled, so the first N samples read from it
    // are silence.
    for (auto* line : {&tuneDryLine, &inputDelayLine, &sidechainDelayLine}) {
        for (std::vector<float>& channel : *line)
            channel.assign(n, 0.0f);
    }
    latency = n;

    // A 5 ms time constant: 240 samples at 48000 Hz, a coefficient of about 0.004158. The routing
    // fade at 48000 Hz lasts 480 samples and never less than 1.
    gainCoefficient = 1.0f - std::exp(-1.0f / (static_cast<float>(kGainGlideSeconds) * static_cast<float>(sampleRate)));
    routingFadeLength =
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(kRoutingFadeSeconds * sampleRate)));

    // Parameters are applied before reset so that reset can adopt the pending routing and snap the
    // gains to their new targets without a fade.
    applyParameters(values);
    reset();
    prepared = true;
    return true;
}

void DspEngine::reset() noexcept {
    correction.reset();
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
    // After a reset the wet share is fully open and no routing change is in progress.
    routingFadePosition = routingFadeLength;
    routingFade = 1.0f;
    routing = Idle;
}

void DspEngine::setParameter(EngineSettings& s, std::uint32_t parameterId, double plainValue) noexcept {
    setEngineParameter(s, parameterId, plainValue);
}

void DspEngine::applyParameters(const ParameterSnapshot& values) noexcept {
    AppliedChanges changes;
    // The row-by-row path needs appliedValues filled by a full application. The first call always
    // takes the full path, with no previous snapshot to compare against.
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
        correction.applySettings(correctionRecord);
    }

    const RoutingRequest request = routingRequestFrom(values);
    pendingChannelMode = request.channelMode;
    pendingPlacement = request.placement;
    // A routing change starts a fade only from Idle. A change that arrives mid-fade stays pending
    // and is picked up when the fade in ends.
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
    // The rows tile into whole blocks, so no block reaches past the last row.
    static_assert(kParameterCount % kRowsPerBlock == 0);
    AppliedChanges changes;
    for (std::size_t first = 0; first < kParameterCount; first += kRowsPerBlock) {
        if (std::memcmp(&values[first], &appliedValues[first], kRowsPerBlock * sizeof(double)) == 0)
            continue;
        for (std::size_t row = first; row < first + kRowsPerBlock; ++row) {
            // A block whose bytes differ can still hold rows that compare equal, for example +0
            // and -0. Those rows are not applied again.
            if (values[row] == appliedValues[row])
                continue;
            appliedValues[row] = values[row];
            const auto id = static_cast<std::uint32_t>(descriptorAt(row).id);
            const ParameterTarget target = applyRow(id, values[row], settings, gainTargets);
            if (target == ParameterTarget::Settings) {
                changes.settings = true;
            } else if (target == ParameterTarget::Correction) {
                // Snapshot values are normalized; a correction row sets only its own field of the
                // tune record, in plain units.
                setTuneParameter(tune, id, normalizedToPlain(id, values[row]));
                changes.correction = true;
            }
        }
    }
    return changes;
}

void DspEngine::setTempo(float bpm) noexcept {
    // Tempos outside 20..400 bpm, non-finite ones and changes under 0.001 bpm are ignored, so
    // repeated host reports do not resend the settings.
    if (!std::isfinite(bpm) || bpm < 20.0f || bpm > 400.0f || std::fabs(bpm - hostTempo) < 0.001f)
        return;
    hostTempo = bpm;
    settings.tempo = bpm;
    effectChain.applySettings(settings);
}

void DspEngine::setTuneMix(float tuned, float unprocessed, float upper, float lower, float shift,
                           float preservation) noexcept {
    tunedLevelTarget = clampToUnit(tuned);
    unprocessedLevelTarget = clampToUnit(unprocessed);
    octaveVoices[0].setLevelTarget(clampToUnit(upper));
    octaveVoices[1].setLevelTarget(clampToUnit(lower));
    // The formant shift is kept within ±12, and a non-finite shift becomes 0.
    formantShiftTarget = std::isfinite(shift) ? std::clamp(shift, -12.0f, 12.0f) : 0.0f;
    formantPreservationTarget = clampToUnit(preservation);
}

void DspEngine::getCorrectionStatus(CorrectionStatus& status) const noexcept {
    correction.getStatus(status);
}

// Besides resetting the voices, the tune levels and formant values snap to their targets, so
// nothing glides after a reset.
void DspEngine::resetOctaveVoices() noexcept {
    for (OctaveVoice& voice : octaveVoices)
        voice.reset();
    tunedLevel = tunedLevelTarget;
    unprocessedLevel = unprocessedLevelTarget;
    formantShift = formantShiftTarget;
    formantPreservation = formantPreservationTarget;
}

bool DspEngine::octaveVoiceActive() const noexcept {
    for (const OctaveVoice& voice : octaveVoices) {
        // A voice counts as active while either its target or its current level is above 0, so one
        // still fading out keeps the shared analysis running.
        if (voice.levelTarget() > 0.0f || voice.level() > 0.0f)
            return true;
    }
    return false;
}

// Advances the routing change by one sample. FadingOut counts the fade position down to 0, then
// the pending routing takes over and Flushing waits N samples. FadingIn then counts back up to the
// full length, and a change still pending starts another fade out.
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
    // For example, position 240 of a 480-sample fade gives a fade of 0.5. It stays 0 while
    // flushing, which silences the wet share.
    routingFade = static_cast<float>(routingFadePosition) / static_cast<float>(routingFadeLength);
}

// Any mode other than 1, 2 or 3 leaves the channels as they are.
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
    // The dry line is read before it is written, so dL and dR are the input from N samples ago, in
    // step with the corrected output.
    float& lineL = tuneDryLine[0][tuneLinePosition];
    float& lineR = tuneDryLine[1][tuneLinePosition];
    const float dL = lineL;
    const float dR = lineR;
    lineL = xL;
    lineR = xR;
    if (++tuneLinePosition == latency)
        tuneLinePosition = 0;

    // The correction shifter's own analyser also serves the octave voices while one is heard.
    correction.shifter().setOctaveVoicesActive(octaveVoiceActive() ? 1 : 0);
    CorrectionOutput corrected;
    correction.processSample(corrected, xL, xR, false);
    // The unit's wet amount crossfades from the delayed voice to the corrected one; it is 0
    // while the unit does not correct (switched off, no note, gate closed).
    float tL = (dL + (corrected.wetLeft - dL) * corrected.wetAmount) * corrected.gain;
    float tR = (dR + (corrected.wetRight - dR) * corrected.wetAmount) * corrected.gain;
    const float pitchHz = correction.pitchValid() ? correction.lastHz() : 0.0f;
    mixTuneVoices(xL, xR, dL, dR, pitchHz, correction.totalCents(), tL, tR);
    left = tL;
    right = tR;
}

void DspEngine::mixTuneVoices(float xL, float xR, float dL, float dR, float pitchHz, float cents, float& tL,
                              float& tR) noexcept {
    tuneGlide(tunedLevel, tunedLevelTarget, tuneGlideCoefficient);
    tuneGlide(unprocessedLevel, unprocessedLevelTarget, tuneGlideCoefficient);
    const bool voicesSilent = octaveVoices[0].silent() && octaveVoices[1].silent();
    // With only the corrected voice heard at full level, tL and tR already hold the result. The
    // formant glides are then left where they are.
    if (voicesSilent && tunedLevel == 1.0f && unprocessedLevel == 0.0f)
        return;
    tuneGlide(formantShift, formantShiftTarget, tuneGlideCoefficient);
    tuneGlide(formantPreservation, formantPreservationTarget, tuneGlideCoefficient);

    float yL = unprocessedLevel * dL + tunedLevel * tL;
    float yR = unprocessedLevel * dR + tunedLevel * tR;
    // weight collects the level of every share mixed in, and the octave voices are handed it along
    // with the sums.
    float weight = tunedLevel + unprocessedLevel;

    // The octave voices shift the undelayed input by the correction's shift plus or minus an
    // octave; their shifters delay by N, so they line up with the corrected voice.
    const float c = finiteOrZero(cents);
    octaveVoices[0].process(xL, xR, pitchHz, c + OctaveVoice::kOctaveUpCents, formantShift, formantPreservation,
                            tuneGlideCoefficient, yL, yR, weight);
    octaveVoices[1].process(xL, xR, pitchHz, c + OctaveVoice::kOctaveDownCents, formantShift, formantPreservation,
                            tuneGlideCoefficient, yL, yR, weight);

    // The mix is scaled down only when the levels add up past 1. For example, tuned 1 and
    // unprocessed 1, with the octave voices silent, give a weight of 2, which halves each share.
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
    StageFrame f;
    processFront(inL, inR, sidechainL, sidechainR, sidechainActive, f);
    // The chain's main stage hears the side chain delayed by N, in step with the wet signal.
    effectChain.setSidechain(f.sL, f.sR, sidechainActive);
    float L = f.L;
    float R = f.R;
    effectChain.process(L, R);
    // The dry path is the input delayed by N, at the current input gain; the chain then aligns it
    // with its own delay.
    float dryL = f.gains.input * f.dL;
    float dryR = f.gains.input * f.dR;
    effectChain.alignDry(dryL, dryR);
    processBack(f, L, R, dryL, dryR, outL, outR);
}

void DspEngine::processBlock(const float* inL, const float* inR, const float* sidechainL, const float* sidechainR,
                             bool sidechainActive, float* outL, float* outR, std::size_t n) noexcept {
    // Work is split into runs of at most EffectChain::kBlock samples; a null channel reads as
    // zeros.
    for (std::size_t done = 0; done < n;) {
        const std::size_t m = std::min(n - done, EffectChain::kBlock);
        const auto at = [done](const float* channel) { return channel != nullptr ? channel + done : nullptr; };
        processRun(at(inL), at(inR), at(sidechainL), at(sidechainR), sidechainActive, outL + done, outR + done, m);
        done += m;
    }
}

void DspEngine::processRun(const float* inL, const float* inR, const float* sidechainL, const float* sidechainR,
                           bool sidechainActive, float* outL, float* outR, std::size_t n) noexcept {
    const auto sampleAt = [](const float* channel, std::size_t i) { return channel != nullptr ? channel[i] : 0.0f; };
    // Without a prepared engine or a chain that can run in blocks, each sample takes the scalar
    // path.
    if (!prepared || !effectChain.blockwise()) {
        for (std::size_t i = 0; i < n; ++i)
            processSample(sampleAt(inL, i), sampleAt(inR, i), sampleAt(sidechainL, i), sampleAt(sidechainR, i),
                          sidechainActive, outL[i], outR[i]);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Each sample's frame is kept so that processBack sees the gains, routing and delayed
        // input as they were when that sample entered.
        StageFrame& f = runFrames[i];
        processFront(sampleAt(inL, i), sampleAt(inR, i), sampleAt(sidechainL, i), sampleAt(sidechainR, i),
                     sidechainActive, f);
        runLeft[i] = f.L;
        runRight[i] = f.R;
        runSideLeft[i] = f.sL;
        runSideRight[i] = f.sR;
    }
    effectChain.processBlock(runLeft.data(), runRight.data(), runSideLeft.data(), runSideRight.data(), sidechainActive,
                             n);
    for (std::size_t i = 0; i < n; ++i) {
        const StageFrame& f = runFrames[i];
        float dryL = f.gains.input * f.dL;
        float dryR = f.gains.input * f.dR;
        effectChain.alignDryInBlock(i, dryL, dryR);
        // The delayed side chain is set again for each sample, as the scalar path sets it before
        // processBack.
        effectChain.setSidechain(f.sL, f.sR, sidechainActive);
        processBack(f, runLeft[i], runRight[i], dryL, dryR, outL[i], outR[i]);
    }
}

void DspEngine::processFront(float inL, float inR, float sidechainL, float sidechainR, bool sidechainActive,
                             StageFrame& f) noexcept {
    // Inputs are limited before they enter the latency lines, so the bypass and dry paths read the
    // same limited signal.
    float L = limitSample(inL);
    float R = limitSample(inR);
    const float keyL = limitSample(sidechainL);
    const float keyR = limitSample(sidechainR);

    // Latency lines: what is read was written exactly N samples ago.
    f.dL = inputDelayLine[0][linePosition];
    f.dR = inputDelayLine[1][linePosition];
    f.sL = sidechainDelayLine[0][linePosition];
    f.sR = sidechainDelayLine[1][linePosition];
    sidechainDelayLine[0][linePosition] = keyL;
    sidechainDelayLine[1][linePosition] = keyR;
    inputDelayLine[0][linePosition] = L;
    inputDelayLine[1][linePosition] = R;
    if (++linePosition == latency)
        linePosition = 0;

    // Gains that have landed stay where they are; the glides run only while one moves.
    if (!(gains == gainTargets)) {
        glideAndSnap(gains.input, gainTargets.input, gainCoefficient);
        glideAndSnap(gains.output, gainTargets.output, gainCoefficient);
        glideAndSnap(gains.left, gainTargets.left, gainCoefficient);
        glideAndSnap(gains.right, gainTargets.right, gainCoefficient);
        glideAndSnap(gains.dryWet, gainTargets.dryWet, gainCoefficient);
        glideAndSnap(gains.bypass, gainTargets.bypass, gainCoefficient);
    }

    // The routing steps before the stages run, so this sample's frame carries the updated fade and
    // state.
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
        effectChain.setSidechain(f.sL, f.sR, sidechainActive);
        effectChain.processInput(L, R);
    }
    f.L = L;
    f.R = R;
    f.gains = gains;
    f.routingFade = routingFade;
    f.routing = routing;
    f.previousChannelMode = previousChannelMode;
    f.channelMode = channelMode;
}

void DspEngine::processBack(const StageFrame& f, float L, float R, float dryL, float dryR, float& outL,
                            float& outR) noexcept {
    // The wet share closes with the routing fade and with the dry/wet gain. For example, a fade of
    // 0.5 and a dry/wet of 0.8 leave 0.4 of the wet signal.
    const float wetShare = std::clamp(f.routingFade * f.gains.dryWet, 0.0f, 1.0f);
    L = dryL + (L - dryL) * wetShare;
    R = dryR + (R - dryR) * wetShare;

    effectChain.processOutput(L, R);

    // While flushing, the wet share is silent, and the old channel matrix stays on the dry signal
    // until the fade in starts.
    if (f.routing == Flushing) {
        applyChannelMode(f.previousChannelMode, L, R);
    } else if (f.routing == FadingIn && f.previousChannelMode != f.channelMode) {
        // The channel matrix crossfades with the wet share's fade-in.
        float oldL = L, oldR = R;
        applyChannelMode(f.previousChannelMode, oldL, oldR);
        applyChannelMode(f.channelMode, L, R);
        L = oldL + (L - oldL) * f.routingFade;
        R = oldR + (R - oldR) * f.routingFade;
    } else {
        applyChannelMode(f.channelMode, L, R);
    }

    const float bypassMix = std::clamp(f.gains.bypass, 0.0f, 1.0f);
    // A bypass mix of 0 returns the delayed input alone; 1 returns the processed signal at the
    // output and channel gains.
    outL = f.dL + (f.gains.output * f.gains.left * L - f.dL) * bypassMix;
    outR = f.dR + (f.gains.output * f.gains.right * R - f.dR) * bypassMix;
    // A non-finite result becomes silence.
    outL = finiteOrZero(outL);
    outR = finiteOrZero(outR);
}

}  // namespace morvaskelde::vudozizudiru
