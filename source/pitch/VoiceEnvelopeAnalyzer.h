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

#include <algorithm>
#include <array>
#include <cmath>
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
    bool prepare(std::size_t frameSize, double rate);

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
    // Asked on every sample: the flags as they stand return at once.
    void setRequest(std::uint8_t correction, std::uint8_t octave, std::uint8_t enabled) {
        const std::uint8_t c = correction != 0 ? 1 : 0;
        const std::uint8_t o = octave != 0 ? 1 : 0;
        const std::uint8_t e = enabled != 0 ? 1 : 0;
        if (c != correctionRequested || o != octaveRequested || e != enableRequested) {
            changeRequest(c, o, e);
        }
    }
    void setFormantRequest(std::uint8_t on) { formantRequested = on != 0 ? 1 : 0; }
    // The pitch last given to the shifter, unfiltered (checked where it is used).
    void setPitchHint(float hz) { pitchHint = hz; }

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
    float binEnvelopeGain(std::size_t sourceBin, float targetBin, float formantFactor, float preservation,
                          bool geometric) const;
    // Linear gain for a component at sourceHz that the shifter moves with formant ratio f,
    // read from the harmonic envelope: exp of the weighted envelope difference between
    // sourceHz x ratio and sourceHz, with no boost taken from above the analysed range, boosts
    // limited by the boost allowance, and the result limited to 0.01..8. 1 when there is no
    // harmonic result, f is not active or sourceHz is not a positive finite frequency.
    float harmonicGain(const FormantRatio& f, float sourceHz) const;
    // The natural logarithms of the two gains above, already limited (0 where the gain is 1):
    // the gains are exactly their exp.
    float binEnvelopeLogGain(std::size_t sourceBin, float targetBin, float formantFactor, float preservation,
                             bool geometric) const;
    // binEnvelopeLogGain for one frame's formant factor, preservation and mode, with what does
    // not depend on the bins found once: for the shifter's loop over the bins. Valid until the
    // analyser changes.
    class BinGainReader {
    public:
        float logGain(std::size_t sourceBin, float targetBin) const;
        // No formant shift (factor exactly 1, so no geometric move either): a whole target
        // bin W reads the envelope at W itself, and logGain(m, W) is the preservation times
        // the envelope's difference between W and m, limited to +-ln 16.
        bool readsWholeBins() const { return active && !geometricShift && shiftFactor == 1.0f; }
        // logGain(m, W) for a whole target bin W <= N/2 when readsWholeBins().
        float wholeBinLogGain(std::size_t sourceBin, std::size_t targetBin) const {
            const float d = preservationAmount * (envelope[targetBin] - envelope[std::min(sourceBin, lastBin)]);
            if (!std::isfinite(d)) {
                return 0.0f;
            }
            return std::clamp(d, -kLn16, kLn16);
        }

    private:
        friend class VoiceEnvelopeAnalyzer;
        float envelopeAt(float position) const;
        const float* envelope = nullptr;
        std::size_t lastBin = 0;
        float shiftFactor = 1.0f;
        float clampedFactor = 1.0f;
        float preservationAmount = 1.0f;
        bool geometricShift = false;
        bool active = false;
    };
    BinGainReader binGainReader(float formantFactor, float preservation, bool geometric) const;
    float harmonicLogGain(const FormantRatio& f, float sourceHz) const;
    // harmonicEnvelopeAt(hz[i], harmonicSlope()) for i < count into out, four at a time, with
    // the roll-off's logarithm by a polynomial (within 2e-7 of the C library's). count is
    // rounded up to a multiple of four: both arrays must hold that many values.
    void harmonicEnvelopesFast(const float* hz, float* out, std::size_t count) const;
    // harmonicLogGain of sourceHz[0..count-1] into out, four at a time, given the envelope at
    // the sources as harmonicEnvelopesFast found it (the shifter keeps it while the analysis
    // and the sources stay): the shifter's fast frames. The same rounding up of count.
    void harmonicLogGainsFast(const FormantRatio& f, const float* sourceHz, const float* sourceEnvelope, float* out,
                              std::size_t count) const;
    // Grows whenever the harmonic envelope, its top or its slope may have changed.
    std::uint32_t harmonicGeneration() const { return harmonicChangeCount; }

    // The correction request, or a cepstral-capable size, or a formant request with N >= 128.
    bool isEnvelopeUsable() const;

    std::size_t fftSize() const { return frameLength; }
    bool correctionRequest() const { return correctionRequested != 0; }
    bool octaveRequest() const { return octaveRequested != 0; }
    bool enabledRequest() const { return enableRequested != 0; }
    bool formantRequest() const { return formantRequested != 0; }
    // N >= 512 and rate / N <= 200 Hz.
    bool cepstralCapable() const { return canUseCepstrum != 0; }

    bool harmonicReady() const { return harmonicsReady != 0; }
    bool frameActive() const { return frameIsActive != 0; }
    // 1 voiced, 0 unvoiced.
    float harmonicVoiced() const { return voicing; }
    // Fundamental of the last analysis in Hz; 0 when none.
    float harmonicF0() const { return fundamentalHz; }
    // Upper limit of the valid harmonic envelope in Hz.
    float harmonicTop() const { return envelopeTopHz; }
    // Roll-off above harmonicTop in log magnitude per unit of ln frequency, 0.5..4.
    float harmonicSlope() const { return rollOffSlope; }
    // 0..1; scales the largest formant boost the shifter may apply (low for pure tones).
    float boostAllowance() const { return boostScale; }

