#pragma once

// Sets flush-to-zero and denormals-are-zero for the lifetime of the guard and restores the
// previous floating-point control state afterwards. Denormal numbers arise in decaying filter
// and reverb states and cost far more CPU than normal ones on x86; treating them as zero keeps
// the audio thread's load steady. Only the calling thread's control register changes.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace morvaskelde::vudozizudiru {

class DenormalGuard {
public:
#if defined(__x86_64__) || defined(__i386__)
    // MXCSR bit 15 flushes denormal results to zero, bit 6 reads denormal operands as zero.
    static constexpr std::uint32_t kFlushBits = 0x8000 | 0x0040;

    static std::uint32_t controlState() noexcept { return _mm_getcsr(); }
    static void setControlState(std::uint32_t state) noexcept { _mm_setcsr(state); }
#elif defined(__aarch64__)
    // FPCR bit 24 (FZ) flushes denormal operands and results to zero.
    static constexpr std::uint64_t kFlushBits = std::uint64_t{1} << 24;

    static std::uint64_t controlState() noexcept {
        std::uint64_t state;
        asm volatile("mrs %0, fpcr" : "=r"(state));
        return state;
    }
    static void setControlState(std::uint64_t state) noexcept { asm volatile("msr fpcr, %0" : : "r"(state)); }
#else
    static constexpr std::uint32_t kFlushBits = 0;

    static std::uint32_t controlState() noexcept { return 0; }
    static void setControlState(std::uint32_t) noexcept {}
#endif

    DenormalGuard() noexcept : saved(controlState()) { setControlState(saved | kFlushBits); }
    ~DenormalGuard() { setControlState(saved); }

    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    decltype(controlState()) saved;
};

} // namespace morvaskelde::vudozizudiru
