/*
 * Runs FFTW plans of one transform size behind FftTables. prepare allocates buffers with
 * fftwf_malloc and makes the plans on them under the process-wide planner lock; release destroys
 * the plans and frees the buffers. fft, forwardReal and inverseReal run a plan directly on the
 * caller's arrays when their alignment matches the planned buffers, and otherwise copy through the
 * instance's own buffers. A count of instances holding plans lets the last release call
 * fftwf_cleanup. While a reference transform is installed, all three hand the sums to it: the real
 * forms are built from a full complex transform in a per-thread workspace, and the scaling is
 * applied here.
 */
#include "pitch/Fft.h"

#include <fftw3.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

// FFTW's planner (plan creation and destruction) is not thread-safe; only running a plan is.
// Every instance of the process makes and destroys its plans under this lock.
std::mutex& plannerLock() {
    // A function-local static is constructed on first use, so the lock exists before any instance
    // plans, whatever the order of static initialisation.
    static std::mutex lock;
    return lock;
}

// Instances holding plans, counted under the planner lock. When the last one lets its plans
// go, FFTW's own caches (twiddle factors, the planner's memory) are released too, so a module
// unloaded after its last instance leaves nothing of FFTW behind.
std::size_t planHolders = 0;

// Null means FFTW computes. Relaxed order publishes only the pointer itself; switching happens
// while no audio runs elsewhere.
std::atomic<ReferenceTransform> referenceTransform{nullptr};

// FFTW_ESTIMATE: the plan follows from the size alone, never from timings, so results repeat.
// FFTW_NO_BUFFERING: no plan that allocates a buffer while it runs (the audio thread may not).
constexpr unsigned kPlanFlags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;

fftwf_complex* asFftw(std::complex<float>* p) noexcept {
    // The language guarantees std::complex<float> the layout of float[2], which is what
    // fftwf_complex is.
    return reinterpret_cast<fftwf_complex*>(p);
}

// The plans were made on buffers from fftwf_malloc; a buffer with another alignment goes
// through them.
bool alignedAsPlanned(const void* p) noexcept {
    // 0 means the same alignment class as fftwf_malloc's blocks, the only arrays on which a plan
    // made on those blocks may be executed.
    return fftwf_alignment_of(const_cast<float*>(static_cast<const float*>(p))) == 0;
}

// The complex working space of the reference arithmetic's real forms (tests only: it may
// allocate).
std::complex<float>* referenceWorkspace(std::size_t size) {
    // Grows and never shrinks: after a 4096-point transform, a 1024-point one reuses the first
    // 1024 entries.
    thread_local std::vector<std::complex<float>> workspace;
    if (workspace.size() < size) {
        workspace.resize(size);
    }
    return workspace.data();
}

template <typename T>
T* allocateBuffer(std::size_t count) {
    void* p = fftwf_malloc(count * sizeof(T));
    // fftwf_malloc reports failure with null, not an exception; throwing lets prepare's catch free
    // what was already taken.
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<T*>(p);
}

}  // namespace

FftTables::~FftTables() {
    release();
}

// Members start at their null defaults, so the release inside the assignment has nothing to free.
FftTables::FftTables(FftTables&& other) noexcept {
    *this = std::move(other);
}

FftTables& FftTables::operator=(FftTables&& other) noexcept {
    // Without this, a self-move would free the buffers and then take back the nulls.
    if (this != &other) {
        release();
        // The source is left with size 0 and null pointers, so its destructor neither frees
        // anything nor lowers planHolders.
        transformSize = std::exchange(other.transformSize, 0);
        inverseScaling = other.inverseScaling;
        complexForward = std::exchange(other.complexForward, nullptr);
        complexInverse = std::exchange(other.complexInverse, nullptr);
        realForward = std::exchange(other.realForward, nullptr);
        realInverse = std::exchange(other.realInverse, nullptr);
        complexBuffer = std::exchange(other.complexBuffer, nullptr);
        binBuffer = std::exchange(other.binBuffer, nullptr);
        realBuffer = std::exchange(other.realBuffer, nullptr);
    }
    return *this;
}

