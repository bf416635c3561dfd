#pragma once

// The delay line of the two reverbs: the engine's DelayLine (fill-aware, with linear and cubic
// Catmull-Rom reads and their blend; samples never written since the last clear read as
// silence, and reads ahead of the newest sample continue its last slope) with fixed taps added: a read at a delay that holds for many samples (a reflection, a pre-delay, an
// echo) is located once, so that each sample's read is four loads and the interpolation. Only
// prepare allocates.

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/DelayLine.h"
#include "engine/ReverbLanes.h"
#include "pitch/WideVectors.h"

namespace morvaskelde::vudozizudiru {

class ReverbLine : public DelayLine {
public:
    // A read at a fixed delay, made by tap(): where it falls in the line and how the four
    // samples around it are weighted.
    struct Tap {
        double samples = -1.0;  // the delay in samples as delaySamples gives it (negative: silent)
        std::int32_t back = 0;  // age of the sample before the read position
        float t = 0.0f;         // fraction from that sample towards the next newer one
    };

    // The fixed tap of a delay in samples (from delaySamples). Where the rate is a whole number
    // of samples per ms the position and fraction are exactly those a read computes, so a tap
    // reads bit for bit as readAt does.
    static Tap tap(double samples) noexcept {
        Tap k;
        k.samples = samples;
        if (!(samples >= 0.0)) {
            return k;
        }
        const double whole = std::ceil(samples);
        k.back = static_cast<std::int32_t>(whole);
        k.t = static_cast<float>(whole - samples);
        return k;
    }

    // The read of a fixed tap, with the read mode as in readAt. Reads that reach before the
    // written history or ahead of the newest sample take the general read.
    [[gnu::always_inline]] float readTap(const Tap& tap, float mode) const noexcept {
        if (tap.back < 2 || tap.back + 1 >= fill) [[unlikely]] {
            return readAt(tap.samples, mode);
        }
        const std::int32_t n = length;
        std::int32_t i = writePos - 1 - tap.back;
        if (i < 0) {
            i += n;
        }
        const float* x = buffer.data();
        Taps k;
        k.t = tap.t;
        if (i >= 1 && i + 2 < n) [[likely]] {
            k.p0 = x[i - 1];
            k.p1 = x[i];
            k.p2 = x[i + 1];
            k.p3 = x[i + 2];
        } else {
            const std::int32_t i0 = i == 0 ? n - 1 : i - 1;
            const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
            const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
            k.p0 = x[i0];
            k.p1 = x[i];
            k.p2 = x[i1];
            k.p3 = x[i2];
        }
        return blend(k, mode);
    }

    // True where a fixed tap's fraction is the same at every write position (the rate is a
    // whole number of samples per ms, so a delay's position in samples is exact): then its
    // reads are readAt's bit for bit at any delay.
    bool exactTaps() const noexcept { return wholeSamplesPerMs; }

