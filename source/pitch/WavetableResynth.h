#pragma once

// The low-latency resynthesis path. In the live profiles the shifter's frames (128 to 1024
// samples) are too short to resolve the harmonics of a low voice. This path captures single
// pitch periods of the voice, turns the newest period of each channel into a 256-sample
// wavetable whose harmonics are re-weighted for formant preservation and band-limited for the
// shifted pitch, and plays the tables back with a phase accumulator at the shifted pitch,
// exactly N samples behind the input (in step with the vocoder's latency). A shifted table
// keeps the phase of the shifted table before it, so that the path sounds exactly the held
// pitch times the ratio (see buildTables).
//
// Its output replaces the vocoder output by a wet amount that follows how periodic the voice
// is (6 ms ramps). New tables are built at most every 4 ms, at a hop boundary, and crossfaded
// in over 4 ms; the first table plays at once. With a shift of exactly zero but a formant
// change, it builds identity tables that carry only the part of the formant correction that
// the vocoder leaves out; those are added to the vocoder output.
//
// A low-pass (sixth-order Butterworth, coefficients glided between designs) sits in front of
// the capture when the table rate 256 f0 would alias at the output rate.

#include "pitch/Fft.h"
#include "pitch/NumericHelpers.h"

#include <algorithm>
#include <array>
#include <emmintrin.h>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvaskelde::vudozizudiru {

class VoiceEnvelopeAnalyzer;
struct FormantRatio;

class WavetableResynth {
public:
    static constexpr std::size_t kTableSize = 256;

    // Sizes the capture rings (two 50 Hz periods) and the phase history (N + 1 pairs), builds
    // the 256-point tables and resets. Allocation failure propagates.
    void prepare(double sampleRate, std::size_t fftSize);
    // The owning shifter marks the path as in use (low latency) or not.
    void setPrepared(bool prepared) { pathPrepared = prepared ? 1 : 0; }
    bool isPrepared() const { return pathPrepared != 0; }

    // Whether the path follows a voice that glides away from the analysed pitch (off until
    // set). Off, it holds the analysed pitch and its shifted tables play exactly that pitch
    // times the ratio. On, it also measures the voice's pitch on the newest two captured periods
    // of every table (see measureVoice); once two such readings agree (the glide settles) and
    // stand more than kFollowFromCents from the analysed pitch, the path holds that pitch
    // instead (wholly from kFollowWhollyCents): it captures the voice's own period and plays it
    // times the ratio, as the vocoder shifts the voice. At the end of a fast glide the analysed
    // pitch lags the voice by up to two semitones, and the table and the vocoder then sounded
    // the one voice at two pitches.
    void setFollowVoice(bool follow) { followVoice = follow ? 1 : 0; }
    // The pitch the path holds over the analysed pitch: 1 unless it follows the voice.
    float followFactor() const { return voiceFollowFactor; }

    // Once per input sample, before the shifter's hop check: capture, pitch tracking and the
    // phase accumulators. valid: the harmonic analysis is running.
    void process(float left, float right, float pitchHz, bool valid);

    // Once per shifter frame, before its analysis: the wet target and, at most every 4 ms,
    // a new table pair for this ratio and formant setting.
    void frame(bool valid, float ratio, float formantFactor, float preservation, bool geometric,
               const VoiceEnvelopeAnalyzer& analyzer);

    // Once per output sample: replaces the vocoder output (left, right) by the wavetable mix.
    void mix(float& left, float& right);

    // 1 when the low-pass is out, else 1 - m + m H(e^jw) for the current mix m.
    std::complex<float> lowpassResponse(float hz) const;
    // How much of a component at hz the identity tables carry: 0 unless a table plays; else
    // the crossfaded identity share times the wet amount, faded out where the low-pass takes
    // more than three quarters of the component.
    float tableWeight(float hz) const;

