#include "engine/EqSection.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace morvaskelde::vudozizudiru {

void EqSection::prepare(double rate) noexcept {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
    bands.prepare(sampleRate, false);
    update();
    reset();
}

void EqSection::set(float newLowCut, float newHighCut, const std::array<float, 4>& gainsDb,
                    const std::array<float, 4>& newFrequencies,
                    const std::array<float, 4>& newQualities) noexcept {
    if (std::isnan(newLowCut)) {
        newLowCut = 0.0f;
    }
    if (std::isnan(newHighCut)) {
        newHighCut = 30000.0f;
    }
    // NaN settings are replaced here already so that they compare equal on the next call.
    std::array<float, 4> g = gainsDb;
    std::array<float, 4> f = newFrequencies;
    std::array<float, 4> q = newQualities;
    for (std::size_t b = 0; b < 4; ++b) {
        if (std::isnan(g[b])) {
            g[b] = 0.0f;
        }
        if (std::isnan(f[b])) {
            f[b] = kDefaultFrequencies[b];
        }
        if (std::isnan(q[b])) {
            q[b] = kDefaultQ;
        }
    }
    if (newLowCut == lowCut && newHighCut == highCut && g == gains && f == frequencies &&
        q == qualities) {
        return;
    }
    lowCut = newLowCut;
    highCut = newHighCut;
    gains = g;
    frequencies = f;
    qualities = q;
    update();
}

void EqSection::set(float newLowCut, float newHighCut, const std::array<float, 4>& gainsDb,
                    const std::array<float, 4>& newFrequencies) noexcept {
    set(newLowCut, newHighCut, gainsDb, newFrequencies, {kDefaultQ, kDefaultQ, kDefaultQ, kDefaultQ});
}

void EqSection::set(float newLowCut, float newHighCut, const std::array<float, 4>& gainsDb) noexcept {
    set(newLowCut, newHighCut, gainsDb, kDefaultFrequencies);
}

void EqSection::update() noexcept {
    lowCutFilter.designHighPass(sampleRate, lowCut, kCutQ);
    highCutFilter.designLowPass(sampleRate, highCut, kCutQ);
    bands.setFourBands(gains, frequencies, qualities);
}

void EqSection::reset() noexcept {
    lowCutFilter.reset();
    highCutFilter.reset();
    bands.reset();
}

Biquad& EqSectionPair::filterOf(std::size_t side, std::size_t index) noexcept {
    EqSection& eq = sides[side];
    if (index == 0) {
        return eq.lowCutFilter;
    }
    if (index == kFilters - 1) {
        return eq.highCutFilter;
    }
    return eq.bands.bands[index - 1];
}

void EqSectionPair::toSection(std::size_t side) noexcept {
    for (std::size_t k = 0; k < kFilters; ++k) {
        Biquad& f = filterOf(side, k);
        f.s1 = lanes[k].s1[side];
        f.s2 = lanes[k].s2[side];
    }
}

void EqSectionPair::fromSection(std::size_t side) noexcept {
    const PeakingEq& bands = sides[side].bands;
    for (std::size_t k = 0; k < kFilters; ++k) {
        const Biquad& f = filterOf(side, k);
        Lanes& l = lanes[k];
        l.b0[side] = f.b0;
        l.b1[side] = f.b1;
        l.b2[side] = f.b2;
        l.a1[side] = f.a1;
        l.a2[side] = f.a2;
        l.s1[side] = f.s1;
        l.s2[side] = f.s2;
        const bool flat = k > 0 && k < kFilters - 1 && bands.identity[k - 1];
        const std::uint32_t bits = flat ? 0xffffffffu : 0u;
        std::memcpy(&l.flat[side], &bits, sizeof bits);
        for (std::size_t unused = 2; unused < 4; ++unused) {
            l.b0[unused] = 1.0f;
            l.b1[unused] = l.b2[unused] = l.a1[unused] = l.a2[unused] = 0.0f;
            l.s1[unused] = l.s2[unused] = 0.0f;
            const std::uint32_t always = 0xffffffffu;
            std::memcpy(&l.flat[unused], &always, sizeof always);
        }
    }
}

