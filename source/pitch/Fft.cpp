#include "pitch/Fft.h"

#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvaskelde::vudozizudiru {

bool FftTables::prepare(std::size_t size, TwiddlePrecision precision, InverseScale inverseScale)
{
    if (size < kMinSize || size > kMaxSize || (size & (size - 1)) != 0) {
        size_ = 0;
        return false;
    }
    size_ = 0;
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < size) {
        ++bits;
    }

    bitReverse_.assign(size, 0);
    swapPairs_.clear();
    swapPairs_.reserve(size / 2);
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t r = 0;
        for (unsigned b = 0; b < bits; ++b) {
            r |= ((static_cast<std::uint32_t>(i) >> b) & 1u) << (bits - 1 - b);
        }
        bitReverse_[i] = r;
        if (i < r) {
            swapPairs_.emplace_back(static_cast<std::uint32_t>(i), r);
        }
    }

    twiddles_.assign(size / 2, {});
    for (std::size_t k = 0; k < size / 2; ++k) {
        if (precision == TwiddlePrecision::Single) {
            const float angle = -2.0f * std::numbers::pi_v<float> * static_cast<float>(k)
                                / static_cast<float>(size);
            twiddles_[k] = {std::cos(angle), std::sin(angle)};
        } else {
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k)
                                 / static_cast<double>(size);
            twiddles_[k] = {static_cast<float>(std::cos(angle)),
                            static_cast<float>(std::sin(angle))};
        }
    }

    stageTwiddles_.assign(size - 1, {});
    for (std::size_t half = 1; half < size; half *= 2) {
        const std::size_t stride = size / (2 * half);
        for (std::size_t i = 0; i < half; ++i) {
            stageTwiddles_[half - 1 + i] = twiddles_[i * stride];
        }
    }

    inverseScale_ = inverseScale;
    size_ = size;
    return true;
}

void fft(const FftTables& tables, std::complex<float>* buffer, bool inverse) noexcept
{
    if (tables.size_ == 0) {
        return;
    }
    for (const auto& [a, b] : tables.swapPairs_) {
        std::swap(buffer[a], buffer[b]);
    }
    tables.butterflies(buffer, inverse);
}

void fftBitReversed(const FftTables& tables, std::complex<float>* buffer, bool inverse) noexcept
{
    if (tables.size_ == 0) {
        return;
    }
    tables.butterflies(buffer, inverse);
}

namespace {

// One butterfly exactly as the stage loop defines it (the reference for every fast path).
inline void butterfly(float* lo, float* hi, float wr, float wi) noexcept
{
    const float tr = wr * hi[0] - wi * hi[1];
    const float ti = wr * hi[1] + wi * hi[0];
    const float xr = lo[0];
    const float xi = lo[1];
    hi[0] = xr - tr;
    hi[1] = xi - ti;
    lo[0] = xr + tr;
    lo[1] = xi + ti;
}

} // namespace

void FftTables::butterflies(std::complex<float>* data, bool inverse) const noexcept
{
    float* x = reinterpret_cast<float*>(data);
    const std::size_t n = size_;
    const float conj = inverse ? -1.0f : 1.0f;

    // Stage b = 2: one twiddle (index 0) for every butterfly.
    {
        const float wr = twiddles_[0].real();
        const float wi = conj * twiddles_[0].imag();
        for (std::size_t c = 0; c < n; c += 2) {
            butterfly(x + 2 * c, x + 2 * c + 2, wr, wi);
        }
    }

    for (std::size_t half = 2; half < n; half *= 2) {
        const float* tw = reinterpret_cast<const float*>(stageTwiddles_.data() + (half - 1));
        const std::size_t b = 2 * half;
#if defined(__SSE2__)
        // Two butterflies per register: [re0 im0 re1 im1]. The products and sums are the same
        // single roundings as the scalar butterfly (a - b is computed as a + (-b), which IEEE
        // defines identically), so the result is bit-identical to it.
        const __m128 noSign = _mm_setzero_ps();
        const __m128 subSign = _mm_castsi128_ps(
            _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u)));
        const __m128 conjSign = inverse
            ? _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), 0,
                                             static_cast<int>(0x80000000u), 0))
            : noSign;
        for (std::size_t c = 0; c < n; c += b) {
            float* lo = x + 2 * c;
            float* hi = x + 2 * (c + half);
            for (std::size_t i = 0; i < half; i += 2) {
                const __m128 w = _mm_xor_ps(_mm_loadu_ps(tw + 2 * i), conjSign);
                const __m128 y = _mm_loadu_ps(hi + 2 * i);
                const __m128 wr = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
                const __m128 wi = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
                const __m128 ys = _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1));
                const __m128 t = _mm_add_ps(_mm_mul_ps(wr, y),
                                            _mm_xor_ps(_mm_mul_ps(wi, ys), subSign));
                const __m128 v = _mm_loadu_ps(lo + 2 * i);
                _mm_storeu_ps(hi + 2 * i, _mm_sub_ps(v, t));
                _mm_storeu_ps(lo + 2 * i, _mm_add_ps(v, t));
            }
        }
#else
        for (std::size_t c = 0; c < n; c += b) {
            float* lo = x + 2 * c;
            float* hi = x + 2 * (c + half);
            for (std::size_t i = 0; i < half; i += 2) {
                butterfly(lo + 2 * i, hi + 2 * i, tw[2 * i], conj * tw[2 * i + 1]);
                butterfly(lo + 2 * i + 2, hi + 2 * i + 2, tw[2 * i + 2], conj * tw[2 * i + 3]);
            }
        }
#endif
    }

    if (inverse && inverseScale_ == InverseScale::DivideBySize) {
        // Dividing by a power of two and multiplying by its reciprocal round identically.
        const float scale = 1.0f / static_cast<float>(n);
        for (std::size_t k = 0; k < 2 * n; ++k) {
            x[k] *= scale;
        }
    }
}

} // namespace morvaskelde::vudozizudiru
