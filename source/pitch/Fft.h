#pragma once

// In-place radix-2 complex FFT: the tables of one size, built once in the owner's prepare, and
// the transform `fft` that uses them.
//
// Forward: X_k = sum_n x_n e^(-2 pi i k n / M). Inverse: the same with conjugated twiddles,
// then (for instances prepared with InverseScale::DivideBySize) every element divided by M.
// The butterflies run stage by stage (b = 2, 4, .., M), each with the twiddle
// twiddles[i * M / b], t = w * x[c + i + b/2], x[c + i + b/2] = x[c + i] - t,
// x[c + i] = x[c + i] + t, so instances of equal size agree bit for bit.
// The transform itself neither allocates nor calls trigonometric functions.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace morvaskelde::vudozizudiru {

class FftTables {
public:
    // How the twiddle table is computed: Single evaluates cos/sin of a float angle (shifter and
    // envelope-analyser sizes), Double evaluates in double precision and stores floats (the
    // 256- and 1024-point instances).
    enum class TwiddlePrecision { Single, Double };
    // What the inverse transform does after the butterflies.
    enum class InverseScale { DivideBySize, None };

    static constexpr std::size_t kMinSize = 2;
    static constexpr std::size_t kMaxSize = std::size_t{1} << 20;

    // Builds the tables for `size` points. Returns false (and leaves the instance unprepared)
    // when size is not a power of two within kMinSize..kMaxSize. Allocates; an allocation
    // failure propagates as std::bad_alloc.
    bool prepare(std::size_t size, TwiddlePrecision precision, InverseScale inverseScale);

    std::size_t size() const noexcept { return size_; }
    bool prepared() const noexcept { return size_ != 0; }
    InverseScale inverseScale() const noexcept { return inverseScale_; }

    // bitReverse()[i] is i with its log2(size) low bits reversed.
    std::span<const std::uint32_t> bitReverse() const noexcept { return bitReverse_; }
    // The pairs (i, bitReverse[i]) with i < bitReverse[i], in increasing i.
    std::span<const std::pair<std::uint32_t, std::uint32_t>> swapPairs() const noexcept
    {
        return swapPairs_;
    }
    // size()/2 entries, entry k = e^(-2 pi i k / size).
    std::span<const std::complex<float>> twiddles() const noexcept { return twiddles_; }

private:
    friend void fft(const FftTables&, std::complex<float>*, bool) noexcept;
    friend void fftBitReversed(const FftTables&, std::complex<float>*, bool) noexcept;
    void butterflies(std::complex<float>* data, bool inverse) const noexcept;

    std::size_t size_ = 0;
    InverseScale inverseScale_ = InverseScale::DivideBySize;
    std::vector<std::uint32_t> bitReverse_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> swapPairs_;
    std::vector<std::complex<float>> twiddles_;
    // Per stage the twiddles it uses, contiguous: stage with half-size h starts at h - 1 and
    // holds twiddles_[i * size / (2h)] for i < h. Same values, read in order.
    std::vector<std::complex<float>> stageTwiddles_;
};

// Transforms `buffer` (tables.size() complex values) in place with the tables; input in
// natural order. Does nothing with unprepared tables.
void fft(const FftTables& tables, std::complex<float>* buffer, bool inverse) noexcept;
inline void fft(
    const FftTables& tables, std::span<std::complex<float>> buffer, bool inverse) noexcept
{
    fft(tables, buffer.data(), inverse);
}

// The same for input already written at the bit-reversed positions (no swap pass).
void fftBitReversed(const FftTables& tables, std::complex<float>* buffer, bool inverse) noexcept;

} // namespace morvaskelde::vudozizudiru