    // Four reads at once: out[k] = lines[k].read(delayMs[k], mode), bit for bit. Lines that
    // were prepared, pushed and cleared together (the lines of one feedback network) share
    // their position and fill; those are read four at a time.
    static void readFour(const ReverbLine* lines, const float* delayMs, float mode, float* out) noexcept;
    // The same for eight lines: all eight at once where the machine has AVX2 (each lane the
    // four-line read's operations in their order), otherwise as two reads of four.
    static void readEight(const ReverbLine* lines, const float* delayMs, float mode, float* out) noexcept {
        if (!wideVectors() || !readEightWide<true>(lines, delayMs, mode, out)) {
            readFour(lines, delayMs, mode, out);
            readFour(lines + 4, delayMs + 4, mode, out + 4);
        }
    }
    // readEight of eight lines that their owner keeps in step: prepared together, cleared
    // together and pushed only through pushEight (the lines of one feedback network). The
    // eight-lane form leaves out the test that they share their length, position and fill.
    static void readEightInStep(const ReverbLine* lines, const float* delayMs, float mode, float* out) noexcept {
        if (!wideVectors() || !readEightWide<false>(lines, delayMs, mode, out)) {
            readFour(lines, delayMs, mode, out);
            readFour(lines + 4, delayMs + 4, mode, out + 4);
        }
    }
    // push of eight finite samples, values[k] onto lines[k], for eight lines in step (as
    // readEightInStep): the position and fill are stepped once for all of them. Does nothing
    // before prepare.
    static void pushEight(ReverbLine* lines, const float* values) noexcept {
        const std::int32_t n = lines[0].length;
        if (n == 0) {
            return;
        }
        const std::int32_t w = lines[0].writePos;
        const std::int32_t filled = lines[0].fill < n ? lines[0].fill + 1 : lines[0].fill;
        const std::int32_t next = w + 1 == n ? 0 : w + 1;
        for (std::int32_t k = 0; k < 8; ++k) {
            lines[k].buffer[static_cast<std::size_t>(w)] = values[k];
        }
        for (std::int32_t k = 0; k < 8; ++k) {
            lines[k].writePos = next;
            lines[k].fill = filled;
        }
    }

