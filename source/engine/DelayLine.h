#pragma once

// A delay line that knows how much of it has been written. Reads go back a fractional number
// of milliseconds with linear or cubic (Catmull-Rom) interpolation or a blend of the two.
// Samples that were never written since the last clear read as silence, so a cleared line
// needs no zeroing of its buffer. Only prepare allocates.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace morvaskelde::vudozizudiru {

class DelayLine {
public:
    // Sizes the line for delays up to maxMs: max(16, ceil(maxMs * sampleRate / 1000) + 8)
    // samples, all zero and counted as written. A non-finite or negative maxMs counts as 0.
    void prepare(double sampleRate, double maxMs);

    // Empties the line: reads give silence until new samples arrive. The buffer is kept.
    void clear() noexcept {
        writePos = 0;
        fill = 0;
    }

    // Appends one sample (a non-finite one as 0). Does nothing before prepare.
    void push(float x) noexcept {
        if (length == 0) {
            return;
        }
        buffer[static_cast<std::size_t>(writePos)] = std::isfinite(x) ? x : 0.0f;
        if (fill < length) {
            ++fill;
        }
        if (++writePos == length) {
            writePos = 0;
        }
    }

    // push of a finite sample on a prepared line (size() > 0), for owners that checked both.
    [[gnu::always_inline]] void pushFinite(float x) noexcept {
        buffer[static_cast<std::size_t>(writePos)] = x;
        if (fill < length) {
            ++fill;
        }
        if (++writePos == length) {
            writePos = 0;
        }
    }

    // The sample delayMs back from the newest one (delay 0 is the newest sample). mode 0 reads
    // cubic, 1 linear, values between blend the two. The delay is clamped to the line's length
    // less 4 samples; a non-finite delay and an unprepared line give 0.
    [[gnu::always_inline]] float read(float delayMs, float mode) const noexcept {
        return readAt(delaySamples(delayMs), mode);
    }

    [[gnu::always_inline]] float readCubic(float delayMs) const noexcept {
        Taps k;
        return locate(delaySamples(delayMs), k) ? catmullRom(k) : 0.0f;
    }

    [[gnu::always_inline]] float readLinear(float delayMs) const noexcept {
        Taps k;
        return locate(delaySamples(delayMs), k) ? linear(k) : 0.0f;
    }

    // A delay in ms converted to samples and clamped as every read does it; negative where a
    // read gives 0 (a non-finite delay or an unprepared line). For reads that repeat a delay:
    // readAt(delaySamples(ms), mode) is read(ms, mode) without the conversion.
    [[gnu::always_inline]] double delaySamples(float delayMs) const noexcept {
        if (length == 0 || !std::isfinite(delayMs)) {
            return -1.0;
        }
        // At a whole number of samples per ms (48 kHz, 96 kHz, ...) delayMs x samplesPerMs is
        // exactly delayMs x rate / 1000 (both are exact products, and the division of the
        // second is exact), without the division.
        const double samples = wholeSamplesPerMs ? static_cast<double>(delayMs) * samplesPerMs
                                                 : static_cast<double>(delayMs) * sampleRate / 1000.0;
        return std::clamp(samples, 0.0, static_cast<double>(length - 4));
    }

    [[gnu::always_inline]] float readAt(double samples, float mode) const noexcept {
        Taps k;
        if (!locate(samples, k)) {
            return 0.0f;
        }
        return blend(k, mode);
    }

