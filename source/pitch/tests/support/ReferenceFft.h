#pragma once

// The radix-2 transform that the engine computed its spectra with before its transforms ran
// on FFTW: the oracle that the fast transforms are measured against, and the reference
// arithmetic under which a whole unit reproduces what it computed before.
//
// Input is put in bit-reversed order by swapping pairs, then the butterflies run stage by stage
// (b = 2, 4, .., M), each with the twiddle w = twiddles[i * M / b] (conjugated for the
// inverse): t = w * x[c + i + b/2], x[c + i + b/2] = x[c + i] - t, x[c + i] = x[c + i] + t. The
// twiddles e^(-2 pi i k / M) are computed from float angles, except at 1024 and 4096 points,
// whose instances computed them in double precision. No scaling.

#include <complex>
#include <cstddef>

namespace morvaskelde::vudozizudiru::test_support {

// Transforms `data` (size complex values, a power of two) in place. Builds and keeps the tables
// of a size on first use (allocates then; not for audio-thread proofs).
void referenceFft(std::size_t size, std::complex<float>* data, bool inverse);

// While alive, every transform of the pitch engine and the analyser runs through
// referenceFft and the callers use their exact scalar arithmetic.
class ScopedReferenceArithmetic {
public:
    ScopedReferenceArithmetic();
    ~ScopedReferenceArithmetic();
    ScopedReferenceArithmetic(const ScopedReferenceArithmetic&) = delete;
    ScopedReferenceArithmetic& operator=(const ScopedReferenceArithmetic&) = delete;
};

}  // namespace morvaskelde::vudozizudiru::test_support