    // Reads of a fixed tap ahead of time: the tap's reads at this sample and the next three
    // come from samples the line already holds when the tap reaches back at least 5 samples
    // (and its oldest sample was written since the last clear). readTapAhead gives them from
    // the samples held now: out[j] is what readTap(tap, mode) gives j pushes later, bit for bit.
    static constexpr std::int32_t kAhead = 4;
    bool canReadAhead(const Tap& tap) const noexcept { return tap.back >= kAhead + 1 && tap.back + 1 < fill; }
    // The tap reads silence at this sample and the next three: all its samples are older than
    // the history, which grows by at most one sample per push (just after a clear).
    bool silentAhead(const Tap& tap) const noexcept { return tap.back - 2 >= fill + kAhead - 1; }
    // Every tap reaching back from `nearest` to `farthest` samples can read ahead (the
    // condition holds for an interval of ages).
    bool canReadAheadBetween(std::int32_t nearest, std::int32_t farthest) const noexcept {
        return nearest >= kAhead + 1 && farthest + 1 < fill;
    }
    void readTapAhead(const Tap& tap, float mode, float* out) const noexcept;

private:
    // readEight's eight-lane form; false (nothing written) where it does not apply: lines not
    // in step (tested where checkInStep), a delay not finite, a read near the buffer's wrap, or
    // one that straddles an end of the history (reads wholly before it give +0, as readFour's).
    template <bool checkInStep>
    __attribute__((target("avx2"))) static bool readEightWide(const ReverbLine* lines, const float* delayMs, float mode,
                                                              float* out) noexcept;

public:
    // The read mode as readTapAhead sorts it: linear above 0.9999, a blend of the cubic and
    // the linear read from 0.0001 up, cubic below and where it is not finite. Sorted once,
    // it serves many taps' reads (readTapAheadAs).
    enum class AheadMode { cubic, linear, blend };
    static AheadMode aheadModeOf(float mode) noexcept {
        if (mode > 0.9999f) {
            return AheadMode::linear;
        }
        return std::isfinite(mode) && mode >= 0.0001f ? AheadMode::blend : AheadMode::cubic;
    }
    // readTapAhead's four reads in one register, for a mode that aheadModeOf sorts as kind.
    template <AheadMode kind>
    [[gnu::always_inline]] __m128 readTapAheadAs(const Tap& tap, float mode) const noexcept;
    // The seven samples around readTapAhead's four read positions, oldest first: in the line
    // itself, or (where they wrap around its end) copied into `wrapped`.
    [[gnu::always_inline]] const float* windowAhead(const Tap& tap, float* wrapped) const noexcept;
    // Where every tap reaching back from kAhead + 1 up to `farthest` samples has its seven
    // samples (windowAhead) in the line without the wrap around its end: the pointer from which
    // such a tap's window starts `back` samples earlier (windowAhead gives base - back); null
    // where some of them wrap.
    const float* windowsAheadBase(std::int32_t farthest) const noexcept {
        return writePos - 2 - farthest >= 0 ? buffer.data() + (writePos - 2) : nullptr;
    }
};

inline void ReverbLine::readFour(const ReverbLine* lines, const float* delayMs, float mode, float* out) noexcept {
    const ReverbLine& first = lines[0];
    const std::int32_t n = first.length;
    bool together = n > 0;
    for (std::int32_t k = 1; k < 4; ++k) {
        together = together && lines[k].length == n && lines[k].writePos == first.writePos &&
                   lines[k].fill == first.fill && lines[k].sampleRate == first.sampleRate;
    }
    const __m128 delays = _mm_loadu_ps(delayMs);
    const __m128 finite =
        _mm_cmplt_ps(_mm_and_ps(delays, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_set1_ps(__builtin_inff()));
    if (!together || _mm_movemask_ps(finite) != 0xf) [[unlikely]] {
        for (std::int32_t k = 0; k < 4; ++k) {
            out[k] = lines[k].read(delayMs[k], mode);
        }
        return;
    }
    // Positions in double precision, as delaySamples and locate compute them.
    __m128d d01 = _mm_cvtps_pd(delays);
    __m128d d23 = _mm_cvtps_pd(_mm_movehl_ps(delays, delays));
    if (first.wholeSamplesPerMs) {
        const __m128d perMs = _mm_set1_pd(first.samplesPerMs);
        d01 = _mm_mul_pd(d01, perMs);
        d23 = _mm_mul_pd(d23, perMs);
    } else {
        const __m128d rate = _mm_set1_pd(first.sampleRate);
        const __m128d thousand = _mm_set1_pd(1000.0);
        d01 = _mm_div_pd(_mm_mul_pd(d01, rate), thousand);
        d23 = _mm_div_pd(_mm_mul_pd(d23, rate), thousand);
    }
    const __m128d zero = _mm_setzero_pd();
    const __m128d longest = _mm_set1_pd(static_cast<double>(n - 4));
    d01 = _mm_min_pd(_mm_max_pd(d01, zero), longest);
    d23 = _mm_min_pd(_mm_max_pd(d23, zero), longest);
    const __m128d newest = _mm_set1_pd(static_cast<double>(first.writePos - 1));
    const __m128d size = _mm_set1_pd(static_cast<double>(n));
    __m128d p01 = _mm_sub_pd(newest, d01);
    __m128d p23 = _mm_sub_pd(newest, d23);
    p01 = _mm_add_pd(p01, _mm_and_pd(_mm_cmplt_pd(p01, zero), size));
    p23 = _mm_add_pd(p23, _mm_and_pd(_mm_cmplt_pd(p23, zero), size));
    const __m128i i01 = _mm_cvttpd_epi32(p01);
    const __m128i i23 = _mm_cvttpd_epi32(p23);
    const __m128 t01 = _mm_cvtpd_ps(_mm_sub_pd(p01, _mm_cvtepi32_pd(i01)));
    const __m128 t23 = _mm_cvtpd_ps(_mm_sub_pd(p23, _mm_cvtepi32_pd(i23)));
    const __m128 t = _mm_movelh_ps(t01, t23);
    // Slots and ages of the four reads (a position rounded up to n after the wrap is slot 0).
    const __m128i size4 = _mm_set1_epi32(n);
    __m128i slot = _mm_unpacklo_epi64(i01, i23);
    slot = _mm_sub_epi32(slot, _mm_andnot_si128(_mm_cmplt_epi32(slot, size4), size4));
    __m128i back = _mm_sub_epi32(_mm_set1_epi32(first.writePos - 1), slot);
    back = _mm_add_epi32(back, _mm_and_si128(_mm_cmplt_epi32(back, _mm_setzero_si128()), size4));
    // Every read inside the history, with its four samples side by side in the buffer.
    const __m128i inside =
        _mm_and_si128(_mm_cmpgt_epi32(back, _mm_set1_epi32(1)),
                      _mm_cmplt_epi32(_mm_add_epi32(back, _mm_set1_epi32(1)), _mm_set1_epi32(first.fill)));
    const __m128i sideBySide = _mm_and_si128(_mm_cmpgt_epi32(slot, _mm_setzero_si128()),
                                             _mm_cmplt_epi32(_mm_add_epi32(slot, _mm_set1_epi32(2)), size4));
    alignas(16) std::int32_t index[4];
    alignas(16) std::int32_t age[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), slot);
    _mm_store_si128(reinterpret_cast<__m128i*>(age), back);

    __m128 rows[4];
    bool edge = false;
    if (_mm_movemask_epi8(_mm_and_si128(inside, sideBySide)) == 0xffff) [[likely]] {
        for (std::int32_t k = 0; k < 4; ++k) {
            rows[k] = _mm_loadu_ps(lines[k].buffer.data() + index[k] - 1);
        }
    } else {
        for (std::int32_t k = 0; k < 4; ++k) {
            const std::int32_t i = index[k];
            const std::int32_t ageOfSlot = age[k];
            if (!(ageOfSlot >= 2 && ageOfSlot + 1 < first.fill)) {
                // All four samples older than the history (just after a clear) read as silence,
                // and so does the read; anything else takes the single read.
                edge = edge || ageOfSlot - 2 < first.fill;
                rows[k] = _mm_setzero_ps();
                continue;
            }
            const float* x = lines[k].buffer.data();
            if (i >= 1 && i + 2 < n) {
                rows[k] = _mm_loadu_ps(x + i - 1);
            } else {
                const std::int32_t i0 = i == 0 ? n - 1 : i - 1;
                const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
                const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
                rows[k] = _mm_setr_ps(x[i0], x[i], x[i1], x[i2]);
            }
        }
    }
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    const __m128 p0 = rows[0];
    const __m128 p1 = rows[1];
    const __m128 p2 = rows[2];
    const __m128 p3 = rows[3];
    const __m128 linearRead = _mm_add_ps(p1, _mm_mul_ps(_mm_sub_ps(p2, p1), t));
    __m128 result;
    if (mode > 0.9999f) {
        result = linearRead;
    } else {
        const __m128 cubic = catmullRomLanes(p0, p1, p2, p3, t);
        if (std::isfinite(mode) && mode >= 0.0001f) {
            result = _mm_add_ps(cubic, _mm_mul_ps(_mm_sub_ps(linearRead, cubic), _mm_set1_ps(mode)));
        } else {
            result = cubic;
        }
    }
    _mm_storeu_ps(out, result);
    if (edge) [[unlikely]] {
        for (std::int32_t k = 0; k < 4; ++k) {
            out[k] = lines[k].read(delayMs[k], mode);
        }
    }
}

[[gnu::always_inline]] inline const float* ReverbLine::windowAhead(const Tap& tap, float* wrapped) const noexcept {
    const std::int32_t n = length;
    std::int32_t i = writePos - 1 - tap.back;
    if (i < 0) {
        i += n;
    }
    const float* x = buffer.data();
    if (!(i >= 1 && i + kAhead + 1 < n)) [[unlikely]] {
        for (std::int32_t k = 0; k < kAhead + 3; ++k) {
            std::int32_t index = i - 1 + k;
            if (index < 0) {
                index += n;
            } else if (index >= n) {
                index -= n;
            }
            wrapped[k] = x[index];
        }
        return wrapped;
    }
    return x + i - 1;
}

template <bool checkInStep>
__attribute__((target("avx2"))) inline bool ReverbLine::readEightWide(const ReverbLine* lines, const float* delayMs,
                                                                      float mode, float* out) noexcept {
    const ReverbLine& first = lines[0];
    const std::int32_t n = first.length;
    bool together = n > 0;
    if constexpr (checkInStep) {
        for (std::int32_t k = 1; k < 8; ++k) {
            together = together && lines[k].length == n && lines[k].writePos == first.writePos &&
                       lines[k].fill == first.fill && lines[k].sampleRate == first.sampleRate;
        }
    }
    const __m256 delays = _mm256_loadu_ps(delayMs);
    const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(delays, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))),
                                        _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ);
    if (!together || _mm256_movemask_ps(finite) != 0xff) [[unlikely]] {
        return false;
    }
    // Positions in double precision, as readFour computes them.
    __m256d d03 = _mm256_cvtps_pd(_mm256_castps256_ps128(delays));
    __m256d d47 = _mm256_cvtps_pd(_mm256_extractf128_ps(delays, 1));
    if (first.wholeSamplesPerMs) {
        const __m256d perMs = _mm256_set1_pd(first.samplesPerMs);
        d03 = _mm256_mul_pd(d03, perMs);
        d47 = _mm256_mul_pd(d47, perMs);
    } else {
        const __m256d rate = _mm256_set1_pd(first.sampleRate);
        const __m256d thousand = _mm256_set1_pd(1000.0);
        d03 = _mm256_div_pd(_mm256_mul_pd(d03, rate), thousand);
        d47 = _mm256_div_pd(_mm256_mul_pd(d47, rate), thousand);
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m256d longest = _mm256_set1_pd(static_cast<double>(n - 4));
    d03 = _mm256_min_pd(_mm256_max_pd(d03, zero), longest);
    d47 = _mm256_min_pd(_mm256_max_pd(d47, zero), longest);
    const __m256d newest = _mm256_set1_pd(static_cast<double>(first.writePos - 1));
    const __m256d size = _mm256_set1_pd(static_cast<double>(n));
    __m256d p03 = _mm256_sub_pd(newest, d03);
    __m256d p47 = _mm256_sub_pd(newest, d47);
    p03 = _mm256_add_pd(p03, _mm256_and_pd(_mm256_cmp_pd(p03, zero, _CMP_LT_OQ), size));
    p47 = _mm256_add_pd(p47, _mm256_and_pd(_mm256_cmp_pd(p47, zero, _CMP_LT_OQ), size));
    const __m128i i03 = _mm256_cvttpd_epi32(p03);
    const __m128i i47 = _mm256_cvttpd_epi32(p47);
    const __m128 t03 = _mm256_cvtpd_ps(_mm256_sub_pd(p03, _mm256_cvtepi32_pd(i03)));
    const __m128 t47 = _mm256_cvtpd_ps(_mm256_sub_pd(p47, _mm256_cvtepi32_pd(i47)));
    // Slots and ages of the eight reads (a position rounded up to n after the wrap is slot 0).
    const __m256i size8 = _mm256_set1_epi32(n);
    __m256i slot = _mm256_inserti128_si256(_mm256_castsi128_si256(i03), i47, 1);
    slot = _mm256_sub_epi32(slot, _mm256_andnot_si256(_mm256_cmpgt_epi32(size8, slot), size8));
    __m256i back = _mm256_sub_epi32(_mm256_set1_epi32(first.writePos - 1), slot);
    back = _mm256_add_epi32(back, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), back), size8));
    // Every read inside the history or wholly before it (just after a clear: it reads as
    // silence, +0, as readFour's does), with its four samples side by side in the buffer;
    // anything else takes the four-line reads.
    const __m256i inside = _mm256_and_si256(
        _mm256_cmpgt_epi32(back, _mm256_set1_epi32(1)),
        _mm256_cmpgt_epi32(_mm256_set1_epi32(first.fill), _mm256_add_epi32(back, _mm256_set1_epi32(1))));
    const __m256i silent = _mm256_cmpgt_epi32(back, _mm256_set1_epi32(first.fill + 1));
    const __m256i sideBySide =
        _mm256_and_si256(_mm256_cmpgt_epi32(slot, _mm256_setzero_si256()),
                         _mm256_cmpgt_epi32(size8, _mm256_add_epi32(slot, _mm256_set1_epi32(2))));
    if (_mm256_movemask_epi8(_mm256_and_si256(_mm256_or_si256(inside, silent), sideBySide)) != -1) [[unlikely]] {
        return false;
    }
    alignas(32) std::int32_t index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), slot);
    // Row k holds line k's four samples in its low half and line k + 4's in its high half;
    // the transposition within each half gives the four samples of every read as p0..p3.
    __m256 rows[4];
    for (std::int32_t k = 0; k < 4; ++k) {
        rows[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lines[k].buffer.data() + index[k] - 1)),
                                       _mm_loadu_ps(lines[k + 4].buffer.data() + index[k + 4] - 1), 1);
    }
    const __m256 low01 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 low23 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 high01 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 high23 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 p0 = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p1 = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 p2 = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p3 = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 t = _mm256_insertf128_ps(_mm256_castps128_ps256(t03), t47, 1);
    const __m256 linearRead = _mm256_add_ps(p1, _mm256_mul_ps(_mm256_sub_ps(p2, p1), t));
    __m256 result;
    if (mode > 0.9999f) {
        result = linearRead;
    } else {
        const __m256 cubic = lanes::catmullRomWide(p0, p1, p2, p3, t);
        if (std::isfinite(mode) && mode >= 0.0001f) {
            result = _mm256_add_ps(cubic, _mm256_mul_ps(_mm256_sub_ps(linearRead, cubic), _mm256_set1_ps(mode)));
        } else {
            result = cubic;
        }
    }
    _mm256_storeu_ps(out, _mm256_andnot_ps(_mm256_castsi256_ps(silent), result));
    return true;
}

