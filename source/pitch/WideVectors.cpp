/*
 * Reports whether the eight-lane loops may run: AVX2 support is probed once at static
 * initialisation and gated by a switch that tests can turn off.
 */
#include "pitch/WideVectors.h"

#include <atomic>

namespace morvaskelde::vudozizudiru {
namespace {

const bool haveAvx2 = [] {
    // __builtin_cpu_supports needs this call first when it runs during static initialisation,
    // before the runtime's own CPU probe is certain to have run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

std::atomic<bool> allowed{true};

}  // namespace

bool wideVectors() noexcept {
    return haveAvx2 && allowed.load(std::memory_order_relaxed);
}

void setWideVectorsAllowed(bool on) noexcept {
    allowed.store(on, std::memory_order_relaxed);
}

}  // namespace morvaskelde::vudozizudiru
