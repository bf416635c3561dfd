/*
 * Runs an unscaled, in-place radix-2 complex transform from bit-reversal swap lists and twiddle
 * tables that are cached per size, and installs it as the engine's transform while a scoped object
 * lives. tablesFor builds the tables of a size once, under a mutex, and returns a reference into a
 * std::map. Map nodes do not move when later sizes are added, so referenceFft can keep using the
 * reference after the lock is released. ScopedReferenceArithmetic passes referenceFft to
 * setReferenceTransform on construction and passes nullptr on destruction.
 */
#include "pitch/tests/support/ReferenceFft.h"

#include "pitch/Fft.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

namespace morvaskelde::vudozizudiru::test_support {
namespace {

struct Tables {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> swaps;
    std::vector<std::complex<float>> twiddles;
};

const Tables& tablesFor(std::size_t size) {
    static std::mutex lock;
    static std::map<std::size_t, Tables> cache;
    const std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(size);
    if (found != cache.end()) {
        return found->second;
    }
    Tables t;
    unsigned bits = 0;
    // bits is the smallest count with 2^bits >= size; for example, size 8 gives 3.
    while ((std::size_t{1} << bits) < size) {
        ++bits;
    }
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t r = 0;
        for (unsigned b = 0; b < bits; ++b) {
            // Mirrors the low `bits` bits of i. With 3 bits, i = 1 (001) gives r = 4 (100).
            r |= ((static_cast<std::uint32_t>(i) >> b) & 1u) << (bits - 1 - b);
        }
        // Keeping only i < r lists each pair once and skips indices that map to themselves;
        // listing both directions would swap every pair back.
        if (i < r) {
            t.swaps.emplace_back(static_cast<std::uint32_t>(i), r);
        }
    }
    const bool doublePrecision = size == 1024 || size == 4096;
    // Only size/2 twiddles are needed, because i * stride stays below half * size / b = size / 2.
    t.twiddles.resize(size / 2);
    for (std::size_t k = 0; k < size / 2; ++k) {
        if (doublePrecision) {
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
            t.twiddles[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
        } else {
            const float angle = -2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(size);
            t.twiddles[k] = {std::cos(angle), std::sin(angle)};
        }
    }
    return cache.emplace(size, std::move(t)).first->second;
}

}  // namespace

void referenceFft(std::size_t size, std::complex<float>* data, bool inverse) {
    const Tables& t = tablesFor(size);
    for (const auto& [a, b] : t.swaps) {
        std::swap(data[a], data[b]);
    }
    // std::complex<float> is laid out as two floats, real then imaginary, so element j sits at
    // x[2j] and x[2j+1].
    float* x = reinterpret_cast<float*>(data);
    // Stage b splits the data into blocks of b. stride maps a pair index to its twiddle; with size
    // 8 and b 4, stride is 2, so the twiddles used are 0 and 2.
    for (std::size_t b = 2; b <= size; b *= 2) {
        const std::size_t half = b / 2;
        const std::size_t stride = size / b;
        for (std::size_t c = 0; c < size; c += b) {
            for (std::size_t i = 0; i < half; ++i) {
                const std::complex<float> w = t.twiddles[i * stride];
                const float wr = w.real();
                // The inverse only conjugates the twiddles and does not divide by size, so a
                // forward then inverse pass returns size times the input.
                const float wi = inverse ? -w.imag() : w.imag();
                float* lo = x + 2 * (c + i);
                float* hi = x + 2 * (c + i + half);
                const float tr = wr * hi[0] - wi * hi[1];
                const float ti = wr * hi[1] + wi * hi[0];
                const float xr = lo[0];
                const float xi = lo[1];
                hi[0] = xr - tr;
                hi[1] = xi - ti;
                lo[0] = xr + tr;
                lo[1] = xi + ti;
            }
        }
    }
}

ScopedReferenceArithmetic::ScopedReferenceArithmetic() {
    setReferenceTransform(&referenceFft);
}

ScopedReferenceArithmetic::~ScopedReferenceArithmetic() {
    setReferenceTransform(nullptr);
}

}  // namespace morvaskelde::vudozizudiru::test_support