private:
    static constexpr float kLnFloor = -27.631021f;  // ln(1e-12)
    static constexpr float kLn8 = 2.0794415f;
    static constexpr float kLn16 = 2.7725887f;
    static constexpr float kLastEnvelopeIndex = 170.0f;

    // Linear interpolation of table[0..last] at x in 0..last.
    template <typename Table>
    static float interpolateTable(const Table& table, float x, int last) {
        if (!(x > 0.0f)) {
            return table[0];
        }
        const float top = static_cast<float>(last);
        if (x >= top) {
            return table[static_cast<std::size_t>(last)];
        }
        const auto i0 = static_cast<std::size_t>(x);
        const std::size_t i1 = std::min(i0 + 1, static_cast<std::size_t>(last));
        const float f = x - static_cast<float>(i0);
        return table[i0] + (table[i1] - table[i0]) * f;
    }

    // The bin envelope is computed: a cepstral-capable size, or a formant request.
    bool binEnvelopeWanted() const;
    void changeRequest(std::uint8_t correction, std::uint8_t octave, std::uint8_t enabled);
    void clearHarmonicSection();
    void analyseHarmonics();
    void noFrame();
    float estimatePitch() const;
    float correlationAt(int lag, int count) const;
    float ringBack(int samplesBack) const;
    void updateCepstral(const std::complex<float>* left, const std::complex<float>* right);
    void updateLpc();

    // Bin section.
    FftTables binTables;
    AlignedVector<float> fftInput;               // N real values in, or out of the inverse
    AlignedVector<std::complex<float>> fftBins;  // bins 0..N/2
    std::vector<float> binEnvelope;
    std::vector<float> lifter;
    std::vector<float> lpcRing;
    std::vector<float> lpcWindow;
    std::vector<float> lpcWork;
    std::size_t lpcRingPos = 0;
    std::size_t lpcRingFill = 0;
    int lpcHopCounter = 0;
    int lpcInterval = 2;
    std::size_t frameLength = 0;
    float sampleRate = 48000.0f;
    std::size_t lifterLength = 0;

    // Harmonic section.
    ButterworthSections decimationFilter{};
    ButterworthState decimationState{};
    std::array<float, kHarmonicFftSize> decimatedRing{};
    FftTables harmonicTables;
    AlignedVector<float> harmonicInput;               // the windowed frame, zero-padded
    AlignedVector<std::complex<float>> harmonicBins;  // its bins 0..512
    std::array<float, kHarmonicFftSize + 1> harmonicWindow{};
    std::array<float, kHarmonicFftSize / 2> binPower{};
    std::array<float, kMaxHarmonics + 1> harmonicLevel{};
    std::array<float, kEnvelopePoints> harmonicEnvelope{};
    std::array<float, kEnvelopePoints> filterCompensation{};
    std::size_t ringPos = 0;
    std::size_t ringFill = 0;
    int decimation = 1;
    int decimationCount = 0;
    int frameInterval = 128;
    int frameCounter = 0;
    float decimatedRate = 16000.0f;
    float analysisTop = 5800.0f;
    float voicing = 1.0f;
    float fundamentalHz = 0.0f;
    float envelopeTopHz = 5800.0f;
    float rollOffSlope = 2.0f;
    float boostScale = 0.0f;
    std::size_t sinceGoodFrame = 0;
    std::size_t holdLength = 128;
    std::uint8_t harmonicsReady = 0;
    std::uint8_t frameIsActive = 0;
    std::uint32_t harmonicChangeCount = 0;

    // Control.
    float pitchHint = 0.0f;
    std::uint8_t correctionRequested = 0;
    std::uint8_t octaveRequested = 0;
    std::uint8_t enableRequested = 0;
    std::uint8_t canUseCepstrum = 0;
    std::uint8_t formantRequested = 0;
};

// The look-ups run for every bin of every shifter frame: inline, so that the shifter's loop
// over the bins holds them.

inline float VoiceEnvelopeAnalyzer::harmonicEnvelopeAt(float hz, float slope) const {
    const float top = std::max(envelopeTopHz, kEnvelopeSpacingHz);
    if (std::isnan(hz)) {
        hz = 0.0f;
    }
    const float x = std::clamp(std::min(hz, top) / kEnvelopeSpacingHz, 0.0f, kLastEnvelopeIndex);
    const float value = interpolateTable(harmonicEnvelope, x, 170);
    // At or below the top the roll-off is slope x ln 1 = slope x 0: no logarithm is needed.
    const float above = std::max(hz / top, 1.0f);
    return value - slope * (above == 1.0f ? 0.0f : std::log(above));
}