    void reset();

private:
    void designLowpass(float pitchHz);
    // What one harmonic of a new table is multiplied by: nothing (zero), a real gain, or for
    // an identity table the complex correction.
    struct HarmonicFactor {
        bool zero = false;
        bool identity = false;
        float real = 1.0f;
        std::complex<float> complex{};
    };
    // The formant gain g of harmonic k of the held pitch, gains[k] for k in 1..127: the exact
    // scalar form under the reference arithmetic, else four at a time.
    void harmonicGains(const FormantRatio& formant, const VoiceEnvelopeAnalyzer& analyzer,
                       std::array<float, kTableSize / 2>& gains) const;
    HarmonicFactor harmonicFactor(std::size_t k, float ratio, bool identity, float g) const;
    void buildTables(float ratio, float formantFactor, float preservation, bool geometric,
                     const VoiceEnvelopeAnalyzer& analyzer, float period);
    // Reads of a capture ring, one per table sample: the two neighbouring samples and the
    // fraction between them.
    struct CaptureTaps {
        alignas(16) std::array<std::int32_t, kTableSize> i0;
        alignas(16) std::array<std::int32_t, kTableSize> i1;
        alignas(16) std::array<float, kTableSize> fraction;
    };
    // Taps j..j + 3 of `taps`, each `samplesBack` samples behind the ring's newest sample.
    // samplesBack is at least 0 and less than length; capturePos < length, so the index
    // wraps once at most.
    void captureTaps(std::int32_t length, __m128 samplesBack, CaptureTaps& taps, std::size_t j) const {
        const __m128i whole = _mm_cvttps_epi32(samplesBack);
        _mm_store_ps(taps.fraction.data() + j, _mm_sub_ps(samplesBack, _mm_cvtepi32_ps(whole)));
        // The newest sample sits just before the write position.
        __m128i i0 = _mm_sub_epi32(_mm_set1_epi32(static_cast<std::int32_t>(capturePos) + length - 1), whole);
        const __m128i lengths = _mm_set1_epi32(length);
        i0 = _mm_sub_epi32(i0, _mm_and_si128(_mm_cmpgt_epi32(i0, _mm_set1_epi32(length - 1)), lengths));
        const __m128i i1 = _mm_add_epi32(_mm_sub_epi32(i0, _mm_set1_epi32(1)),
                                         _mm_and_si128(_mm_cmpeq_epi32(i0, _mm_setzero_si128()), lengths));
        _mm_store_si128(reinterpret_cast<__m128i*>(taps.i0.data() + j), i0);
        _mm_store_si128(reinterpret_cast<__m128i*>(taps.i1.data() + j), i1);
    }
    static float readTap(const float* ring, const CaptureTaps& taps, std::size_t j) {
        const float s0 = ring[taps.i0[j]];
        const float s1 = ring[taps.i1[j]];
        return s0 + (s1 - s0) * taps.fraction[j];
    }
    // A read of a table at a phase (periods): the two neighbouring samples and the fraction.
    struct TableTap {
        std::size_t i0 = 0;
        std::size_t i1 = 0;
        float fraction = 0.0f;
    };
    // Inline: playback takes two per output sample.
    static TableTap tableTap(double phase) {
        // The position is in [0, 256]: its whole part converted as a signed integer is the same.
        const double position = frac(phase) * static_cast<double>(kTableSize);
        const int i0 = std::min(static_cast<int>(position), static_cast<int>(kTableSize) - 1);
        TableTap tap;
        tap.i0 = static_cast<std::size_t>(i0);
        tap.i1 = (tap.i0 + 1) & (kTableSize - 1);
        tap.fraction = static_cast<float>(position - static_cast<double>(i0));
        return tap;
    }
    static float readTap(const std::array<float, kTableSize>& table, const TableTap& tap) {
        const float s0 = table[tap.i0];
        const float s1 = table[tap.i1];
        return s0 + (s1 - s0) * tap.fraction;
    }
    // How far (in table samples) a captured period has moved against the previous one.
    double periodMovement() const;
    // The distance in cents between the voice's pitch and the held pitch that such a movement
    // since the previous capture shows.
    double movementCents(double movement, float period) const;
    // How well the new capture matches the previous one moved by `movement` (-1..1).
    double movedSimilarity(double movement) const;
    // The wet amount for a correlation of two captured periods.
    static float wetForCorrelation(double correlation);

    // Harmonics that measure the movement; the largest movement the lowest four harmonics are
    // believed for (the first estimate, which cannot wrap), and the largest turned per table
    // (the end of a fast glide moves a period by up to some 25 table samples per table).
    static constexpr std::size_t kMovementHarmonics = 32;
    static constexpr double kLargestMovement = 12.0;
    static constexpr double kLargestTurn = 32.0;
    // A voice this far from the held pitch between two captures is gliding away from it.
    static constexpr double kMovingCents = 35.0;
    // A steady voice's vibrato keeps the analysed pitch within less than this of the measured
    // one; the path follows the voice from here, wholly from the second, and never beyond two
    // semitones (it lets go of a jumping pitch there anyway).
    static constexpr float kFollowFromCents = 20.0f;
    static constexpr float kFollowWhollyCents = 50.0f;
    static constexpr float kFollowLimitCents = 200.0f;
    // A measurement of the voice's pitch is believed when the far period moved back matches the
    // near one at least this well.
    static constexpr double kMeasureSimilarity = 0.7;
    static constexpr float kSettledCents = 30.0f;
    // The follow factor for the voice's measured pitch voiceHz against the analysed pitch.
    float followFor(float analysedPitch) const;
    // voiceHz from the newest two captured periods (nearPeriod, farPeriod), or 0.
    void measureVoice();
    // How far `now` is `before` moved later (table samples), from the slope of their
    // harmonics' phase differences; the first estimate from the lowest four is believed up to
    // `largest`.
    static double spectrumShift(const std::complex<float>* now, const std::complex<float>* before, double largest);
    // The normalised correlation of `now` with `before` moved by `shift` (-1..1).
    static double shiftedSimilarity(const std::complex<float>* now, const std::complex<float>* before, double shift);