    // readAt(first, mode) into a and readAt(second, mode) into b. Two taps of one line read
    // together: their cubic interpolations run side by side in the lanes of one register, each
    // lane with the scalar form's operations in the scalar form's order, so both results are
    // those of readAt bit for bit.
    [[gnu::always_inline]] void readPairAt(double first, double second, float mode, float& a, float& b) const noexcept;
    // readAt(samples, 0) of two lines into x and y. Lines pushed and cleared together (the same
    // length, write position and fill) share the position search, and their cubic
    // interpolations run side by side in two lanes of one register, each lane with the scalar
    // form's operations in its order, so both results are readAt's bit for bit. Other lines,
    // and reads near either end of the written history, take readAt.
    [[gnu::always_inline]] static void readCubicTwoLinesAt(const DelayLine& a, const DelayLine& b, double samples,
                                                           float& x, float& y) noexcept;
    // readCubic(0): the cubic read at the newest sample, without the general position search.
    // Its four points are the sample before the newest, the newest and the line's straight
    // continuation one and two samples on (as every read that close to the present takes them).
    float readNewestCubic() const noexcept {
        if (length == 0) {
            return 0.0f;
        }
        const std::int32_t newestIndex = writePos == 0 ? length - 1 : writePos - 1;
        const std::int32_t previousIndex = newestIndex == 0 ? length - 1 : newestIndex - 1;
        const float newest = fill > 0 ? buffer[static_cast<std::size_t>(newestIndex)] : 0.0f;
        const float previous = fill > 1 ? buffer[static_cast<std::size_t>(previousIndex)] : 0.0f;
        // At fraction 0 the cubic is p1 plus its three terms times 0. With every term finite
        // (the points far below the float range) that sum is a zero, and a zero added to a
        // sample other than zero leaves it as it is; only a zero sample needs the sum for its
        // sign.
        if (newest != 0.0f && std::abs(newest) < 1e30f && std::abs(previous) < 1e30f) {
            return newest;
        }
        const float slope = newest - previous;
        return catmullRom({previous, newest, newest + 1.0f * slope, newest + 2.0f * slope, 0.0f});
    }

    // Number of samples the line holds (0 before prepare).
    std::int32_t size() const noexcept { return length; }

    // The four samples around a read position, oldest first, and the fraction between the
    // middle two (0 at p1, towards p2).
    struct Taps {
        float p0, p1, p2, p3, t;
    };
    // The four samples and the fraction readAt(samples, mode) interpolates, for owners that
    // interpolate several reads side by side (catmullRomLanes); false where readAt gives 0.
    [[gnu::always_inline]] bool tapsAt(double samples, Taps& k) const noexcept { return locate(samples, k); }

    // tapsAt's four samples in one register (p0 in the lowest lane) and its fraction in t;
    // false where tapsAt is. Away from the buffer's wrap and the ends of the written history
    // the four lie side by side and are loaded at once.
    [[gnu::always_inline]] bool rowAt(double samples, __m128& row, float& t) const noexcept;

