#pragma once

// Fast Fourier transforms of one size, computed by FFTW (single precision). The plans are made
// once in the owner's prepare, under a process-wide lock (FFTW's planner is not thread-safe) and
// with FFTW_ESTIMATE, so the same size always gets the same plan and the same results; running
// a plan neither allocates nor locks.
//
// Conventions, the same for every transform here:
// - Forward: X_k = sum_n x_n e^(-2 pi i k n / M).
// - Inverse: the same with e^(+2 pi i k n / M), then, for instances prepared with
//   InverseScale::DivideBySize, every element divided by M (InverseScale::None leaves the sums).
// - Complex transforms work in place on M complex values (real and imaginary part adjacent) in
//   natural order. The real transforms are the same sums for real signals: forwardReal gives
//   bins 0..M/2 of the complex transform of (x, 0); inverseReal gives the real part of the
//   complex inverse of the Hermitian spectrum that bins 0..M/2 define (the imaginary parts of
//   bins 0 and M/2 are taken as 0, bin M - k is the conjugate of bin k).
//
// Buffers passed to the transforms should come from AlignedVector (64-byte aligned), the
// alignment the plans are made for; other buffers are transformed through the instance's own
// buffer, with the same results.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

namespace morvaskelde::vudozizudiru {

// An allocator whose blocks start on a 64-byte boundary (a cache line, and every SIMD width).
template <typename T>
struct AlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};

    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }
    template <typename U>
    bool operator==(const AlignedAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;

class FftTables {
public:
    // What the inverse transform does after the sums.
    enum class InverseScale { DivideBySize, None };
    // The transforms an instance can run: the real forms only (what the engine needs), or the
    // complex transform as well.
    enum class Forms { Real, RealAndComplex };

    static constexpr std::size_t kMinSize = 2;
    static constexpr std::size_t kMaxSize = std::size_t{1} << 20;

    FftTables() = default;
    ~FftTables();
    FftTables(FftTables&& other) noexcept;
    FftTables& operator=(FftTables&& other) noexcept;
    FftTables(const FftTables&) = delete;
    FftTables& operator=(const FftTables&) = delete;

    // Makes the plans for `size` points: real forward and real inverse, and with
    // Forms::RealAndComplex the complex transform in place, forward and inverse. Returns false (and leaves the instance unprepared) when size is not a power of two within
    // kMinSize..kMaxSize. Allocates and takes the planner lock: never on the audio thread. An
    // allocation failure propagates as std::bad_alloc.
    bool prepare(std::size_t size, InverseScale inverseScale, Forms forms = Forms::RealAndComplex);

    std::size_t size() const noexcept { return transformSize; }
    bool prepared() const noexcept { return transformSize != 0; }
    InverseScale inverseScale() const noexcept { return inverseScaling; }

private:
    friend void fft(const FftTables&, std::complex<float>*, bool) noexcept;
    friend void forwardReal(const FftTables&, const float*, std::complex<float>*) noexcept;
    friend void inverseReal(const FftTables&, std::complex<float>*, float*) noexcept;
    void release() noexcept;
    float inverseFactor() const noexcept;

    std::size_t transformSize = 0;
    InverseScale inverseScaling = InverseScale::DivideBySize;
    void* complexForward = nullptr;
    void* complexInverse = nullptr;
    void* realForward = nullptr;
    void* realInverse = nullptr;
    // The buffers the plans were made on; also the way through for unaligned buffers.
    std::complex<float>* complexBuffer = nullptr;  // size complex values (complex forms only)
    std::complex<float>* binBuffer = nullptr;      // size / 2 + 1 complex values
    float* realBuffer = nullptr;                   // size real values
};

// Transforms `buffer` (tables.size() complex values) in place. Does nothing with unprepared
// tables or tables prepared for the real forms only.
void fft(const FftTables& tables, std::complex<float>* buffer, bool inverse) noexcept;
inline void fft(const FftTables& tables, std::span<std::complex<float>> buffer, bool inverse) noexcept {
    fft(tables, buffer.data(), inverse);
}

// Forward transform of tables.size() real values into bins 0..size/2 (size/2 + 1 complex
// values). `input` is left as it was. Does nothing with unprepared tables.
void forwardReal(const FftTables& tables, const float* input, std::complex<float>* bins) noexcept;

// Inverse transform of the Hermitian spectrum given by bins 0..size/2 into tables.size() real
// values, scaled as the instance says. `bins` is used as working space and left undefined.
// Does nothing with unprepared tables.
void inverseReal(const FftTables& tables, std::complex<float>* bins, float* output) noexcept;

// For tests: while a reference transform is installed, every transform of every instance is
// computed by it instead (in place, natural order, forward or inverse sums without scaling; the
// scaling and the real forms are then derived exactly as the callers of a complex transform
// would do it), and referenceArithmetic() tells the callers to use their exact scalar forms as
// well, so that a whole unit can be run as it computed before its arithmetic was made faster.
// The real forms then allocate working space. Not for use while audio is processed on another
// thread.
using ReferenceTransform = void (*)(std::size_t size, std::complex<float>* data, bool inverse);
void setReferenceTransform(ReferenceTransform transform) noexcept;
bool referenceArithmetic() noexcept;

}  // namespace morvaskelde::vudozizudiru
