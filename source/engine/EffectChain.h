#pragma once

// The vocal effects chain that DspEngine runs around the tune stage. The engine calls, per
// sample and in this order: setSidechain and processInput (the input stage), setSidechain and
// process (the middle of the chain), alignDry on the dry path of the dry/wet mix, and
// processOutput (the output stage) after the mix.
//
// Input stage: mid/side cut filters and six-band equalisers (faded in and out by the "Input EQ
// Enable" switch), the spectrum input taps, then the vocal compressor.
// Middle: the doubling voices (Micro, Clone, Scatter), the whisper, the ambience, the unison
// layers, the spatial rotation, the motion stage, width and positions, the main reverb, the
// self duck, the output delay alignment, the phase fine delay, the finishing reverb and, when
// it is placed before the mix, the master compressor; the result is limited to +-4.
// Output stage: the master compressor when placed after the mix, the mid/side output
// equaliser, the spectrum output taps, the mono-safe / phase-guard stage and the +-4 limit.
//
// Every module that a switch turns on and off fades (switch ramps of 2 ms hold and 8 ms ramp,
// or one-pole glides) and clears its state when it starts again from silence, so that neither
// a click nor stale audio is heard. With every module off and the two stereo guards off the
// chain passes its input through bit for bit (limited to +-4).
//
// Until prepared, every stage passes its input through unchanged. prepare allocates (it is the
// only call that may); everything else is for the audio thread and allocates, locks and throws
// nothing.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/Ambience.h"
#include "engine/Biquad.h"
#include "engine/ChainSettings.h"
#include "engine/Compressor.h"
#include "engine/DelayLine.h"
#include "engine/DelayPitchShifter.h"
#include "engine/DoublerVoice.h"
#include "engine/DspMath.h"
#include "engine/EngineSettings.h"
#include "engine/EnvelopeFollower.h"
#include "engine/EqSection.h"
#include "engine/FinishReverb.h"
#include "engine/MainReverb.h"
#include "engine/MotionStage.h"
#include "engine/PeakingEq.h"
#include "engine/ScatterVoice.h"
#include "engine/SpectrumTap.h"
#include "engine/SwitchRamp.h"
#include "engine/UnisonLayers.h"
#include "engine/WhisperVoice.h"

namespace morvaskelde::vudozizudiru {

class EffectChain {
public:
    // Largest sample the output stage lets through.
    static constexpr float kOutputLimit = 4.0f;
    // Samples entering the input stage and the middle are limited to this (far beyond what
    // the engine delivers: +-8 with at most +12 dB of input gain), so that no filter or
    // follower state can overflow.
    static constexpr float kInputLimit = 64.0f;

    // Clamps the rate to 16000..192000 Hz, prepares every member for it, then derives all
    // settings from the chain's copy of the record and resets, so that every prepared life
    // starts from silence with all settings derived for the new rate. The block size is not
    // needed.
    void prepare(double sampleRate, std::uint64_t maxBlockSize);
    // Clears all running state (audio, analysis, side chain, glides); keeps the settings.
    void reset() noexcept;

    // Takes a copy of the engine's settings and derives what the stages read from it. Never
    // clears audio state. Before prepare it only keeps the copy. During automation the engine
    // calls it before every sample in which a setting changed, so each stage re-derives only
    // when a field it reads differs from the copy it derived from. The copy is kept as given
    // (tempo divisions unresolved); what is derived from it lives apart.
    void applySettings(const EngineSettings& record) noexcept;
    const EngineSettings& settings() const noexcept { return current; }

    // The side-chain pair of the current sample (non-finite values as 0) and whether the
    // side-chain bus is active.
    void setSidechain(float left, float right, bool active) noexcept {
        sidechainL = finiteOrZero(left);
        sidechainR = finiteOrZero(right);
        sidechainActive = active;
    }

    // Input stage, before or after the tune stage as the engine's placement says.
    void processInput(float& left, float& right) noexcept;
    // The middle of the chain: voices, ambience, layers, motion and reverbs.
    void process(float& left, float& right) noexcept;
    // Delays the dry path of the dry/wet mix as far as the chain delays its wet path.
    void alignDry(float& dryLeft, float& dryRight) noexcept { alignDryWith(phaseFineAmount, dryLeft, dryRight); }