    // delaySamples of two delays in the two lanes of one register (the first in the low lane),
    // each lane with the scalar conversion's operations in their order.
    [[gnu::always_inline]] __m128d delaySamplesPair(float first, float second) const noexcept;
    // delaySamplesPair of two finite delays on a prepared line (size() > 0), for owners that
    // checked both.
    [[gnu::always_inline]] __m128d delaySamplesPairOfFinite(float first, float second) const noexcept {
        return delaySamplesOfFiniteLanes(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(first), _mm_set_ss(second))));
    }
    // The same of two finite delays in ms already in the lanes of a double register.
    [[gnu::always_inline]] __m128d delaySamplesOfFiniteLanes(__m128d ms) const noexcept;
    // rowAt of the two positions side by side (as delaySamplesPair gives them) into rowA, tA
    // and rowB, tB: both slots are found in the two lanes of a double register, each lane with
    // slotOf's operations in their order. False where rowAt of either position is (the rows
    // are then of no use).
    [[gnu::always_inline]] bool rowPairAt(__m128d samples, __m128& rowA, float& tA, __m128& rowB,
                                          float& tB) const noexcept;
    // rowAt of the low lane's position on line a into rowA, tA and of the high lane's on line b
    // into rowB, tB, found as rowPairAt finds them where the lines were pushed and cleared
    // together (the same length, write position and fill); false where either rowAt is.
    [[gnu::always_inline]] static bool rowsOfTwoLinesAt(const DelayLine& a, const DelayLine& b, __m128d samples,
                                                        __m128& rowA, float& tA, __m128& rowB, float& tB) noexcept;

    // Where the line stands: its write position and how many of its samples are written.
    struct Mark {
        std::int32_t writePos;
        std::int32_t fill;
    };
    Mark mark() const noexcept { return {writePos, fill}; }

    // Four reads' samples in lanes, p0 (the oldest) to p3, and their fractions t.
    struct FourRows {
        __m128 p0, p1, p2, p3, t;
    };
    // True where every read at most maxDelayMs back (finite), made right after a push, stays clear
    // of the oldest samples that up to three further pushes overwrite, as rowsAfterPushes needs.
    bool clearOfThreePushes(float maxDelayMs) const noexcept {
        return length > 0 && std::isfinite(maxDelayMs) && delaySamples(maxDelayMs) + 6.0 < length;
    }
    // pushFinite of x's first count (1..4) lanes in lane order, for owners that push a few
    // samples and then read for each of them (rowsAfterPushes).
    [[gnu::always_inline]] void pushFiniteLanes(__m128 x, std::int32_t count) noexcept {
        if (count == 4 && writePos + 4 <= length) [[likely]] {
            _mm_storeu_ps(buffer.data() + writePos, x);
            writePos += 4;
            if (writePos == length) {
                writePos = 0;
            }
            fill = fill < length - 4 ? fill + 4 : length;
            return;
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, x);
        for (std::int32_t k = 0; k < count; ++k) {
            pushFinite(lanes[k]);
        }
    }
    // For owners that push a few samples and then read for each of them: count (1..4) samples
    // were pushed since the line stood at `before`, and lane j of each tap reads that lane of its
    // delayMs back (finite, not negative, and no further back than clearOfThreePushes allowed) on
    // the line as it stood right after the push of sample min(j, count - 1). Each lane's samples
    // and fraction are those of rowAt(delaySamples(ms)) at that moment, bit for bit: the
    // conversions, slots and ages are found in lanes with the scalar operations in their order,
    // and where all four rows of a tap lie side by side within the written history they are
    // loaded without the per-read tests.
    [[gnu::always_inline]] void rowsAfterPushes(Mark before, std::int32_t count, __m128 delayMsA, __m128 delayMsB,
                                                FourRows& a, FourRows& b) const noexcept;

    // catmullRom in each lane of four, with the scalar form's operations in its order (no
    // fused multiply-adds), so every lane is the scalar read bit for bit.
    [[gnu::always_inline]] static __m128 catmullRomLanes(__m128 p0, __m128 p1, __m128 p2, __m128 p3,
                                                         __m128 t) noexcept {
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 oneAndHalf = _mm_set1_ps(1.5f);
        const __m128 c3 = _mm_add_ps(
            _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(oneAndHalf, p1), _mm_mul_ps(half, p0)), _mm_mul_ps(oneAndHalf, p2)),
            _mm_mul_ps(half, p3));
        const __m128 c2 =
            _mm_sub_ps(_mm_add_ps(_mm_sub_ps(p0, _mm_mul_ps(_mm_set1_ps(2.5f), p1)), _mm_mul_ps(_mm_set1_ps(2.0f), p2)),
                       _mm_mul_ps(half, p3));
        const __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(p2, p0));
        return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, t), c2), t), c1), t), p1);
    }

protected:
    // (Protected for the reverbs' line, which adds fixed taps that read as this line does.)
    // The read position `samples` back (from delaySamples) and the four samples around it;
    // false for a negative position. Inline: the reverbs and voices read
    // their lines many times per sample. The rare reads near either end of the written
    // history take the separate locateAtEdge.
    [[gnu::always_inline]] bool locate(double samples, Taps& k) const noexcept;
    // The slot i that a non-negative position `samples` back falls in (after the wrap), its age
    // `back` (how many samples were written after it) and the fraction t towards the newer one.
    [[gnu::always_inline]] void slotOf(double samples, std::int32_t& i, std::int32_t& back, float& t) const noexcept;
    // rowAt from the slot i that slotOf found for `samples` (before its wrap of i).
    [[gnu::always_inline]] bool rowOfSlot(double samples, std::int32_t i, __m128& row) const noexcept;
    // The four samples around slot i (age `back`) where some of them are not in the written
    // history; the fraction k.t is already set.
    void locateAtEdge(std::int32_t i, std::int32_t back, Taps& k) const noexcept {
        locateAtEdgeOf(i, back, {writePos, fill}, k);
    }
    // locateAtEdge on the line as it stood at `then` (its samples since then not yet reached).
    void locateAtEdgeOf(std::int32_t i, std::int32_t back, Mark then, Taps& k) const noexcept;
    // rowsAfterPushes of one tap, with each lane's write position less one and fill after its
    // push.
    [[gnu::always_inline]] FourRows rowsOfLanes(__m128 delayMs, __m128i newest, __m128i filled) const noexcept;

    // mode 0 cubic, 1 linear, values between blend the two (a non-finite mode reads cubic).
    [[gnu::always_inline]] static float blend(const Taps& k, float mode) noexcept {
        if (!std::isfinite(mode) || mode < 0.0001f) {
            return catmullRom(k);
        }
        if (mode > 0.9999f) {
            return linear(k);
        }
        const float cubic = catmullRom(k);
        return cubic + (linear(k) - cubic) * mode;
    }

    static float linear(const Taps& k) noexcept { return k.p1 + (k.p2 - k.p1) * k.t; }

    static float catmullRom(const Taps& k) noexcept {
        const float c3 = 1.5f * k.p1 - 0.5f * k.p0 - 1.5f * k.p2 + 0.5f * k.p3;
        const float c2 = k.p0 - 2.5f * k.p1 + 2.0f * k.p2 - 0.5f * k.p3;
        const float c1 = 0.5f * (k.p2 - k.p0);
        return ((c3 * k.t + c2) * k.t + c1) * k.t + k.p1;
    }

    double sampleRate = 48000.0;
    double samplesPerMs = 48.0;     // sampleRate / 1000
    bool wholeSamplesPerMs = true;  // samplesPerMs is a whole number (and x 1000 the rate)
    std::vector<float> buffer;
    std::int32_t writePos = 0;
    std::int32_t fill = 0;  // valid samples, at most length
    std::int32_t length = 0;
};

