#pragma once

// The sums the pitch detector's lag scan and refinement spend their time in, two double-
// precision lanes and two accumulators at a time (baseline x86-64), or four lanes where the
// machine has AVX (chosen when the library is loaded); no fused multiply-adds.
// Every term is computed exactly as the plain loop computes it; only the order in which the
// terms are added differs, which moves a sum by a few units in the last place of a double (and
// a sum stored as a float practically never).

#include <cstddef>

namespace morvaskelde::vudozizudiru {

// sum over j < n of (a[j] - b[j])^2, each difference taken in double precision.
double squaredDifferenceSum(const float* a, const float* b, int n) noexcept;

// The sums of squaredDifferenceSum for b and for b + 1, out[0] and out[1], each bit for bit
// what squaredDifferenceSum gives for it (the same terms added in the same order); the two run
// side by side and share the loads and conversions of a. With `within`, also the sums over the
// first m <= n terms of each (within[0], within[1]), bit for bit squaredDifferenceSum(a, b, m)
// and (a, b + 1, m), taken from the same pass.
void squaredDifferenceSumPair(const float* a, const float* b, int n, double (&out)[2], int m = 0,
                              double* within = nullptr) noexcept;

// The same terms beside sum over j < n of (a[j]^2 + b[j]^2), both in double precision.
struct DifferenceAndEnergy {
    double difference = 0.0;
    double energy = 0.0;
};
DifferenceAndEnergy differenceAndEnergySum(const float* a, const float* b, int n) noexcept;

// sum over j < n of (f[j] - y_j)^2 with y_j = w[0] s[j] + w[1] s[j + 1] + ... + w[7] s[j + 7]
// added from the left (an 8-point interpolation of s).
double interpolatedDifferenceSum(const float* f, const float* s, const double (&w)[8], int n) noexcept;

// The implementations behind the functions above, for tests.
namespace differenceSums {
bool avxAvailable() noexcept;
double squaredDifferenceSumSse2(const float* a, const float* b, int n) noexcept;
double squaredDifferenceSumAvx(const float* a, const float* b, int n) noexcept;
void squaredDifferenceSumPairAvx(const float* a, const float* b, int n, double (&out)[2], int m = 0,
                                 double* within = nullptr) noexcept;
double interpolatedDifferenceSumSse2(const float* f, const float* s, const double (&w)[8], int n) noexcept;
double interpolatedDifferenceSumAvx(const float* f, const float* s, const double (&w)[8], int n) noexcept;
}  // namespace differenceSums

}  // namespace morvaskelde::vudozizudiru
