#pragma once

// Fundamental-frequency detector for the mono detector signal of the correction unit.
//
// The input is conditioned at its own rate (25 Hz high-pass, two 2 kHz one-pole low-passes),
// resampled to 8 kHz into a 96 ms ring, and analysed at a fixed hop: a cumulative-mean-
// normalised difference function with a Lagrange-interpolated golden-section refinement, and,
// in the live profiles, a directly normalised difference for the first 50 ms of a loud
// passage. Guards reject clicks, onsets, low-frequency noise, silence and unconfirmed octave
// jumps, and a period found at half the voice's (its second harmonic dominating) is doubled. The lag scan of one frame is spread over the 8 kHz samples that follow its start, so
// no single sample carries a whole analysis. Nothing allocates.

#include "pitch/PitchEstimate.h"
#include "pitch/PitchLimits.h"

#include <array>
#include <cstdint>

namespace morvaskelde::vudozizudiru {

class PitchDetector {
public:
    static constexpr int kRingSize = 768;  // 96 ms at 8 kHz
    static constexpr int kLagCount = 162;  // lags 0..161
    static constexpr double kDetectorRate = 8000.0;

    PitchDetector();

    // False (and not ready) when the rate is not finite or outside 16000..192000, a bound is
    // not finite, minHz < 50, maxHz > 1000 or minHz >= maxHz. Otherwise sets the detection
    // range and the conditioning filters and clears all state. Settings are kept.
    bool prepare(double rate, float lowestHz, float highestHz, std::uint8_t lowLatencyMode);

    // One input sample. True when a frame was completed during this call.
    bool push(float x);

    // Clears rings, state, counters, the estimate and the bookkeeping; keeps the settings.
    void reset();

    // Confidence threshold clamped 0.6..0.99 (NaN 0.85); octave protection clamped 0..1
    // (NaN 0.8).
    void setThresholds(float confidence, float protection);
    // A4 in Hz, clamped 400..480 (NaN 440). Pitches held in MIDI units follow the new reference.
    void setReference(float a4);
    // The level floor in dB, clamped -90..-60 (NaN -60); scales every energy floor.
    void setSensitivityFloor(float db);
    // The correction unit holds a SuperTune target: the live profiles keep the short hop.
    void setTargetHeld(bool held) { targetHeld = held ? 1 : 0; }
    // Two-period analysis windows while tracking in the live profiles.
    void setNoteTracking(bool on) { noteTracking = on ? 1 : 0; }
    // Aggressive onset: zero-crossing record, looser overlap and no low-pitch confirmation.
    void setOnsetOption(bool on) { onsetOption = on ? 1 : 0; }

    const PitchEstimate& estimate() const { return currentEstimate; }
    // A cheap pitch from the zero crossings of the current loud passage, in Hz; 0 unless the
    // onset option is on, the confidence threshold is at most 0.9 and three crossings were seen.
    float quickPitch() const;

    bool ready() const { return isReady != 0; }
    // Input samples since the last good frame (voiced, not transient, octave-held or held
    // over); saturates.
    std::uint64_t samplesSinceGoodFrame() const { return samplesSinceGood; }
    bool goodFrameSeen() const { return sawGoodFrame != 0; }

private:
    void updateFloors();
    void push8k(float y);
    void startFrame();
    void computeLag(int tau);
    // computeLag(tau) and computeLag(tau + 1) for the plain difference (not the normalised
    // one), the two lags' sums taken side by side.
    void computeLagPair(int tau);
    void analyseFrame();
    // The first lag from minLag to maxLag where the normalised difference dips below t.
    int firstDip(float t) const;
    // Cumulative-mean normalisation of `d` into the normalised difference.
    void normaliseCumulative(const std::array<float, kLagCount>& d);
    void analyseNormalized(int tauStar);
    void analyseDifference(int tauStar);
    bool periodic(int lag) const;
    // Whether the period found at `lambda` (refined from the lag tauStar; `pitch` in MIDI;
    // `difference` the interpolated difference there) is half the voice's: twice it repeats
    // clearly better.
    bool halfPeriodChosen(int tauStar, double lambda, float pitch, double residue) const;
    bool longerPeriodChosen(double lambda, double factor, float pitch, double residue) const;
    double interpolatedDifference(double lambda) const;
    float midiFromHz(float hz) const;
    // Frame values to zero and the per-frame guards restarted (a frame without a pitch).
    void clearPitchValues();
    void clearGuards();