inline void DelayLine::slotOf(double d, std::int32_t& i, std::int32_t& back, float& t) const noexcept {
    const std::int32_t n = length;
    double p = static_cast<double>(writePos - 1) - d;
    if (p < 0.0) {
        p += n;
    }
    i = static_cast<std::int32_t>(p);
    t = static_cast<float>(p - i);
    if (i >= n) {  // p rounded up to n after the wrap: the same slot as 0
        i -= n;
    }
    // back = age of sample i: how many samples were written after it.
    back = writePos - 1 - i;
    if (back < 0) {
        back += n;
    }
}

inline bool DelayLine::locate(double d, Taps& k) const noexcept {
    if (!(d >= 0.0)) {
        return false;
    }
    const std::int32_t n = length;
    std::int32_t i;
    std::int32_t back;
    slotOf(d, i, back, k.t);
    const std::int32_t i0 = i == 0 ? n - 1 : i - 1;
    const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
    const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
    if (back >= 2 && back + 1 < fill) [[likely]] {
        const float* x = buffer.data();
        k.p0 = x[i0];
        k.p1 = x[i];
        k.p2 = x[i1];
        k.p3 = x[i2];
        return true;
    }
    locateAtEdge(i, back, k);
    return true;
}

inline bool DelayLine::rowAt(double d, __m128& row, float& t) const noexcept {
    if (!(d >= 0.0)) {
        return false;
    }
    const std::int32_t n = length;
    std::int32_t i;
    std::int32_t back;
    slotOf(d, i, back, t);
    if (back >= 2 && back + 1 < fill && i >= 1 && i + 2 < n) [[likely]] {
        row = _mm_loadu_ps(buffer.data() + (i - 1));
        return true;
    }
    Taps k;
    locate(d, k);
    row = _mm_setr_ps(k.p0, k.p1, k.p2, k.p3);
    return true;
}

inline bool DelayLine::rowOfSlot(double d, std::int32_t i, __m128& row) const noexcept {
    const std::int32_t n = length;
    if (i >= n) {
        i -= n;
    }
    std::int32_t back = writePos - 1 - i;
    if (back < 0) {
        back += n;
    }
    if (back >= 2 && back + 1 < fill && i >= 1 && i + 2 < n) [[likely]] {
        row = _mm_loadu_ps(buffer.data() + (i - 1));
        return true;
    }
    Taps k{};  // d is not negative here, so locate fills it
    locate(d, k);
    row = _mm_setr_ps(k.p0, k.p1, k.p2, k.p3);
    return true;
}

inline __m128d DelayLine::delaySamplesPair(float first, float second) const noexcept {
    if (length == 0 || !std::isfinite(first) || !std::isfinite(second)) [[unlikely]] {
        return _mm_set_pd(delaySamples(second), delaySamples(first));
    }
    return delaySamplesPairOfFinite(first, second);
}