template <ReverbLine::AheadMode kind>
[[gnu::always_inline]] inline __m128 ReverbLine::readTapAheadAs(const Tap& tap, float mode) const noexcept {
    alignas(16) float wrapped[kAhead + 4];
    const float* w = windowAhead(tap, wrapped);
    const __m128 p0 = _mm_loadu_ps(w);
    const __m128 p1 = _mm_loadu_ps(w + 1);
    const __m128 p2 = _mm_loadu_ps(w + 2);
    const __m128 p3 = _mm_loadu_ps(w + 3);
    const __m128 t = _mm_set1_ps(tap.t);
    const __m128 linearRead = _mm_add_ps(p1, _mm_mul_ps(_mm_sub_ps(p2, p1), t));
    if constexpr (kind == AheadMode::linear) {
        return linearRead;
    }
    const __m128 cubic = catmullRomLanes(p0, p1, p2, p3, t);
    if constexpr (kind == AheadMode::blend) {
        return _mm_add_ps(cubic, _mm_mul_ps(_mm_sub_ps(linearRead, cubic), _mm_set1_ps(mode)));
    }
    return cubic;
}

[[gnu::always_inline]] inline void ReverbLine::readTapAhead(const Tap& tap, float mode, float* out) const noexcept {
    switch (aheadModeOf(mode)) {
        case AheadMode::linear:
            _mm_storeu_ps(out, readTapAheadAs<AheadMode::linear>(tap, mode));
            return;
        case AheadMode::blend:
            _mm_storeu_ps(out, readTapAheadAs<AheadMode::blend>(tap, mode));
            return;
        case AheadMode::cubic:
            _mm_storeu_ps(out, readTapAheadAs<AheadMode::cubic>(tap, mode));
            return;
    }
}

}  // namespace morvaskelde::vudozizudiru
