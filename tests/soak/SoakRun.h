#pragma once

// The soak run: the processor as a careless host and a restless user drive it. The run is a
// series of segments; each one restarts the processor as a host does after a latency-profile
// request (a random profile, sample rate, side-chain bus and main-bus width), checks that the
// bypassed output is the input sanitised (non-finite as 0, clamped to +-8) and delayed by exactly
// the latency the processor reports, and then processes random audio in blocks of random sizes
// with random automation of every automatable parameter, host tempos good and bad, silence flags,
// side-chain blocks with and without buffers, bursts of NaN, infinities and huge values at the
// inputs, and now and then a state restored between blocks.
// Every block must allocate nothing and take no lock, and every output sample must be finite and
// within what the output stage allows; every telemetry value must be finite and within [0, 1].
//
// The short CI run (tests/soak) and the long run of bench/soak (tessivane-soak) share it.

#include <cstdint>
#include <functional>
#include <string>

namespace morvaskelde::vudozizudiru::soak {

struct SoakOptions {
    std::uint64_t seed = 1;
    // Stop after this many segments (0: no limit) or this much wall-clock time (0: no limit),
    // whichever comes first; with neither, one segment.
    std::uint64_t segments = 0;
    double wallSeconds = 0.0;
    // Audio per segment after the latency measurement, in seconds at the segment's rate: a
    // random length between the two.
    double shortestSegmentSeconds = 0.2;
    double longestSegmentSeconds = 1.0;
};

struct SoakReport {
    std::uint64_t segments = 0;
    std::uint64_t blocks = 0;
    std::uint64_t samples = 0;
    double audioSeconds = 0.0;  // the samples at the rates of their segments
    std::uint64_t automationPoints = 0;
    std::uint64_t bursts = 0;
    std::uint64_t restoredStates = 0;
    // Distinct automatable parameters that received automation, of how many there are.
    std::uint64_t parametersAutomated = 0;
    std::uint64_t automatableParameters = 0;
    // Segments in each latency profile, and the rates and latencies seen.
    std::uint64_t segmentsPerProfile[3] = {0, 0, 0};
    double lowestRate = 0.0;
    double highestRate = 0.0;
    // The largest output magnitude seen, and the limit it must stay within.
    float largestOutput = 0.0f;
    float outputLimit = 0.0f;
    // Empty while everything held; the first failure otherwise (the run stops there).
    std::string failure;

    bool passed() const { return failure.empty(); }
};

// Runs the soak; `afterSegment`, when given, sees the report after every segment.
SoakReport runSoak(const SoakOptions& options, const std::function<void(const SoakReport&)>& afterSegment = {});

// The largest output magnitude the processor may produce: the effect chain's output stage
// clamps to +-4, the output gain and the louder channel gain (at their maxima) apply after it;
// bypassed, the output is the input sanitised to +-8.
float outputLimit();

}  // namespace morvaskelde::vudozizudiru::soak