inline __m128d DelayLine::delaySamplesOfFiniteLanes(__m128d ms) const noexcept {
    const __m128d samples = wholeSamplesPerMs
                                ? _mm_mul_pd(ms, _mm_set1_pd(samplesPerMs))
                                : _mm_div_pd(_mm_mul_pd(ms, _mm_set1_pd(sampleRate)), _mm_set1_pd(1000.0));
    // std::clamp(samples, 0, length - 4) is min(max(samples, 0), length - 4), where max(v, lo)
    // is v < lo ? lo : v (maxpd(lo, v)) and min(v, hi) is hi < v ? hi : v (minpd(hi, v)).
    return _mm_min_pd(_mm_set1_pd(static_cast<double>(length - 4)), _mm_max_pd(_mm_setzero_pd(), samples));
}

inline bool DelayLine::rowPairAt(__m128d d, __m128& rowA, float& tA, __m128& rowB, float& tB) const noexcept {
    return rowsOfTwoLinesAt(*this, *this, d, rowA, tA, rowB, tB);
}

inline bool DelayLine::rowsOfTwoLinesAt(const DelayLine& a, const DelayLine& b, __m128d d, __m128& rowA, float& tA,
                                        __m128& rowB, float& tB) noexcept {
    const double first = _mm_cvtsd_f64(d);
    const double second = _mm_cvtsd_f64(_mm_unpackhi_pd(d, d));
    const __m128d zero = _mm_setzero_pd();
    if (_mm_movemask_pd(_mm_cmpge_pd(d, zero)) != 3 || a.length != b.length || a.writePos != b.writePos ||
        a.fill != b.fill) [[unlikely]] {
        return a.rowAt(first, rowA, tA) && b.rowAt(second, rowB, tB);
    }
    const std::int32_t writePos = a.writePos;
    const std::int32_t length = a.length;
    // slotOf in each lane: p = (writePos - 1) - d, plus the length where negative, its
    // truncation and the fraction above it.
    __m128d p = _mm_sub_pd(_mm_set1_pd(static_cast<double>(writePos - 1)), d);
    const __m128d wrap = _mm_cmplt_pd(p, zero);
    p = _mm_or_pd(_mm_and_pd(wrap, _mm_add_pd(p, _mm_set1_pd(static_cast<double>(length)))), _mm_andnot_pd(wrap, p));
    const __m128i whole = _mm_cvttpd_epi32(p);
    const __m128 t = _mm_cvtpd_ps(_mm_sub_pd(p, _mm_cvtepi32_pd(whole)));
    tA = _mm_cvtss_f32(t);
    tB = _mm_cvtss_f32(_mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1)));
    return a.rowOfSlot(first, _mm_cvtsi128_si32(whole), rowA) &&
           b.rowOfSlot(second, _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, _MM_SHUFFLE(1, 1, 1, 1))), rowB);
}

inline void DelayLine::rowsAfterPushes(Mark before, std::int32_t count, __m128 delayMsA, __m128 delayMsB, FourRows& a,
                                       FourRows& b) const noexcept {
    // Each lane's write position and fill after its sample's push (a lane from count on takes
    // the last sample's).
    const __m128i size = _mm_set1_epi32(length);
    const __m128i pushes =
        count == 4 ? _mm_setr_epi32(1, 2, 3, 4) : _mm_setr_epi32(1, count > 1 ? 2 : 1, count > 2 ? 3 : count, count);
    __m128i written = _mm_add_epi32(_mm_set1_epi32(before.writePos), pushes);
    written = _mm_sub_epi32(written, _mm_andnot_si128(_mm_cmplt_epi32(written, size), size));
    __m128i filled = _mm_add_epi32(_mm_set1_epi32(before.fill), pushes);
    const __m128i full = _mm_cmpgt_epi32(filled, size);
    filled = _mm_or_si128(_mm_and_si128(full, size), _mm_andnot_si128(full, filled));
    const __m128i newest = _mm_sub_epi32(written, _mm_set1_epi32(1));
    a = rowsOfLanes(delayMsA, newest, filled);
    b = rowsOfLanes(delayMsB, newest, filled);
}

