#pragma once

// The spectral envelope of the voice, which the shifter needs to keep formants in place while
// it moves the harmonics, or to move them by a formant shift. Two independent envelopes:
//
// - Harmonic envelope: from a decimated copy of the voice (about 16 kHz), every 8 ms, a
//   windowed 1024-point spectrum is searched for the harmonics of a fundamental that the
//   analyser estimates itself (or takes from the hint). The harmonic levels, compensated for
//   the decimation filter, become a 171-point log-magnitude curve on a 40 Hz grid, with a
//   roll-off slope above the highest harmonic, a voiced/unvoiced decision and a boost
//   allowance that is low for pure tones. A result is held for a while after the voice stops.
// - Bin envelope: a log-magnitude envelope per FFT bin of the shifter: a liftered real
//   cepstrum (faded out for single-peak spectra) for FFT sizes of 512 and more, and an
//   order-18 linear prediction of the last 25 ms for smaller sizes.
//
// All envelope values are natural logarithms of magnitudes. Request flags decide which
// analyses run (the correction unit sets them through the shifter: the analysis requests
// before every sample, the formant request whenever its settings change).
// Everything is sized in prepare; push, analyse and the look-ups allocate nothing.

#include "pitch/Fft.h"
#include "pitch/FormantRatio.h"
#include "pitch/NumericHelpers.h"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvaskelde::vudozizudiru {

class VoiceEnvelopeAnalyzer {
public:
    static constexpr std::size_t kHarmonicFftSize = 1024;
    static constexpr std::size_t kEnvelopePoints = 171;  // 0, 40, .. 6800 Hz
    static constexpr float kEnvelopeSpacingHz = 40.0f;
    static constexpr int kMaxHarmonics = 143;
    static constexpr int kLpcOrder = 18;

    VoiceEnvelopeAnalyzer();

    // False (nothing changed) when fftSize < 128 or not a power of two, or the rate is not
    // finite or outside 16000..192000. Otherwise sizes and clears both sections. Request flags
    // are kept. Allocation failure propagates as std::bad_alloc.
    bool prepare(std::size_t fftSize, double sampleRate);

    // One input sample: the decimated harmonic ring (while any request is set) and the
    // linear-prediction ring. NaN counts as 0; samples are clamped to +-8.
    void push(float x);

    // Once per shifter frame, with the shifter's two channel spectra (fftSize values each) or
    // with none (both null): the harmonic analysis while the correction or octave request is
    // set, then (unless the correction request is set) the bin envelope when spectra are given
    // and the envelope is wanted.
    void analyse(const std::complex<float>* left, const std::complex<float>* right);

    // Stores the flags. Setting any of them while all three were clear clears the harmonic
    // section first, so a restarted analysis does not reuse an old result.
    void setRequest(std::uint8_t correction, std::uint8_t octave, std::uint8_t enabled);
    void setFormantRequest(std::uint8_t on) { formantRequest_ = on != 0 ? 1 : 0; }
    // The pitch last given to the shifter, unfiltered (checked where it is used).
    void setPitchHint(float hz) { pitchHint_ = hz; }

    // Clears both sections and the hint; keeps the request flags.
    void reset();

    // Harmonic envelope at hz: linear interpolation on the 40 Hz grid up to the valid top
    // (harmonicTop, at least 40 Hz), then falling by slope per unit of ln frequency.
    float harmonicEnvelopeAt(float hz, float slope) const;
    // Bin envelope at a fractional bin position clamped to 0..N/2; ln(1e-12) when not
    // prepared or the position is NaN.
    float binEnvelopeAt(float position) const;
    // Linear gain for moving source bin m to targetBin with formant factor M and preservation,
    // read from the bin envelope (geometric: envelope at m J with J = (target/m)^P / M, limited
    // to 0.01..8; plain: P times the envelope difference at target / M, limited to 1/16..16).
    // 1 when the envelope is not usable or nothing is to be changed.
    float binEnvelopeGain(std::size_t sourceBin, float targetBin, float formantFactor,
                          float preservation, bool geometric) const;
    // Linear gain for a component at sourceHz that the shifter moves with formant ratio f,
    // read from the harmonic envelope: exp of the weighted envelope difference between
    // sourceHz x ratio and sourceHz, with no boost taken from above the analysed range, boosts
    // limited by the boost allowance, and the result limited to 0.01..8. 1 when there is no
    // harmonic result, f is not active or sourceHz is not a positive finite frequency.
    float harmonicGain(const FormantRatio& f, float sourceHz) const;
    // The natural logarithms of the two gains above, already limited (0 where the gain is 1):
    // the gains are exactly their exp.
    float binEnvelopeLogGain(std::size_t sourceBin, float targetBin, float formantFactor,
                             float preservation, bool geometric) const;
    float harmonicLogGain(const FormantRatio& f, float sourceHz) const;

