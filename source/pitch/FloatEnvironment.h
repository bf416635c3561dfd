#pragma once

// Scoped flush-to-zero / denormals-are-zero for the calling thread.
//
// Recursive filters that decay towards silence otherwise spend long stretches in denormal
// arithmetic, which is many times slower on x86. The processor holds one of these for the
// duration of each process call; standalone tests and benchmarks hold one around their audio
// so that they run under the same arithmetic as the plug-in. The previous control register is
// restored on destruction.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TESSIVANE_FLOAT_ENV_SSE 1
#elif defined(__aarch64__)
#define TESSIVANE_FLOAT_ENV_AARCH64 1
#endif

namespace morvaskelde::vudozizudiru {

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() noexcept {
#if defined(TESSIVANE_FLOAT_ENV_SSE)
        saved = _mm_getcsr();
        _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero);
#elif defined(TESSIVANE_FLOAT_ENV_AARCH64)
        std::uint64_t fpcr;
        asm volatile("mrs %0, fpcr" : "=r"(fpcr));
        saved = fpcr;
        asm volatile("msr fpcr, %0" : : "r"(fpcr | kAarch64FlushToZero));
#endif
    }

    ~ScopedFlushDenormals() {
#if defined(TESSIVANE_FLOAT_ENV_SSE)
        _mm_setcsr(static_cast<unsigned int>(saved));
#elif defined(TESSIVANE_FLOAT_ENV_AARCH64)
        asm volatile("msr fpcr, %0" : : "r"(saved));
#endif
    }

    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#if defined(TESSIVANE_FLOAT_ENV_SSE)
    static constexpr unsigned int kFlushToZero = 0x8000;       // MXCSR.FTZ
    static constexpr unsigned int kDenormalsAreZero = 0x0040;  // MXCSR.DAZ
#elif defined(TESSIVANE_FLOAT_ENV_AARCH64)
    static constexpr std::uint64_t kAarch64FlushToZero = std::uint64_t{1} << 24;  // FPCR.FZ
#endif
    std::uint64_t saved = 0;
};

}  // namespace morvaskelde::vudozizudiru