    // The middle of the chain over a run of up to kBlock samples during which the settings
    // stay as they are: the same, bit for bit, as setSidechain(sideL[i], sideR[i], active) and
    // process(left[i], right[i]) for each sample in turn, but stage by stage over the run (the
    // voices, the main reverb, the duck and alignment, the finishing reverb), so that each
    // stage keeps its state at hand. Only while blockwise() holds. The side chain is left at
    // the run's last sample.
    static constexpr std::size_t kBlock = DelayPitchShifter::kBlock;
    void processBlock(float* left, float* right, const float* sideL, const float* sideR, bool active,
                      std::size_t n) noexcept;
    // alignDry for sample i of the last processBlock run (the dry path follows the phase fine
    // delay as it stood on that sample); call it for the run's samples in order.
    void alignDryInBlock(std::size_t i, float& dryLeft, float& dryRight) noexcept {
        alignDryWith(blockPhaseFine[i], dryLeft, dryRight);
    }
    // processBlock may stand for process: the chain is prepared and the master compressor has
    // no move between its two places pending (while one is, the output stage moves it, which
    // the middle's next sample reads).
    bool blockwise() const noexcept { return prepared && compressorAfterMix == (current.kPostCompFullMix != 0); }
    // Output stage after the dry/wet mix; its output is finite and within +-4.
    void processOutput(float& left, float& right) noexcept;

    // Activity of the main and the finishing reverb: the peak of each one's wet output on the
    // last sample, 0 while it is off.
    float reverbActivityA() const noexcept { return activityA; }
    float reverbActivityB() const noexcept { return activityB; }

    // The analyser of the four spectrum banks, for the processor's telemetry.
    SpectrumTap& spectrumTap() noexcept { return tap; }

private:
    enum Ramp : std::size_t { MicroRamp, WhisperRamp, AmbienceRamp, VocalCompRamp, MasterCompRamp, kRampCount };

    // Per side of the output alignment: the delay it reads at (ms), gliding to the one asked
    // for, and whether the first sample has set it.
    struct AlignmentState {
        float current = 0.0f;
        bool initialised = false;
    };

    // The voice pair the voices take (both sides the mid while the true dual mode is off) and
    // the detectors' readings this sample. The followers and the consonant filter run on
    // every sample; the values derived from them for the voices and the motion are computed
    // only by the stages that run.
    struct Voice {
        float dL, dR;
        float level, key;
        float fast, slow, consonantBand, motionLevel;

        float consonant() const noexcept { return std::clamp(std::fabs(consonantBand) / (slow + 0.0001f), 0.0f, 1.0f); }
        float transient() const noexcept { return std::clamp((fast - slow) / (slow + 0.0001f), 0.0f, 1.0f); }
        float intensity() const noexcept {
            const float m = std::min(1.0f, std::sqrt(std::max(motionLevel, 0.0f) * 7.5f));
            return std::clamp(0.72f * m + 0.46f * transient(), 0.0f, 1.0f);
        }
    };

    // The start and stop of a reverb (the same for the main and the finishing one): its level
    // and the fade of its input.
    struct ReverbSwitch {
        float level = 0.0f;
        float input = 0.0f;  // fade of the input, 0..1
        bool wasOn = false;
        std::int32_t countdown = 0;  // samples left of the input fade-in after a restart

        // Switched on after it had gone silent: true when the reverb is to be cleared; its
        // input then fades in from nothing and its level is held down for `length` samples.
        bool restart(bool enabled, std::int32_t length) noexcept;
        // One sample of the level: held down (gliding to 0) while starting or switched off,
        // else gliding to 1, on which it lands. True while held down.
        bool glideLevel(bool enabled, float coefficient) noexcept;
        // Switched off and faded out: the level lands on 0.
        bool faded(bool enabled) const noexcept { return !enabled && level < 1e-5f; }
    };

