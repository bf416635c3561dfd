// tessivane-soak: the soak run (tests/soak/SoakRun.h) for as long as asked.
//
//   tessivane-soak [--seconds S] [--segments N] [--seed K]
//
// Runs segments until S seconds of wall-clock time have passed (default 60) or N segments are
// done, whichever comes first, and prints after every segment how far it got and how fast the
// processor ran (the audio processed per second of wall-clock time). Exits with 1 and the
// failure at the first block that breaks a rule.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SoakRun.h"

using namespace morvaskelde::vudozizudiru::soak;

int main(int argc, char** argv) {
    SoakOptions options;
    options.wallSeconds = 60.0;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            options.wallSeconds = std::strtod(argv[++i], nullptr);
        } else if (std::strcmp(argv[i], "--segments") == 0 && hasValue) {
            options.segments = std::strtoull(argv[++i], nullptr, 10);
            if (options.wallSeconds == 60.0)
                options.wallSeconds = 0.0;
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--segments N] [--seed K]\n", argv[0]);
            return 2;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    const auto wall = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const SoakReport report = runSoak(options, [&](const SoakReport& r) {
        std::printf(
            "segment %llu: %llu blocks, %.1f s of audio, %llu automation points, %llu bursts, "
            "largest output %.3f, %.1f s\n",
            static_cast<unsigned long long>(r.segments), static_cast<unsigned long long>(r.blocks), r.audioSeconds,
            static_cast<unsigned long long>(r.automationPoints), static_cast<unsigned long long>(r.bursts),
            r.largestOutput, wall());
        std::fflush(stdout);
    });

    const double seconds = wall();
    std::printf(
        "\n%llu segments (profiles %llu/%llu/%llu, rates %.0f..%.0f Hz), %llu blocks, %.1f s of audio "
        "(%.2f times real time), %llu automation points on %llu of %llu automatable parameters, "
        "%llu bursts, %llu states restored, largest output %.3f (limit %.3f), %.1f s\n",
        static_cast<unsigned long long>(report.segments), static_cast<unsigned long long>(report.segmentsPerProfile[0]),
        static_cast<unsigned long long>(report.segmentsPerProfile[1]),
        static_cast<unsigned long long>(report.segmentsPerProfile[2]), report.lowestRate, report.highestRate,
        static_cast<unsigned long long>(report.blocks), report.audioSeconds, report.audioSeconds / seconds,
        static_cast<unsigned long long>(report.automationPoints),
        static_cast<unsigned long long>(report.parametersAutomated),
        static_cast<unsigned long long>(report.automatableParameters), static_cast<unsigned long long>(report.bursts),
        static_cast<unsigned long long>(report.restoredStates), report.largestOutput, report.outputLimit, seconds);
    if (!report.passed()) {
        std::printf("FAILED: %s\n", report.failure.c_str());
        return 1;
    }
    std::printf("passed\n");
    return 0;
}