inline DelayLine::FourRows DelayLine::rowsOfLanes(__m128 delayMs, __m128i newest, __m128i filled) const noexcept {
    const std::int32_t n = length;
    // delaySamplesPairOfFinite of lanes 0, 1 and of lanes 2, 3.
    const __m128d d01 = delaySamplesOfFiniteLanes(_mm_cvtps_pd(delayMs));
    const __m128d d23 = delaySamplesOfFiniteLanes(_mm_cvtps_pd(_mm_movehl_ps(delayMs, delayMs)));
    const __m128d zero = _mm_setzero_pd();
    // slotOf in each lane: p = (writePos - 1) - d, plus the length where negative (adding 0
    // elsewhere leaves p as it is: an integer less a delay is never -0), its truncation and the
    // fraction above it.
    const __m128d size = _mm_set1_pd(static_cast<double>(n));
    __m128d p01 = _mm_sub_pd(_mm_cvtepi32_pd(newest), d01);
    __m128d p23 = _mm_sub_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(newest, newest)), d23);
    p01 = _mm_add_pd(p01, _mm_and_pd(_mm_cmplt_pd(p01, zero), size));
    p23 = _mm_add_pd(p23, _mm_and_pd(_mm_cmplt_pd(p23, zero), size));
    const __m128i i01 = _mm_cvttpd_epi32(p01);
    const __m128i i23 = _mm_cvttpd_epi32(p23);
    FourRows rows;
    rows.t = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(p01, _mm_cvtepi32_pd(i01))),
                           _mm_cvtpd_ps(_mm_sub_pd(p23, _mm_cvtepi32_pd(i23))));
    // rowOfSlot in each lane: the slot (a position rounded up to n after the wrap is slot 0),
    // its age, and whether its four samples lie side by side within the written history.
    const __m128i size4 = _mm_set1_epi32(n);
    __m128i slot = _mm_unpacklo_epi64(i01, i23);
    slot = _mm_sub_epi32(slot, _mm_andnot_si128(_mm_cmplt_epi32(slot, size4), size4));
    __m128i back = _mm_sub_epi32(newest, slot);
    back = _mm_add_epi32(back, _mm_and_si128(_mm_cmplt_epi32(back, _mm_setzero_si128()), size4));
    const __m128i one = _mm_set1_epi32(1);
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(back, one), _mm_cmplt_epi32(_mm_add_epi32(back, one), filled));
    const __m128i sideBySide = _mm_and_si128(_mm_cmpgt_epi32(slot, _mm_setzero_si128()),
                                             _mm_cmplt_epi32(_mm_add_epi32(slot, _mm_set1_epi32(2)), size4));
    alignas(16) std::int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), slot);
    const float* x = buffer.data();
    if (_mm_movemask_epi8(_mm_and_si128(inside, sideBySide)) == 0xffff) [[likely]] {
        rows.p0 = _mm_loadu_ps(x + index[0] - 1);
        rows.p1 = _mm_loadu_ps(x + index[1] - 1);
        rows.p2 = _mm_loadu_ps(x + index[2] - 1);
        rows.p3 = _mm_loadu_ps(x + index[3] - 1);
    } else {
        // locate on the line as it stood after each lane's push.
        alignas(16) std::int32_t age[4];
        alignas(16) std::int32_t at[4];
        alignas(16) std::int32_t history[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(age), back);
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(newest, one));
        _mm_store_si128(reinterpret_cast<__m128i*>(history), filled);
        __m128 lane[4];
        for (int k = 0; k < 4; ++k) {
            const std::int32_t i = index[k];
            if (age[k] >= 2 && age[k] + 1 < history[k]) {
                const std::int32_t i0 = i == 0 ? n - 1 : i - 1;
                const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
                const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
                lane[k] = _mm_setr_ps(x[i0], x[i], x[i1], x[i2]);
            } else {
                Taps taps{};
                locateAtEdgeOf(i, age[k], {at[k], history[k]}, taps);
                lane[k] = _mm_setr_ps(taps.p0, taps.p1, taps.p2, taps.p3);
            }
        }
        rows.p0 = lane[0];
        rows.p1 = lane[1];
        rows.p2 = lane[2];
        rows.p3 = lane[3];
    }
    _MM_TRANSPOSE4_PS(rows.p0, rows.p1, rows.p2, rows.p3);
    return rows;
}