    void deriveSettings(const EngineSettings& next, bool everything) noexcept;
    void resetVoices() noexcept;
    void resetInputEq() noexcept;

    Voice detect(float left, float right) noexcept;
    // detect for each sample of the last processBlock run's first n samples (blockRawL/R in,
    // blockVoice out, the side chain of each sample as sideL/R and active give it): the same
    // bit for bit, with the fast, slow, level and motion followers in four lanes.
    void detectRun(const float* sideL, const float* sideR, bool active, std::size_t n) noexcept;
    // Micro, Clone, Scatter, whisper, ambience, unison, rotation, motion, width and positions:
    // the running pair becomes the voice with all of them.
    // phaseFine is the phase fine delay as the last sample left it.
    void processVoices(const Voice& v, float& left, float& right, float phaseFine) noexcept;
    // What the doubling voices and the whisper give one sample, and what of their state the
    // rest of the voices reads.
    struct DoublingMix {
        float quality;
        float microGain, microL, microR;
        float cloneAmount, cloneL, cloneR;
        float scatterAmount, scatterL, scatterR;
        std::array<float, 3> scatterGains;  // each tap's gain, kept while its shifters wait
        float whisperGain, whisperL, whisperR;
        bool microActive, cloneRuns, scatterRuns, whisperActive;
    };
    // The first half of processVoices: Micro, Clone, Scatter and the whisper. With slot >= 0
    // the Micro, Clone and Scatter voices queue their shifters' work at that slot instead
    // (their outputs in m stay 0 until the block fills them in).
    void doublingVoices(const Voice& v, DoublingMix& m, std::ptrdiff_t slot) noexcept;
    // doublingVoices for the last processBlock run's first n samples (blockVoice in, blockMix
    // out), the same bit for bit. While Micro's and the whisper's switch ramps are settled off
    // and Clone and Scatter are off with their mixes at 0, every sample finds them so and only
    // the glides and ramps step; the voices themselves are left as they are.
    void doublingRun(std::size_t n) noexcept;
    // What the ambience gave one sample: its switch ramp's gain and its output (0 while off).
    struct AmbienceSample {
        float gain, left, right;
    };
    // The voices' sum of one sample, each side in mixVoices' order.
    static void voicesSum(const DoublingMix& m, float& left, float& right) noexcept {
        left = m.cloneAmount * m.cloneL + m.microGain * m.microL + m.scatterAmount * m.scatterL +
               m.whisperGain * m.whisperL;
        right = m.cloneAmount * m.cloneR + m.microGain * m.microR + m.scatterAmount * m.scatterR +
                m.whisperGain * m.whisperR;
    }
    // The ambience's part of mixVoices over the last processBlock run's first n samples, the
    // same bit for bit: its switch ramp, restarts and the ambience itself over the stretches
    // it runs (Ambience::processRun). The outputs go to ambienceL and ambienceR, the gains to
    // blockShiftedL.
    void ambienceRun(std::size_t n, float* ambienceL, float* ambienceR) noexcept;
    // The second half: the voices' sum, ambience, unison layers, rotation, motion, width. With
    // ambienceSample, the ambience's part is taken from there (ambienceRun did it); with layers,
    // the unison layers' left and right output (UnisonLayers::processRun did it).
    void mixVoices(const Voice& v, const DoublingMix& m, float& left, float& right, float phaseFine,
                   const AmbienceSample* ambienceSample = nullptr, const float* layers = nullptr) noexcept;
    // True when mixVoices would, on each of the last processBlock run's first n samples, find
    // no voice heard, no activity, the ambience, the layers and the motion off at rest and the
    // rotation delay at 0; each of these is a state that mixVoices keeps while the settings
    // hold, so mixRestingVoices may stand for it over the run.
    bool voicesResting(std::size_t n) const noexcept;
    // mixVoices over the run's first n samples in that state: the same output and state, bit
    // for bit, without the stages that leave them as they are.
    void mixRestingVoices(std::size_t n, float* left, float* right) noexcept;
    void alignDryWith(float phaseFine, float& dryLeft, float& dryRight) noexcept;