    std::array<float, kRingSize> ring{};
    int ringWrite = 0;
    int ringFill = 0;
    std::array<float, kRingSize> frame{};
    std::array<float, kLagCount> difference{};
    std::array<float, kLagCount> normalized{};
    // "Studio" while tracking: the same lags compared over 1.5 periods of the tracked pitch.
    std::array<float, kLagCount> shortDifference{};

    double sampleRate = 48000.0;
    std::uint8_t lowLatency = 0;
    float minHz = kLowestPitchHz;
    float maxHz = kHighestPitchHz;
    int minLag = 8;
    int maxLag = 160;
    float reference = 440.0f;
    float confidenceThreshold = 0.85f;
    float octaveProtection = 0.8f;

    float floorDb = -60.0f;
    float rmsFloor = 0.001f;
    float quietPower = 1e-6f;
    float loudPower = 1e-5f;
    float normEnergyFloor = 1e-9f;
    float cmndfFloor = 1e-12f;
    float periodicEnergyFloor = 1e-8f;

    float hpPole = 0.0f;
    float lpCoef = 0.0f;
    float fastCoef = 0.0f;
    float slowCoef = 0.0f;
    std::uint64_t onsetArmSamples = 0;  // onsets count after this many input samples
    std::uint64_t quietLimit = 0;       // 50 ms of input samples
    int transientHoldLong = 0;          // 20 ms
    int transientHoldShort = 0;         // 11 ms

    float prevInput = 0.0f;
    float hpState = 0.0f;
    float lp1 = 0.0f;
    float lp2 = 0.0f;
    float prevLp = 0.0f;
    float fastPower = 0.0f;
    float slowPower = 0.0f;
    std::uint64_t inputCount = 0;
    std::uint64_t outputCount = 0;
    int transientHold = 0;
    std::uint8_t aboveOnset = 0;
    std::uint64_t quietSamples = 0;
    int loudRun = 0;

    int hopCounter = 0;
    int window = 512;
    int shortWindow = 0;  // 0: no short comparison this frame
    int scanLag = 0;
    std::uint8_t normalizedMode = 0;
    int loudRunAtFrame = 0;

    int unvoicedFrames = 0;
    std::uint8_t tracking = 0;
    float trackedPitch = 0.0f;
    std::uint8_t lostInVoice = 0;  // live: the track was lost while the voice stayed loud
    float octaveCandidate = 0.0f;
    int octaveCount = 0;
    float lowCandidate = 0.0f;
    int lowCount = 0;
    int holdOverSamples = 0;
    PitchEstimate lastGood{};
    float lastRawPitch = 0.0f;   // pitch the last difference frame found, before any doubling
    int recentHalfPeriod = 0;    // difference frames left in which a doubling counts as recent
    int shortReadingFrames = 0;  // frames left in which the short window's reading comes first
    std::uint8_t fastHop = 0;
    int normalizedStreak = 0;

    std::uint8_t targetHeld = 0;
    std::uint8_t noteTracking = 0;
    std::uint8_t onsetOption = 0;

    std::int8_t lastSign = 0;
    std::uint64_t firstCrossing = 0;
    std::uint64_t lastCrossing = 0;
    std::uint64_t crossings = 0;

    std::uint8_t newFrame = 0;
    std::uint64_t samplesSinceGood = 0;
    std::uint8_t sawGoodFrame = 0;
    std::uint8_t isReady = 0;

    PitchEstimate currentEstimate{};
};

}  // namespace morvaskelde::vudozizudiru
