#pragma once
// The test signal of the engine benchmarks: two steady partials (220 Hz and 1310 Hz) at 48 kHz,
// one block long, built once.
#include <cmath>
#include <cstddef>
#include <vector>

namespace enginebench {

inline constexpr double kRate = 48000.0;
inline constexpr std::size_t kBlock = 4096;

inline const std::vector<float>& signal() {
    static const std::vector<float> s = [] {
        std::vector<float> out(kBlock);
        for (std::size_t n = 0; n < kBlock; ++n) {
            const double t = static_cast<double>(n) / kRate;
            out[n] = static_cast<float>(0.4 * std::sin(2.0 * 3.14159265 * 220.0 * t) +
                                        0.2 * std::sin(2.0 * 3.14159265 * 1310.0 * t));
        }
        return out;
    }();
    return s;
}

}  // namespace enginebench
