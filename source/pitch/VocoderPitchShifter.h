#pragma once

// Stereo phase-vocoder pitch and formant shifter. One stereo sample in, one out, delayed by
// exactly its FFT size N (the latency the plug-in reports). Every N/8 samples (one hop) it
// analyses the newest N input samples of both channels under a Hann window, moves every
// spectral component to its shifted frequency while keeping the bins of one spectral peak
// together (peak-locked regions whose phases are carried from frame to frame), reshapes the
// magnitudes so that the voice's spectral envelope stays in place or moves by a formant shift,
// lets noisy bands above 1400 Hz pass unshifted, limits the energy the formant correction may
// add to +6 dB, and overlap-adds the result (Hann synthesis window, eight-fold overlap).
//
// In the live profiles the frames are short (128 to 1024 samples) and a single-period
// wavetable resynthesis is crossfaded with the vocoder output; the vocoder then also follows
// the harmonics of the analysed fundamental directly.
//
// The owner drives it through the setters below: the correction unit passes its formant
// settings, analysis requests and detector signal before every processSample, and its detected
// pitch whenever it accepts a detector frame or forgets the note; the octave voices read the
// correction shifter's envelope analyser through setSharedAnalyzer. Everything is sized in prepare; processSample allocates nothing, takes no
// locks and makes no system calls.
//
// VocoderPitchShifter.cpp holds the setup and the per-sample path; VocoderFrame.cpp the
// once-per-hop frame (analysis, shift, formant reshaping, bypass, limiter, overlap-add).

#include "pitch/BandAnalyzer.h"
#include "pitch/Fft.h"
#include "pitch/FormantRatio.h"
#include "pitch/VoiceEnvelopeAnalyzer.h"
#include "pitch/WavetableResynth.h"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvaskelde::vudozizudiru {

class VocoderPitchShifter {
public:
    static constexpr float kDefaultMaxShiftCents = 2400.0f;
    static constexpr float kOctaveVoiceMaxShiftCents = 3600.0f;

    VocoderPitchShifter();
    VocoderPitchShifter(const VocoderPitchShifter&) = delete;
    VocoderPitchShifter& operator=(const VocoderPitchShifter&) = delete;

    // The FFT size (and latency) for a setup, 0 when prepare would refuse it. Without low
    // latency: the smallest power of two, at least 256, that holds (1024, 2048, 4096 for
    // quality 0, 1, 2) x rate / 48000. Low latency: the largest power of two not above 10 ms
    // (64 below 12.8 kHz); ultraLow halves it above 128 while the half still holds 5 ms.
    static std::size_t fftSizeFor(std::uint8_t quality, double sampleRate, std::uint8_t lowLatency,
                                  std::uint8_t ultraLow);

    // False, changing nothing, when quality > 2, lowLatency > 1, ultraLow > 1 or the rate is not
    // finite or outside 16000..192000. Otherwise sizes everything, resets and returns true.
    // The shifter is unprepared (processSample writes zeros) from the moment sizing starts
    // until it succeeds: an allocation failure propagates as std::bad_alloc and leaves it so,
    // and so does a refusal of its envelope analyser. Settings and owner flags are kept.
    bool prepare(std::uint8_t quality, double sampleRate, std::uint8_t lowLatency, std::uint8_t ultraLow);

    // One sample in, one out (N samples later). The shift in cents is taken once per hop,
    // clamped to +-maxShiftCents (non-finite gives 0). Non-finite inputs count as 0 and inputs
    // are limited to +-8; outputs are always finite.
    void processSample(float inL, float inR, float cents, float& outL, float& outR);

    // Formant shift in semitones clamped to -12..12 (NaN 0), preservation clamped to 0..1
    // (NaN 1), geometric formant mode flag. Taken at the next hop.
    void setFormant(float semitones, float preservation, std::uint8_t geometric);
    // The pitch from the detector: kept when finite and within 50..1000 Hz, else 0. The raw
    // value is also the own analyser's pitch hint.
    void setDetectedPitch(float hz);
    // 2400..3600 cents; NaN gives 2400. The octave voices use 3600.
    void setMaxShiftCents(float cents);
    // Before every sample from the correction unit: the own analyser's requests become
    // correction = enabled and needsEnvelope, octave = enabled and octave voices active,
    // enabled = enabled. needsEnvelope: a transposition or a formant shift is in effect.
    void setAnalysisRequest(std::uint8_t enabled, std::uint8_t needsEnvelope) {
        const bool on = enabled != 0;
        ownAnalyzer.setRequest(on && needsEnvelope != 0 ? 1 : 0, on && octaveVoicesActive != 0 ? 1 : 0, on ? 1 : 0);
    }
    // From the correction unit whenever its settings change (kept through prepare and reset):
    // preservation above 0 or a formant shift.
    void setFormantRequest(std::uint8_t on);
    // Per-bin harmonic phase accumulation in the live profiles (octave voices, and the
    // correction shifter in SuperTune). A change restarts the accumulated phases.
    void setOctaveMode(std::uint8_t on);

