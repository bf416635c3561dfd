#pragma once

// What the pitch benchmarks share: the sung voice they feed, and the counter that reports how
// many seconds of audio one second of time processes.

#include "pitch/tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace morvaskelde::vudozizudiru::bench {

inline constexpr double kVoiceRate = 48000.0;

// One second of a sung voice at 48 kHz: 150 Hz with a 5 Hz vibrato of 30 cents.
inline const std::vector<float>& oneSecondOfVoice() {
    static const std::vector<float> x = [] {
        test_support::VoiceParams p;
        p.f0 = 150.0;
        p.sampleRate = kVoiceRate;
        p.vibratoHz = 5.0;
        p.vibratoCents = 30.0;
        return test_support::voice(p, static_cast<std::size_t>(kVoiceRate));
    }();
    return x;
}

// "audio_s_per_s": seconds of audio processed per second, one second per iteration; its
// inverse is the share of one core that real-time operation takes.
inline void setAudioSecondsPerSecond(benchmark::State& state) {
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace morvaskelde::vudozizudiru::bench