inline void DelayLine::readPairAt(double first, double second, float mode, float& a, float& b) const noexcept {
    if (!std::isfinite(mode) || mode < 0.0001f) {
        // Cubic alone: both taps' rows, interleaved into lanes 0 and 1.
        __m128 rowA;
        __m128 rowB;
        float tA;
        float tB;
        if (!rowAt(first, rowA, tA) || !rowAt(second, rowB, tB)) [[unlikely]] {
            a = readAt(first, mode);
            b = readAt(second, mode);
            return;
        }
        const __m128 low = _mm_unpacklo_ps(rowA, rowB);   // a0 b0 a1 b1
        const __m128 high = _mm_unpackhi_ps(rowA, rowB);  // a2 b2 a3 b3
        const __m128 cubic = catmullRomLanes(low, _mm_movehl_ps(low, low), high, _mm_movehl_ps(high, high),
                                             _mm_unpacklo_ps(_mm_set_ss(tA), _mm_set_ss(tB)));
        a = _mm_cvtss_f32(cubic);
        b = _mm_cvtss_f32(_mm_shuffle_ps(cubic, cubic, _MM_SHUFFLE(1, 1, 1, 1)));
        return;
    }
    Taps j;
    Taps k;
    const bool hasFirst = locate(first, j);
    const bool hasSecond = locate(second, k);
    if (!hasFirst || !hasSecond) [[unlikely]] {
        a = readAt(first, mode);
        b = readAt(second, mode);
        return;
    }
    const bool cubicOnly = !std::isfinite(mode) || mode < 0.0001f;
    if (!cubicOnly && mode > 0.9999f) {
        a = linear(j);
        b = linear(k);
        return;
    }
    // Lane 0 holds the first tap, lane 1 the second.
    const __m128 p0 = _mm_unpacklo_ps(_mm_set_ss(j.p0), _mm_set_ss(k.p0));
    const __m128 p1 = _mm_unpacklo_ps(_mm_set_ss(j.p1), _mm_set_ss(k.p1));
    const __m128 p2 = _mm_unpacklo_ps(_mm_set_ss(j.p2), _mm_set_ss(k.p2));
    const __m128 p3 = _mm_unpacklo_ps(_mm_set_ss(j.p3), _mm_set_ss(k.p3));
    const __m128 t = _mm_unpacklo_ps(_mm_set_ss(j.t), _mm_set_ss(k.t));
    const __m128 cubic = catmullRomLanes(p0, p1, p2, p3, t);
    const float cubicFirst = _mm_cvtss_f32(cubic);
    const float cubicSecond = _mm_cvtss_f32(_mm_shuffle_ps(cubic, cubic, _MM_SHUFFLE(1, 1, 1, 1)));
    if (cubicOnly) {
        a = cubicFirst;
        b = cubicSecond;
        return;
    }
    a = cubicFirst + (linear(j) - cubicFirst) * mode;
    b = cubicSecond + (linear(k) - cubicSecond) * mode;
}

inline void DelayLine::readCubicTwoLinesAt(const DelayLine& a, const DelayLine& b, double d, float& x,
                                           float& y) noexcept {
    if (!(d >= 0.0) || a.length != b.length || a.writePos != b.writePos || a.fill != b.fill) [[unlikely]] {
        x = a.readAt(d, 0.0f);
        y = b.readAt(d, 0.0f);
        return;
    }
    // The position search, once for both lines.
    const std::int32_t n = a.length;
    std::int32_t i;
    std::int32_t back;
    float t;
    a.slotOf(d, i, back, t);
    if (!(back >= 2 && back + 1 < a.fill)) [[unlikely]] {
        x = a.readAt(d, 0.0f);
        y = b.readAt(d, 0.0f);
        return;
    }
    const std::int32_t i0 = i == 0 ? n - 1 : i - 1;
    const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
    const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
    const float* u = a.buffer.data();
    const float* v = b.buffer.data();
    // Lane 0 holds the first line, lane 1 the second.
    const __m128 p0 = _mm_unpacklo_ps(_mm_set_ss(u[i0]), _mm_set_ss(v[i0]));
    const __m128 p1 = _mm_unpacklo_ps(_mm_set_ss(u[i]), _mm_set_ss(v[i]));
    const __m128 p2 = _mm_unpacklo_ps(_mm_set_ss(u[i1]), _mm_set_ss(v[i1]));
    const __m128 p3 = _mm_unpacklo_ps(_mm_set_ss(u[i2]), _mm_set_ss(v[i2]));
    const __m128 cubic = catmullRomLanes(p0, p1, p2, p3, _mm_set1_ps(t));
    x = _mm_cvtss_f32(cubic);
    y = _mm_cvtss_f32(_mm_shuffle_ps(cubic, cubic, _MM_SHUFFLE(1, 1, 1, 1)));
}

}  // namespace morvaskelde::vudozizudiru