    // The analyser whose results replace the own one (the octave voices take the correction
    // shifter's analyzer()); null to use the own analyser.
    void setSharedAnalyzer(const VoiceEnvelopeAnalyzer* shared) { sharedAnalyzer = shared; }
    // A shifter that takes the same input and runs its frames on the same samples just before
    // this one (the other octave voice), or null. Whenever its latest frame analysed exactly
    // this shifter's input ring with exactly this shifter's previous phases, this shifter
    // takes that frame's transforms and phases instead of computing the same numbers again.
    // The twin must be prepared like this shifter to be used and must outlive the link.
    void setAnalysisTwin(const VocoderPitchShifter* twin) { analysisTwin = twin; }
    // Before every sample: while the harmonic analysis runs, a frame without any pitch is not
    // shifted.
    void setRequirePitch(std::uint8_t on) { requirePitch = on != 0 ? 1 : 0; }
    // Set on the correction shifter while either octave voice is audible: its own analyser
    // then also runs for the octave voices.
    void setOctaveVoicesActive(std::uint8_t on) { octaveVoicesActive = on != 0 ? 1 : 0; }
    // One-shot: the next processSample feeds this sample to the own analyser instead of the
    // channel mean (the correction unit passes its conditioned detector signal).
    void setAnalysisInput(float sample) {
        analysisSample = sample;
        externalAnalysisInput = 1;
    }

    // Clears rings, phases, analysers, the wavetable path and the limiter, and the analysis
    // requests and input of the last sample (the owner gives them again before the next);
    // keeps the settings and the formant request.
    void reset();

    // N: the latency in samples; 0 before the first successful prepare.
    std::size_t fftSize() const { return fftLength; }
    std::size_t hopSize() const { return hopLength; }
    // Prepared for a live profile (short frames and the wavetable path).
    bool isLowLatency() const { return lowLatency != 0; }
    // N samples have entered since the last reset.
    bool isPrimed() const { return fftLength != 0 && inputFill >= fftLength; }
    // The own envelope analyser, for the octave voices' setSharedAnalyzer.
    const VoiceEnvelopeAnalyzer& analyzer() const { return ownAnalyzer; }
    // Passed to the wavetable path (live profiles): its shifted tables follow a voice gliding
    // away from the analysed pitch, and what they play against that pitch (1 when they do not).
    void setTableFollowsVoice(bool follow) { resynth.setFollowVoice(follow); }
    float tableFollowFactor() const { return resynth.followFactor(); }

private:
    struct Channel {
        std::vector<float> input;
        std::vector<float> output;
        std::vector<float> prevPhase;
        std::vector<float> residual;
        AlignedVector<std::complex<float>> spectrum;   // bins 0..N/2 of this frame
        AlignedVector<std::complex<float>> synthesis;  // bins 0..N/2 being built
        std::vector<float> phaseBefore;                // prevPhase as the latest frame found it
    };

    void processFrame(float ratio);
    // What the synthesis of one frame needs besides the shifter's own state.
    struct SynthesisContext {
        const VoiceEnvelopeAnalyzer* analyzer = nullptr;
        FormantRatio formant;
        std::span<const float> bypass;
        bool harmonic = false;
        bool lowLatency = false;
        bool unity = false;
        bool valid = false;
        bool formantActive = false;
        bool geometric = false;
        float omega0 = 0.0f;
        float shiftFactor = 0.0f;
        float formantFactor = 1.0f;
    };
    // Where source bin m goes: its synthesis phase theta, the fraction between its two target
    // bins, the lower target bin, and the frequency its formant gain is read at.
    struct BinPlacement {
        float theta = 0.0f;
        float fraction = 0.0f;
        long first = 0;
        float sourceHz = 0.0f;
    };
    BinPlacement placeBin(std::size_t m, const SynthesisContext& f);
    // The placements of source bins start..start+count-1 into the arrays (indexed from 0):
    // four bins at a time where every value is within the range of the vector forms, else bin
    // by bin through placeBin. The same values bit for bit, and the same harmonic phases kept.
    struct PlacementChunk;
    void placeBins(std::size_t start, std::size_t count, const SynthesisContext& f, PlacementChunk& out);
    bool placeFourBins(std::size_t m, const SynthesisContext& f, PlacementChunk& out, std::size_t at);
    // The same eight bins at a time on machines with AVX2, each lane through the four-lane
    // form's operations.
    __attribute__((target("avx2"))) bool placeEightBins(std::size_t m, const SynthesisContext& f, PlacementChunk& out,
                                                        std::size_t at);
    float softenForTables(float g, float sourceHz, const SynthesisContext& f) const;
    float bypassShareOf(std::size_t m, const SynthesisContext& f) const;
    template <typename WeightOf>
    void scatterBin(std::size_t m, const BinPlacement& placement, std::complex<float> rotation, float bypassShare,
                    WeightOf weightOf);
    // Every source bin into the synthesis spectra: with the C library's sine, cosine and exp
    // (the reference arithmetic), or four bins at a time.
    void synthesiseExact(const SynthesisContext& f);
    void synthesiseFast(const SynthesisContext& f);
    // Phase, power and power-weighted instantaneous frequency of every bin of this frame.
    void analysePhases();
    // The same with the C library's atan2 (the reference arithmetic).
    void analysePhasesExact();
    template <typename Atan2>
    void analyseBin(std::size_t k, Atan2 atan2) noexcept;
    // The twin's latest analysis is what this frame would compute.
    bool twinAnalysisMatches() const;
    void findPeakRegions();
    void advancePeakPhases(float ratio);
    float limiterGainFor() const;
    void inverseAndOverlapAdd(Channel& channel, std::vector<float>& ring);
    // Both asked on every sample.
    const VoiceEnvelopeAnalyzer& activeAnalyzer() const {
        return sharedAnalyzer != nullptr ? *sharedAnalyzer : ownAnalyzer;
    }
    // The harmonic analysis of the analyser in use runs for this shifter.
    bool analysisValid() const {
        return sharedAnalyzer != nullptr ? sharedAnalyzer->octaveRequest() : ownAnalyzer.correctionRequest();
    }