void EqSectionPair::prepare(double rate) noexcept {
    for (std::size_t side = 0; side < 2; ++side) {
        sides[side].prepare(rate);
        fromSection(side);
    }
}

void EqSectionPair::set(std::size_t side, float lowCut, float highCut,
                        const std::array<float, 4>& gainsDb, const std::array<float, 4>& frequencies,
                        const std::array<float, 4>& qualities) noexcept {
    // A redesign may clear states (a cut switched off), exactly as for a lone section.
    toSection(side);
    sides[side].set(lowCut, highCut, gainsDb, frequencies, qualities);
    fromSection(side);
}

void EqSectionPair::set(std::size_t side, float lowCut, float highCut,
                        const std::array<float, 4>& gainsDb) noexcept {
    toSection(side);
    sides[side].set(lowCut, highCut, gainsDb);
    fromSection(side);
}

void EqSectionPair::reset() noexcept {
    for (std::size_t side = 0; side < 2; ++side) {
        sides[side].reset();
        fromSection(side);
    }
}

namespace {

// Biquad::process in each lane: a non-finite input counts as 0, then
// y = b0 x + s1, s1 = (b1 x - a1 y) + s2, s2 = b2 x - a2 y.
struct LaneStep {
    __m128 y;
    __m128 s1;
    __m128 s2;
};

[[gnu::always_inline]] inline __m128 finiteOrZero(__m128 x) noexcept {
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    return _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(__builtin_inff())), x);
}

}  // namespace

void EqSectionPair::process(float& first, float& second) noexcept {
    __m128 x = _mm_setr_ps(first, second, 0.0f, 0.0f);
    const auto step = [](const Lanes& l, __m128 in) noexcept {
        in = finiteOrZero(in);
        const __m128 s1 = _mm_load_ps(l.s1);
        const __m128 s2 = _mm_load_ps(l.s2);
        LaneStep out;
        out.y = _mm_add_ps(_mm_mul_ps(_mm_load_ps(l.b0), in), s1);
        out.s1 = _mm_add_ps(
            _mm_sub_ps(_mm_mul_ps(_mm_load_ps(l.b1), in), _mm_mul_ps(_mm_load_ps(l.a1), out.y)), s2);
        out.s2 = _mm_sub_ps(_mm_mul_ps(_mm_load_ps(l.b2), in), _mm_mul_ps(_mm_load_ps(l.a2), out.y));
        return out;
    };
    // The cuts always run.
    {
        Lanes& l = lanes[0];
        const LaneStep r = step(l, x);
        _mm_store_ps(l.s1, r.s1);
        _mm_store_ps(l.s2, r.s2);
        x = r.y;
    }
    // A band is skipped in a lane where it is flat and its states are silent (its input
    // passes unchanged and its states stay as they are), as PeakingEq does.
    const __m128 zero = _mm_setzero_ps();
    for (std::size_t k = 1; k < kFilters - 1; ++k) {
        Lanes& l = lanes[k];
        const __m128 s1 = _mm_load_ps(l.s1);
        const __m128 s2 = _mm_load_ps(l.s2);
        const __m128 skip = _mm_and_ps(_mm_load_ps(l.flat),
                                       _mm_and_ps(_mm_cmpeq_ps(s1, zero), _mm_cmpeq_ps(s2, zero)));
        if (_mm_movemask_ps(skip) == 0xf) {
            continue;
        }
        const LaneStep r = step(l, x);
        _mm_store_ps(l.s1, _mm_or_ps(_mm_and_ps(skip, s1), _mm_andnot_ps(skip, r.s1)));
        _mm_store_ps(l.s2, _mm_or_ps(_mm_and_ps(skip, s2), _mm_andnot_ps(skip, r.s2)));
        x = _mm_or_ps(_mm_and_ps(skip, x), _mm_andnot_ps(skip, r.y));
    }
    {
        Lanes& l = lanes[kFilters - 1];
        const LaneStep r = step(l, x);
        _mm_store_ps(l.s1, r.s1);
        _mm_store_ps(l.s2, r.s2);
        x = r.y;
    }
    alignas(16) float out[4];
    _mm_store_ps(out, x);
    first = out[0];
    second = out[1];
}

}  // namespace morvaskelde::vudozizudiru