    std::array<std::vector<float>, 2> captureRing;
    std::size_t capturePos = 0;
    std::vector<std::pair<double, double>> phaseHistory;
    std::size_t historyPos = 0;
    std::size_t historyFill = 0;
    double delayedReadPhase = 0.0;
    double delayedWritePhase = 0.0;
    // tables[table][channel][sample]
    std::array<std::array<std::array<float, kTableSize>, 2>, 2> tables{};
    std::array<std::uint8_t, 2> tableIsIdentity{};
    FftTables tableTables;
    AlignedVector<float> tableInput;              // one period, then one table
    AlignedVector<std::complex<float>> tableFft;  // its bins 0..128
    std::array<float, kTableSize + 1> periodWindow{};
    std::size_t captureFill = 0;
    std::size_t stableSamples = 0;
    float lastPitch = 0.0f;
    double readPhase = 0.0;
    double writePhase = 0.0;
    float sampleRate = 48000.0f;
    float fftSizeN = 256.0f;
    float currentPitch = 0.0f;
    float currentRatio = 1.0f;
    float heldPitch = 0.0f;
    // The phase steps per sample, and the held pitch and ratio they were found for.
    double readPhaseStep = 0.0;
    double writePhaseStep = 0.0;
    float stepPitch = -1.0f;
    float stepRatio = -1.0f;
    // The voice's pitch that the last table's captures showed (0: none measured, or not
    // followed), the factor the analysed pitch takes from it, and the analysed and measured
    // pitches that factor was found for.
    float voiceHz = 0.0f;
    float measuredHz = 0.0f;
    float voiceFollowFactor = 1.0f;
    float followPitch = -1.0f;
    float followVoiceHz = -1.0f;
    std::uint8_t followVoice = 0;
    AlignedVector<float> nearPeriod;
    AlignedVector<float> farPeriod;
    AlignedVector<std::complex<float>> measureFft;
    std::array<std::complex<float>, kMovementHarmonics + 1> nearSpectrum{};
    float wetAmount = 0.0f;
    float targetWet = 0.0f;
    float rampStep = 1.0f / 288.0f;
    float crossfadeAmount = 1.0f;
    float crossfadeStep = 1.0f;
    ButterworthSections lowpassTarget{};
    // The capture low-pass's coefficients as they glide, each held in all four lanes (the
    // filter takes them as they are, and the glide adds its steps four lanes at a time, each
    // lane exactly the scalar sum), and the steps per sample.
    struct SectionCoefficients {
        __m128 b0;
        __m128 a1;
        __m128 a2;
    };
    SectionCoefficients lowpassLanes[3]{};
    SectionCoefficients lowpassIncrement[3]{};
    // The current coefficients (lane 0), for the response and a new glide.
    ButterworthSections lowpass() const {
        ButterworthSections sections{};
        for (std::size_t i = 0; i < sections.size(); ++i) {
            sections[i] = {_mm_cvtss_f32(lowpassLanes[i].b0), _mm_cvtss_f32(lowpassLanes[i].a1),
                           _mm_cvtss_f32(lowpassLanes[i].a2)};
        }
        return sections;
    }
    void setLowpass(const ButterworthSections& sections) {
        for (std::size_t i = 0; i < sections.size(); ++i) {
            lowpassLanes[i] = {_mm_set1_ps(sections[i].b0), _mm_set1_ps(sections[i].a1), _mm_set1_ps(sections[i].a2)};
        }
    }
    // The capture low-pass's states per section: s1 and s2, each with the left channel in lane
    // 0 and the right in lane 1 (lanes 2 and 3 stay zero).
    struct SectionLanes {
        __m128 s1;
        __m128 s2;
    };
    SectionLanes lowpassState[3]{};
    void clearLowpassState() {
        for (SectionLanes& section : lowpassState) {
            section = {_mm_setzero_ps(), _mm_setzero_ps()};
        }
    }
    float filterMix = 0.0f;
    float filterMixTarget = 0.0f;
    int designCountdown = 0;
    int designInterval = 192;
    int tableAge = 0;
    int current = 0;
    int rampRemaining = 0;
    std::uint8_t coefficientsSet = 0;
    std::uint8_t pathPrepared = 0;
    std::uint8_t pitchSeen = 0;
    std::uint8_t running = 0;
    std::uint8_t active = 0;
    // The previous shifted capture's spectrum (channel 0, harmonics 0..kMovementHarmonics),
    // whether it continues into the next one, and the turn applied to the captures since the
    // first of the run (table samples).
    std::array<std::complex<float>, kMovementHarmonics + 1> previousCapture{};
    std::uint8_t previousCaptureValid = 0;
    double captureTurn = 0.0;
};

}  // namespace morvaskelde::vudozizudiru