    // The master compressor on the running pair, faded by its switch ramp; `inChain` says
    // whether this is its place in the middle of the chain (before the mix) or after the mix.
    void runMasterCompressor(float& left, float& right, bool inChain) noexcept;
    // The main reverb crossfaded into the running pair, and the finishing reverb added to it.
    void processReverbA(float& left, float& right) noexcept;
    void processReverbB(float& left, float& right) noexcept;
    // A reverb's wet compressor, faded in and out with its switch and mix; `running` says
    // whether it ran on the last sample (it starts afresh when it starts again).
    void wetCompressor(Compressor& compressor, float& amount, bool& running, float& left, float& right) noexcept;
    // Pulls a reverb's wet pair down to at most 2 (1.5 ms attack, 100 ms release); a
    // non-finite pair becomes silence.
    void limitReverb(float& gain, float& left, float& right) const noexcept;
    void selfDuck(float& left, float& right, float rawLeft, float rawRight) noexcept;
    // One side of the output alignment: pushes x into that side's line and returns the line
    // read at the glided delay (x itself while the delay is 0). The motion stage keeps the
    // delays it asks for within 0..MotionStage::kLongestAlignmentMs, inside the line.
    float readAlignment(std::size_t side, float x, float targetMs) noexcept;

    double rate = 48000.0;
    EngineSettings current;  // the record as the engine gave it
    ChainSettings derived;   // delays resolved and block settings, derived from `current`
    SpectrumTap tap;

    // Input stage.
    std::array<Biquad, 4> inputCutFilters;  // mid high-pass, mid low-pass, side high-pass, side low-pass
    // The cut filters run mid and side in two lanes: [0] the high-passes, [1] the low-passes.
    // The lanes hold the running states; the filters the designs (and the states while a
    // design changes).
    std::array<BiquadLanes, 2> inputCutLanes{};
    bool inputCutsOn = false;  // some cut filter is not the identity (an identity one is silent)
    PeakingEqPair inputEq;     // mid, side
    float inputEqAmount = 0.0f;
    bool inputEqSilent = true;  // the input filters' states are clear while the stage is off
    Compressor vocalCompressor;

    // Output stage.
    EqSectionPair postEq;       // mid, side
    bool postEqActive = false;  // the output equaliser has any effect
    float postEqAmount = 0.0f;  // fade of the output equaliser (on and active)
    bool postEqSilent = true;
    Compressor masterCompressor;
    bool compressorAfterMix = true;
    float masterKeyGain = 1.0f;
    float midPower = 1e-6f;
    float sidePower = 1e-6f;
    float sideGain = 1.0f;

    // The middle: detectors.
    Biquad consonantFilter;
    EnvelopeFollower fastFollower;
    EnvelopeFollower slowFollower;
    EnvelopeFollower levelFollower;
    EnvelopeFollower motionFollower;
    EnvelopeFollower keyFollower;
    float qualityAmount = 1.0f;  // 1 cubic reads in the voices, 0 linear (low CPU)

    // The middle: voices.
    std::array<DoublerVoice, 2> microVoices;  // left, right
    std::array<DoublerVoice, 2> cloneVoices;
    std::array<ScatterVoice, 6> scatterVoices;  // three taps left, three right
    std::array<DelayLine, 2> scatterLines;      // the voice as the taps of each side read it
    // What the settings switch on among the voices and the motion, derived with the settings
    // (not re-derived every sample).
    struct VoiceSwitches {
        bool cloneOn = false;    // Clone on with a mix above the silence threshold
        bool scatterOn = false;  // Scatter likewise
        bool active = false;     // any voice or the motion has work to do
    };
    VoiceSwitches voiceSwitches;
    float cloneAmount = 0.0f;
    float scatterAmount = 0.0f;
    bool cloneRunning = false;  // the Clone voices ran on the last sample
    bool scatterRunning = false;
    WhisperVoice whisper;
    Ambience ambience;
    UnisonLayers unisonLayers;
    float voiceActivity = -1.0f;  // negative: unset, the next sample starts it
    std::array<DelayLine, 2> rotationLine;
    float rotationDelay = 0.0f;  // ms, signed
    float rotationCos = 1.0f;
    float rotationSin = 0.0f;
    float rotationAmount = 0.0f;  // |rotation| / 45 degrees, at most 1: share of the dry voice
    float rotationSide = 0.0f;    // rotation / 45 degrees, -1..1: which side is delayed, how far
    // Placement of the two wet sides while the true dual mode is off: cosine and sine of the
    // left and the right position angle.
    float positionCosL = 1.0f;
    float positionCosR = 0.0f;
    float positionSinL = 0.0f;
    float positionSinR = 1.0f;
    MotionStage motion;