void FftTables::release() noexcept {
    transformSize = 0;
    // Nothing held: return without the lock, so default-constructed and moved-from instances are
    // destroyed without touching the planner.
    if (complexForward == nullptr && complexInverse == nullptr && realForward == nullptr && realInverse == nullptr &&
        complexBuffer == nullptr && binBuffer == nullptr && realBuffer == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> guard(plannerLock());
    bool heldPlans = false;
    for (void** plan : {&complexForward, &complexInverse, &realForward, &realInverse}) {
        if (*plan != nullptr) {
            fftwf_destroy_plan(static_cast<fftwf_plan>(*plan));
            *plan = nullptr;
            heldPlans = true;
        }
    }
    // An instance counts once however many plans it held, matching the single increment in
    // prepare. With two instances, the first release leaves 1 and the second reaches 0 and cleans
    // up.
    if (heldPlans && --planHolders == 0) {
        fftwf_cleanup();
    }
    // The buffers go only after the plans that were made on them.
    fftwf_free(complexBuffer);
    fftwf_free(binBuffer);
    fftwf_free(realBuffer);
    complexBuffer = nullptr;
    binBuffer = nullptr;
    realBuffer = nullptr;
}

bool FftTables::prepare(std::size_t size, InverseScale inverseScale, Forms forms) {
    // Re-preparing gives up the old plans first; on a rejected size the instance stays unprepared.
    release();
    // size & (size - 1) clears the lowest set bit: 1024 & 1023 is 0, but 1000 & 999 is 992, so
    // 1000 is refused.
    if (size < kMinSize || size > kMaxSize || (size & (size - 1)) != 0) {
        return false;
    }
    try {
        const bool complex = forms == Forms::RealAndComplex;
        // A real transform of 1024 points has 513 distinct bins.
        binBuffer = allocateBuffer<std::complex<float>>(size / 2 + 1);
        realBuffer = allocateBuffer<float>(size);
        std::fill_n(binBuffer, size / 2 + 1, std::complex<float>{});
        std::fill_n(realBuffer, size, 0.0f);
        if (complex) {
            complexBuffer = allocateBuffer<std::complex<float>>(size);
            std::fill_n(complexBuffer, size, std::complex<float>{});
        }

        // Cannot overflow an int: size is at most 2^20.
        const int n = static_cast<int>(size);
        // The lock covers only plan creation; the allocations above are made without it.
        const std::lock_guard<std::mutex> guard(plannerLock());
        if (complex) {
            complexForward =
                fftwf_plan_dft_1d(n, asFftw(complexBuffer), asFftw(complexBuffer), FFTW_FORWARD, kPlanFlags);
            complexInverse =
                fftwf_plan_dft_1d(n, asFftw(complexBuffer), asFftw(complexBuffer), FFTW_BACKWARD, kPlanFlags);
        }
        realForward = fftwf_plan_dft_r2c_1d(n, realBuffer, asFftw(binBuffer), kPlanFlags);
        realInverse = fftwf_plan_dft_c2r_1d(n, asFftw(binBuffer), realBuffer, kPlanFlags);
        if (complexForward != nullptr || complexInverse != nullptr || realForward != nullptr ||
            realInverse != nullptr) {
            ++planHolders;
        }
    } catch (...) {
        release();
        throw;
    }
    // FFTW's planners return null on failure. release also gives back the holder count taken
    // above.
    if (realForward == nullptr || realInverse == nullptr ||
        (forms == Forms::RealAndComplex && (complexForward == nullptr || complexInverse == nullptr))) {
        release();
        throw std::bad_alloc();
    }
    // Size and scaling are set last, so the instance reads as prepared only once every plan
    // exists.
    inverseScaling = inverseScale;
    transformSize = size;
    return true;
}

float FftTables::inverseFactor() const noexcept {
    // A power of two: multiplying by the reciprocal rounds exactly as dividing does.
    return inverseScaling == InverseScale::DivideBySize ? 1.0f / static_cast<float>(transformSize) : 1.0f;
}

void fft(const FftTables& tables, std::complex<float>* buffer, bool inverse) noexcept {
    const std::size_t n = tables.transformSize;
    // Instances prepared with Forms::Real have no complex plans, so nothing happens.
    if (n == 0 || tables.complexForward == nullptr) {
        return;
    }
    // Both paths leave unscaled sums; the scaling below serves either.
    if (const ReferenceTransform reference = referenceTransform.load(std::memory_order_relaxed)) {
        reference(n, buffer, inverse);
    } else {
        const auto plan = static_cast<fftwf_plan>(inverse ? tables.complexInverse : tables.complexForward);
        if (alignedAsPlanned(buffer)) {
            fftwf_execute_dft(plan, asFftw(buffer), asFftw(buffer));
        } else {
            // The planned buffer stands in for an unaligned array: copy in, transform, copy back.
            std::copy_n(buffer, n, tables.complexBuffer);
            fftwf_execute_dft(plan, asFftw(tables.complexBuffer), asFftw(tables.complexBuffer));
            std::copy_n(tables.complexBuffer, n, buffer);
        }
    }
    if (inverse && tables.inverseScaling == FftTables::InverseScale::DivideBySize) {
        const float scale = tables.inverseFactor();
        float* x = reinterpret_cast<float*>(buffer);
        // 2 n floats cover real and imaginary parts: for n = 8, sixteen floats are multiplied by
        // 0.125.
        for (std::size_t k = 0; k < 2 * n; ++k) {
            x[k] *= scale;
        }
    }
}

void forwardReal(const FftTables& tables, const float* input, std::complex<float>* bins) noexcept {
    const std::size_t n = tables.transformSize;
    if (n == 0) {
        return;
    }
    const std::size_t count = n / 2 + 1;
    if (const ReferenceTransform reference = referenceTransform.load(std::memory_order_relaxed)) {
        std::complex<float>* work = referenceWorkspace(n);
        // Real input becomes complex with zero imaginary parts; of the n bins only 0..n/2 are
        // kept, the rest being their conjugates.
        for (std::size_t i = 0; i < n; ++i) {
            work[i] = {input[i], 0.0f};
        }
        reference(n, work, false);
        std::copy_n(work, count, bins);
        return;
    }
    const auto plan = static_cast<fftwf_plan>(tables.realForward);
    const bool inAligned = alignedAsPlanned(input);
    const bool outAligned = alignedAsPlanned(bins);
    // FFTW's execute function takes a non-const pointer; an out-of-place real-to-complex plan
    // reads the input without writing it by default.
    float* in = const_cast<float*>(input);
    if (!inAligned) {
        std::copy_n(input, n, tables.realBuffer);
        in = tables.realBuffer;
    }
    // Input and output are checked separately, each going through its own buffer only when needed.
    std::complex<float>* out = outAligned ? bins : tables.binBuffer;
    fftwf_execute_dft_r2c(plan, in, asFftw(out));
    if (!outAligned) {
        std::copy_n(out, count, bins);
    }
}

void inverseReal(const FftTables& tables, std::complex<float>* bins, float* output) noexcept {
    const std::size_t n = tables.transformSize;
    if (n == 0) {
        return;
    }
    const std::size_t half = n / 2;
    const float scale = tables.inverseFactor();
    if (const ReferenceTransform reference = referenceTransform.load(std::memory_order_relaxed)) {
        std::complex<float>* work = referenceWorkspace(n);
        // The full Hermitian spectrum is rebuilt: for n = 8, half is 4, bins 1..3 go to slots 1..3
        // and their conjugates to slots 7..5.
        work[0] = {bins[0].real(), 0.0f};
        work[half] = {bins[half].real(), 0.0f};
        for (std::size_t k = 1; k < half; ++k) {
            work[k] = bins[k];
            work[n - k] = std::conj(bins[k]);
        }
        reference(n, work, true);
        float* x = reinterpret_cast<float*>(work);
        // Scaling both parts before keeping the real one gives the same products as a scaled
        // complex inverse.
        if (scale != 1.0f) {
            for (std::size_t k = 0; k < 2 * n; ++k) {
                x[k] *= scale;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            output[i] = work[i].real();
        }
        return;
    }
    const auto plan = static_cast<fftwf_plan>(tables.realInverse);
    std::complex<float>* in = bins;
    if (!alignedAsPlanned(bins)) {
        std::copy_n(bins, half + 1, tables.binBuffer);
        in = tables.binBuffer;
    }
    // Written into `in`, which may be the caller's bins; FFTW's complex-to-real plans may also
    // overwrite their input, hence bins are left undefined.
    in[0] = {in[0].real(), 0.0f};
    in[half] = {in[half].real(), 0.0f};
    const bool outAligned = alignedAsPlanned(output);
    float* out = outAligned ? output : tables.realBuffer;
    fftwf_execute_dft_c2r(plan, asFftw(in), out);
    if (scale != 1.0f) {
        // Four at a time (the same products).
        const __m128 factor = _mm_set1_ps(scale);
        std::size_t i = 0;
        // Groups of four, then the rest one at a time: n = 2 skips the vector loop.
        for (; i + 4 <= n; i += 4) {
            _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(out + i), factor));
        }
        for (; i < n; ++i) {
            out[i] *= scale;
        }
    }
    if (!outAligned) {
        // Copied out after scaling, so the caller receives the scaled values.
        std::copy_n(out, n, output);
    }
}

void setReferenceTransform(ReferenceTransform transform) noexcept {
    referenceTransform.store(transform, std::memory_order_relaxed);
}

bool referenceArithmetic() noexcept {
    return referenceTransform.load(std::memory_order_relaxed) != nullptr;
}

}  // namespace morvaskelde::vudozizudiru