    // The correction request, or a cepstral-capable size, or a formant request with N >= 128.
    bool isEnvelopeUsable() const;

    std::size_t fftSize() const { return fftSize_; }
    bool correctionRequest() const { return correctionRequest_ != 0; }
    bool octaveRequest() const { return octaveRequest_ != 0; }
    bool enabledRequest() const { return enabledRequest_ != 0; }
    bool formantRequest() const { return formantRequest_ != 0; }
    // N >= 512 and rate / N <= 200 Hz.
    bool cepstralCapable() const { return cepstralCapable_ != 0; }

    bool harmonicReady() const { return harmonicReady_ != 0; }
    bool frameActive() const { return frameActive_ != 0; }
    // 1 voiced, 0 unvoiced.
    float harmonicVoiced() const { return harmonicVoiced_; }
    // Fundamental of the last analysis in Hz; 0 when none.
    float harmonicF0() const { return harmonicF0_; }
    // Upper limit of the valid harmonic envelope in Hz.
    float harmonicTop() const { return harmonicTop_; }
    // Roll-off above harmonicTop in log magnitude per unit of ln frequency, 0.5..4.
    float harmonicSlope() const { return harmonicSlope_; }
    // 0..1; scales the largest formant boost the shifter may apply (low for pure tones).
    float boostAllowance() const { return boostAllowance_; }

private:
    // The bin envelope is computed: a cepstral-capable size, or a formant request.
    bool binEnvelopeWanted() const;
    void clearHarmonicSection();
    void analyseHarmonics();
    void noFrame();
    float estimatePitch() const;
    float correlationAt(int lag, int count) const;
    float ringBack(int samplesBack) const;
    void updateCepstral(const std::complex<float>* left, const std::complex<float>* right);
    void updateLpc();

    // Bin section.
    FftTables binTables_;
    AlignedVector<float> fftInput_;                // N real values in, or out of the inverse
    AlignedVector<std::complex<float>> fftBins_;   // bins 0..N/2
    std::vector<float> binEnvelope_;
    std::vector<float> lifter_;
    std::vector<float> lpcRing_;
    std::vector<float> lpcWindow_;
    std::vector<float> lpcWork_;
    std::size_t lpcRingPos_ = 0;
    std::size_t lpcRingFill_ = 0;
    int lpcHopCounter_ = 0;
    int lpcInterval_ = 2;
    std::size_t fftSize_ = 0;
    float sampleRate_ = 48000.0f;
    std::size_t lifterLength_ = 0;

    // Harmonic section.
    ButterworthSections decimationFilter_{};
    ButterworthState decimationState_{};
    std::array<float, kHarmonicFftSize> decimatedRing_{};
    FftTables harmonicTables_;
    AlignedVector<float> harmonicInput_;               // the windowed frame, zero-padded
    AlignedVector<std::complex<float>> harmonicBins_;  // its bins 0..512
    std::array<float, kHarmonicFftSize + 1> harmonicWindow_{};
    std::array<float, kHarmonicFftSize / 2> binPower_{};
    std::array<float, kMaxHarmonics + 1> harmonicLevel_{};
    std::array<float, kEnvelopePoints> harmonicEnvelope_{};
    std::array<float, kEnvelopePoints> filterCompensation_{};
    std::size_t ringPos_ = 0;
    std::size_t ringFill_ = 0;
    int decimation_ = 1;
    int decimationCount_ = 0;
    int frameInterval_ = 128;
    int frameCounter_ = 0;
    float decimatedRate_ = 16000.0f;
    float analysisTop_ = 5800.0f;
    float harmonicVoiced_ = 1.0f;
    float harmonicF0_ = 0.0f;
    float harmonicTop_ = 5800.0f;
    float harmonicSlope_ = 2.0f;
    float boostAllowance_ = 0.0f;
    std::size_t sinceGoodFrame_ = 0;
    std::size_t holdLength_ = 128;
    std::uint8_t harmonicReady_ = 0;
    std::uint8_t frameActive_ = 0;

    // Control.
    float pitchHint_ = 0.0f;
    std::uint8_t correctionRequest_ = 0;
    std::uint8_t octaveRequest_ = 0;
    std::uint8_t enabledRequest_ = 0;
    std::uint8_t cepstralCapable_ = 0;
    std::uint8_t formantRequest_ = 0;
};

} // namespace morvaskelde::vudozizudiru