inline float VoiceEnvelopeAnalyzer::binEnvelopeAt(float position) const {
    if (binEnvelope.empty() || std::isnan(position)) {
        return kLnFloor;
    }
    const auto last = static_cast<int>(binEnvelope.size() - 1);
    return interpolateTable(binEnvelope, std::min(position, static_cast<float>(last)), last);
}

inline bool VoiceEnvelopeAnalyzer::binEnvelopeWanted() const {
    return canUseCepstrum != 0 || (formantRequested != 0 && frameLength >= 128);
}

inline bool VoiceEnvelopeAnalyzer::isEnvelopeUsable() const {
    return correctionRequested != 0 || binEnvelopeWanted();
}

inline float VoiceEnvelopeAnalyzer::binEnvelopeGain(std::size_t sourceBin, float targetBin, float formantFactor,
                                                    float preservation, bool geometric) const {
    return std::exp(binEnvelopeLogGain(sourceBin, targetBin, formantFactor, preservation, geometric));
}

inline VoiceEnvelopeAnalyzer::BinGainReader VoiceEnvelopeAnalyzer::binGainReader(float formantFactor,
                                                                                 float preservation,
                                                                                 bool geometric) const {
    BinGainReader r;
    r.geometricShift = geometric && std::fabs(formantFactor - 1.0f) > 1e-6f;
    r.active = isEnvelopeUsable() && !binEnvelope.empty() && (preservation > 0.0f || r.geometricShift) &&
               std::isfinite(formantFactor) && formantFactor > 0.0f;
    if (r.active) {
        r.envelope = binEnvelope.data();
        r.lastBin = binEnvelope.size() - 1;
        r.shiftFactor = formantFactor;
        r.clampedFactor = std::clamp(formantFactor, 0.5f, 2.0f);
        r.preservationAmount = std::isnan(preservation) ? 1.0f : std::clamp(preservation, 0.0f, 1.0f);
    }
    return r;
}

inline float VoiceEnvelopeAnalyzer::BinGainReader::envelopeAt(float position) const {
    if (std::isnan(position)) {
        return kLnFloor;
    }
    const auto last = static_cast<int>(lastBin);
    return interpolateTable(envelope, std::min(position, static_cast<float>(last)), last);
}

inline float VoiceEnvelopeAnalyzer::BinGainReader::logGain(std::size_t sourceBin, float targetBin) const {
    if (!active || !std::isfinite(targetBin)) {
        return 0.0f;
    }
    const float source = envelope[std::min(sourceBin, lastBin)];
    const float p = preservationAmount;
    if (geometricShift) {
        if (sourceBin == 0 || !(targetBin > 0.0f)) {
            return 0.0f;
        }
        const float m = static_cast<float>(sourceBin);
        const float rho = std::clamp(targetBin / m, 0.125f, 8.0f);
        float e = 1.0f;
        if (p == 1.0f) {
            e = rho;
        } else if (p > 0.0f) {
            e = std::pow(rho, p);
        }
        const float j = e / clampedFactor;
        if (std::fabs(j - 1.0f) <= 1e-6f) {
            return 0.0f;
        }
        return logOfGain(envelopeAt(m * j) - source);
    }
    const float d = p * (envelopeAt(targetBin / shiftFactor) - source);
    if (!std::isfinite(d)) {
        return 0.0f;
    }
    return std::clamp(d, -kLn16, kLn16);
}

inline float VoiceEnvelopeAnalyzer::binEnvelopeLogGain(std::size_t sourceBin, float targetBin, float formantFactor,
                                                       float preservation, bool geometric) const {
    return binGainReader(formantFactor, preservation, geometric).logGain(sourceBin, targetBin);
}

inline float VoiceEnvelopeAnalyzer::harmonicGain(const FormantRatio& f, float sourceHz) const {
    return std::exp(harmonicLogGain(f, sourceHz));
}

inline float VoiceEnvelopeAnalyzer::harmonicLogGain(const FormantRatio& f, float sourceHz) const {
    if (harmonicsReady == 0 || !f.isActive() || !std::isfinite(sourceHz) || !(sourceHz > 0.0f)) {
        return 0.0f;
    }
    const float moved = sourceHz * f.ratio;
    if (!std::isfinite(moved) || !(moved > 0.0f)) {
        return 0.0f;
    }
    float d = (harmonicEnvelopeAt(moved, rollOffSlope) - harmonicEnvelopeAt(sourceHz, rollOffSlope)) * f.weight;
    if (std::isnan(d)) {
        return 0.0f;
    }
    if (moved > envelopeTopHz && moved > sourceHz) {
        d = std::min(d, 0.0f);  // no boost is taken from above the analysed range
    }
    d = std::min(d, boostScale * kLn8);
    return logOfGain(d);
}

}  // namespace morvaskelde::vudozizudiru