    // The middle: reverbs. Each has three phases: off (skipped), starting (cleared, its input
    // fading in while its level is held down) and running (its level gliding to 1); switched
    // off, its input fades out and its level glides to 0 before it is skipped.
    MainReverb mainReverb;
    FinishReverb finishReverb;
    EqSectionPair reverbBEq;  // left, right
    bool reverbBEqActive = false;
    bool reverbBEqSilent = true;
    Compressor reverbACompressor;
    Compressor reverbBCompressor;
    float reverbACompAmount = 0.0f;
    float reverbBCompAmount = 0.0f;
    bool reverbACompRunning = false;
    bool reverbBCompRunning = false;
    float reverbAInputGain = 1.0f;
    float reverbAOutputGain = 1.0f;
    float reverbBInputGain = 1.0f;
    float reverbBOutputGain = 1.0f;  // includes the finishing reverb's mix
    ReverbSwitch reverbASwitch;
    ReverbSwitch reverbBSwitch;
    std::int32_t reverbStartLength = 1200;
    float reverbInputStep = 1.0f / 1200.0f;
    float reverbPanA = 0.0f;
    float reverbPanB = 0.0f;
    float limiterGainA = 1.0f;
    float limiterGainB = 1.0f;

    // The middle: alignment and phase fine.
    std::array<DelayLine, 2> alignmentLine;
    std::array<AlignmentState, 2> alignmentState{};
    std::array<DelayLine, 4> dryAlignLine;  // [0], [1] the dry path; [2], [3] the phase fine delay
    float phaseFineAmount = 0.0f;           // ms, signed
    float dryAlignAmount = 0.0f;            // ms
    float selfDuckEnvelope = 0.0f;
    float selfDuckThreshold = 0.0f;
    float selfDuckAttack = 1.0f;
    float selfDuckRelease = 1.0f;

    std::array<SwitchRamp, kRampCount> switchRamps;

    // One-pole glide coefficients (the share of the distance moved per sample).
    float glide8 = 1.0f;
    float glide20 = 1.0f;
    float glide30 = 1.0f;
    float limiterAttack = 1.0f;    // 1.5 ms
    float limiterRelease = 1.0f;   // 100 ms
    float alignGlide = 1.0f;       // 18 ms
    float alignDelayGlide = 1.0f;  // 4 ms, or 12 ms with the safe alignment variation
    float powerSmoothing = 0.0f;   // pole of the 20 ms mid and side power smoothing
    float sideGainGlide = 1.0f;    // 10 ms

    float sidechainL = 0.0f;
    float sidechainR = 0.0f;
    bool sidechainActive = false;
    float activityA = 0.0f;
    float activityB = 0.0f;
    // What processBlock keeps per sample of its run for the stages after the voices: the
    // chain's input, the alignment delays the motion asked for and the phase fine delay.
    std::array<float, kBlock> blockRawL{};
    std::array<float, kBlock> blockRawR{};
    std::array<MotionStage::AlignmentDelays, kBlock> blockDelays{};
    std::array<Voice, kBlock> blockVoice{};
    std::array<DoublingMix, kBlock> blockMix{};
    std::array<float, kBlock> blockShiftedL{};  // a pair of voices' shifted outputs; then the ambience's gains
    std::array<float, kBlock> blockShiftedR{};
    std::array<float, kBlock> blockPhaseFine{};

    bool derivedValid = false;  // every derived value is up to date with `current`
    bool prepared = false;
};

}  // namespace morvaskelde::vudozizudiru