    const VoiceEnvelopeAnalyzer* sharedAnalyzer = nullptr;
    const VocoderPitchShifter* analysisTwin = nullptr;
    // The spectra, powers, frequencies and phases of the latest frame belong to the input ring
    // as it is now (no sample has entered since that frame, and nothing was reset).
    std::uint8_t analysisFresh = 0;
    std::uint8_t requirePitch = 0;
    std::uint8_t octaveVoicesActive = 0;
    std::uint8_t externalAnalysisInput = 0;
    float analysisSample = 0.0f;

    std::array<Channel, 2> channels;
    FftTables tables;
    AlignedVector<float> frame;  // the windowed input, then the inverse transform's output
    // The fast synthesis's sums: per bin 0..N/2 (left re, left im, right re, right im), then
    // one bin that takes the contributions the frame drops.
    AlignedVector<float> scatter;
    std::vector<float> window;
    std::vector<float> harmonicPhase;
    std::vector<float> harmonicOfBin;  // the harmonic number whose phase harmonicPhase holds
    std::vector<float> expectedAdvance;
    std::vector<float> binOmega;
    std::uint8_t harmonicPhasesValid = 0;
    std::vector<float> power;
    std::vector<float> instFrequency;
    std::vector<float> phaseOffset;
    std::vector<float> prevPhaseOffset;
    std::vector<std::uint32_t> peakOfBin;
    std::vector<std::uint32_t> prevPeakOfBin;
    std::vector<std::uint32_t> peaks;
    std::size_t peakCount = 0;
    VoiceEnvelopeAnalyzer ownAnalyzer;
    WavetableResynth resynth;
    BandAnalyzer bands;
    std::vector<float> vocoderWeightRing;
    // Output samples from the current one on whose weight and residual cells a frame with
    // noisy bands may have written: beyond them every cell is 0.
    std::size_t noisyBandSamples = 0;
    // The harmonic envelope at the runs' source frequencies, kept while the analysis (its
    // generation) and the source frequencies stay: in the live profiles' harmonic frames the
    // sources move only with the analysed fundamental, every 8 ms.
    std::vector<float> sourceRunHz;
    std::vector<float> sourceRunEnvelope;
    std::size_t sourceRunsKept = 0;
    std::uint32_t sourceRunGeneration = 0;
    const VoiceEnvelopeAnalyzer* sourceRunAnalyzer = nullptr;
    float limiterRelease = 1.0f;
    float limiterGain = 1.0f;
    std::size_t fftLength = 0;
    std::size_t hopLength = 0;
    std::size_t inputPos = 0;
    std::size_t outputPos = 0;
    std::size_t hopCounter = 0;
    std::size_t inputFill = 0;
    float sampleRate = 48000.0f;
    float detectedPitchHz = 0.0f;
    float fundamentalPhase = 0.0f;
    float formantSemitones = 0.0f;
    float preservation = 1.0f;
    float maxShiftCents = kDefaultMaxShiftCents;
    std::uint8_t geometricPreservation = 0;
    std::uint8_t octaveMode = 0;
    std::uint8_t lowLatency = 0;
};

}  // namespace morvaskelde::vudozizudiru
