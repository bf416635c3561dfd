/*
 * Copies the engine's flat settings record into the records of each block of the chain, and
 * resolves every delay setting against the record's tempo through resolveSyncDelay.
 * chainSettingsFrom calls the four block builders and then works out the dry path's alignment from
 * the unison record it has just built, so that record must be filled first. The builders keep no
 * state of their own; each one reads only the record it is given.
 */
#include "engine/ChainSettings.h"

#include <algorithm>
#include <cmath>

#include "engine/DspMath.h"
#include "engine/SyncDelay.h"

namespace morvaskelde::vudozizudiru {

WhisperSettings whisperSettingsFrom(const EngineSettings& s) noexcept {
    WhisperSettings w;
    // Of all the delays resolved in this file, only these two get a fallback before resolution;
    // the micro, clone and scatter delays in chainSettingsFrom reach resolveSyncDelay exactly as
    // stored.
    w.delayLeftMs = resolveSyncDelay(finiteOr(s.kWhisperDelayL, 18.0f), s.tempo);
    w.delayRightMs = resolveSyncDelay(finiteOr(s.kWhisperDelayR, 25.0f), s.tempo);
    w.pitchLeftCents = s.kWhisperPitchL;
    w.pitchRightCents = s.kWhisperPitchR;
    w.breath = s.kBreath;
    w.duck = s.kDuck;
    w.tailFollow = s.kTailFollow;
    w.consonantFollow = s.kConsonantFollow;
    w.decayMs = s.kWhisperDecay;
    w.releaseMs = s.kWhisperRelease;
    w.algorithm = s.kWhisperAlgorithm;
    w.tremoloDepth = s.kWhisperTremoloDepth;
    w.panDepth = s.kWhisperPanDepth;
    w.motionRateHz = s.kWhisperMotionRate;
    w.reflectionDecay = s.kReflectionDecay;
    // The raw tempo also travels with the record, in addition to the two delays above being
    // resolved with it.
    w.tempo = s.tempo;
    // Integer switches become bools here and in the other builders: any nonzero value means on,
    // and only 0 means off.
    w.liveProfile = s.lowLatencyProfile != 0;
    w.lowCpu = s.kLowCpuMode != 0;
    return w;
}

AmbienceSettings ambienceSettingsFrom(const EngineSettings& s) noexcept {
    AmbienceSettings a;
    // Every field is copied as stored; nothing in this builder clamps or checks a value.
    a.preDelayMs = s.kAmbiencePreDelay;
    a.delayMs = s.kAmbienceDelay;
    a.algorithm = s.kAmbienceAlgorithm;
    a.deep = s.kAmbienceDeep;
    a.damping = s.kAmbienceDamping;
    a.crossfeed = s.kAmbienceCrossfeed;
    a.balance = s.kAmbienceErBalance;
    a.width = s.kAmbienceWidth;
    a.levelLeft = s.kAmbienceLevelL;
    a.levelRight = s.kAmbienceLevelR;
    a.gainDb = s.kAmbienceGain;
    a.wetIn = s.kAmbienceWetIn != 0;
    return a;
}

UnisonSettings unisonSettingsFrom(const EngineSettings& s) noexcept {
    UnisonSettings u;
    u.enabled = s.kUnisonEnabled != 0;
    u.liveProfile = s.lowLatencyProfile != 0;
    u.lowCpu = s.kLowCpuMode != 0;
    u.v117Mode = s.kV117UnisonMode != 0;
    // Aggregate initialisation of three layers in fixed order, each braced as voices, detune,
    // delay, level, width, so the braces must follow the member order of the layer type.
    u.layers = {{
        {s.kUnisonLayer1Voices, s.kUnisonLayer1Detune, s.kUnisonLayer1Delay, s.kUnisonLayer1Level,
         s.kUnisonLayer1Width},
        {s.kUnisonLayer2Voices, s.kUnisonLayer2Detune, s.kUnisonLayer2Delay, s.kUnisonLayer2Level,
         s.kUnisonLayer2Width},
        {s.kUnisonLayer3Voices, s.kUnisonLayer3Detune, s.kUnisonLayer3Delay, s.kUnisonLayer3Level,
         s.kUnisonLayer3Width},
    }};
    u.formantSemitones = s.kLayersFormant;
    u.throat = s.kLayersFormantThroat;
    u.vowel = s.kLayersFormantVowel;
    u.motion = s.unisonMotion;
    u.tone = s.unisonTone;
    u.spread = s.unisonSpread;
    u.output = s.unisonOutput;
    return u;
}

MotionSettings motionSettingsFrom(const EngineSettings& s) noexcept {
    MotionSettings m;
    m.enabled = s.kMotionEnabled != 0;
    m.wetIn = s.kMotionWetIn != 0;
    m.tremoloMix = s.kTremoloMix;
    m.tremoloDepth = s.kTremoloDepth;
    m.tremoloRateHz = s.kTremoloRate;
    m.tremoloStereoPhase = s.kTremoloStereoPhase;
    m.panMix = s.kPanMix;
    m.panDepth = s.kPanDepth;
    m.panRateHz = s.kPanRate;
    m.panResponse = s.kPanResponse;
    m.panSelfDuck = s.kPanSelfDuck;
    m.panSidechain = s.kPanSidechain;
    m.gainDb = s.kMotionGain;
    m.panVariationEnabled = s.kPanVariationEnabled != 0;
    m.panVariationRateHz = s.kPanVariationRate;
    m.panVariationDepth = s.kPanVariationDepth;
    m.panVariationAlgorithm = s.kPanVariationAlgorithm;
    m.alignVariationEnabled = s.kAlignVariationEnabled != 0;
    m.alignShape = s.kAlignVariationLfoShape;
    m.alignAlgorithm = s.kAlignVariationAlgorithm;
    m.alignTorque = s.kAlignVariationTorque;
    m.alignDepthMs = s.kAlignVariationDepth;
    m.alignTimeMs = s.kAlignVariationTime;
    m.alignShift = s.kAlignVariationShift;
    m.outputAlignLeftMs = s.kOutputAlignL;
    m.outputAlignRightMs = s.kOutputAlignR;
    return m;
}

ChainSettings chainSettingsFrom(const EngineSettings& s) noexcept {
    ChainSettings c;
    c.microDelayMs = {resolveSyncDelay(s.kMicroDelayL, s.tempo), resolveSyncDelay(s.kMicroDelayR, s.tempo)};
    c.cloneDelayMs = {resolveSyncDelay(s.kCloneDelayL, s.tempo), resolveSyncDelay(s.kCloneDelayR, s.tempo)};
    c.scatterDelayMs = {resolveSyncDelay(s.kScatterDelayL, s.tempo), resolveSyncDelay(s.kScatterDelayR, s.tempo)};
    // kReverbSyncA chooses which pre-delay setting is resolved: nonzero takes kReverbPreDelay,
    // zero takes kReverbFreePreDelay. Only the chosen one is passed to resolveSyncDelay.
    c.reverbPreDelayMs = resolveSyncDelay(s.kReverbSyncA != 0 ? s.kReverbPreDelay : s.kReverbFreePreDelay, s.tempo);
    c.whisper = whisperSettingsFrom(s);
    c.ambience = ambienceSettingsFrom(s);
    c.unison = unisonSettingsFrom(s);
    c.motion = motionSettingsFrom(s);
    // This line reads c.unison, so it must follow unisonSettingsFrom. A disabled unison gives 0,
    // and a negative latency is raised to 0. For example, a latency of -0.5 ms yields 0, so the
    // dry path is never asked for a negative delay.
    c.dryAlignCompensationMs = c.unison.enabled ? std::max(0.0f, unisonLatencyMs(c.unison)) : 0.0f;
    return c;
}

}  // namespace morvaskelde::vudozizudiru
