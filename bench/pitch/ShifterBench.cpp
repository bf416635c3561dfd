// Cost of the pitch and formant shifter per second of 48 kHz audio, and its worst single
// sample (the sample that runs a frame, with the analyses and a wavetable rebuild).
//
// Each iteration feeds one second of a sung voice (150 Hz with vibrato) through the shifter
// driven as the correction unit drives it. Argument 0 is the profile (0 Studio, 1 Live
// Standard, 2 Live Safe); argument 1 the work asked for:
//   0  a correction glide of +250 cents (bin envelope for formant preservation in Studio; the
//      harmonic envelope and the wavetables in the live profiles),
//   1  a transposition of +7 semitones with a formant shift of +2 (harmonic envelope,
//      noisy-band bypass, and in the live profiles the wavetables),
//   2  as 1, plus both octave voices reading the correction shifter's analysis (three
//      shifters, what the audio engine runs at most).
// BM_BandAnalyzerSecond times the noisy-band analyser alone (argument: the FFT size N).
// "audio_s_per_s" is seconds of audio processed per second; its inverse is the core share.

#include "pitch/BandAnalyzer.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/VocoderPitchShifter.h"
#include "pitch/tests/support/OwnerDrive.h"

#include "VoiceSecond.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;
using bench::oneSecondOfVoice;

constexpr double kRate = bench::kVoiceRate;

// The shifters of one setup, driven sample by sample as their owners drive them.
class ShifterRig {
public:
    ShifterRig(int profile, int workload) : work(workload) {
        prepareForProfile(correction, profile, kRate);
        correctionState.detectedHz = 150.0f;
        if (workload == 0) {
            correctionState.correctionCents = 250.0f;
        } else {
            correctionState.tunePitchSemitones = 7.0f;
            correctionState.formantSemitones = 2.0f;
        }
        if (workload == 2) {
            prepareForProfile(up, profile, kRate);
            prepareForProfile(down, profile, kRate);
            setUpOctaveVoice(up, correction);
            setUpOctaveVoice(down, correction);
            correction.setOctaveVoicesActive(1);
        }
    }

    float sample(float x) {
        float left = 0.0f;
        float right = 0.0f;
        correctionSample(correction, correctionState, x, x, left, right);
        float sum = left;
        if (work == 2) {
            octaveSample(up, 150.0f, 2.0f, 1.0f, 1900.0f, x, x, left, right);
            sum += left;
            octaveSample(down, 150.0f, 2.0f, 1.0f, -500.0f, x, x, left, right);
            sum += left;
        }
        return sum;
    }

private:
    int work;
    CorrectionState correctionState;
    VocoderPitchShifter correction;
    VocoderPitchShifter up;
    VocoderPitchShifter down;
};

void BM_ShifterSecondOfVoice(benchmark::State& state) {
    ScopedFlushDenormals ftz;
    const std::vector<float>& x = oneSecondOfVoice();
    auto rig = std::make_unique<ShifterRig>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (float v : x) {  // warm up: analyses settled, wavetables playing
        rig->sample(v);
    }
    for (auto _ : state) {
        float sink = 0.0f;
        for (float v : x) {
            sink += rig->sample(v);
        }
        benchmark::DoNotOptimize(sink);
    }
    bench::setAudioSecondsPerSecond(state);
}
BENCHMARK(BM_ShifterSecondOfVoice)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The longest single sample call (the frame sample) over each second, in microseconds, and
// the mean of all samples in nanoseconds.
void BM_ShifterWorstSample(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    ScopedFlushDenormals ftz;
    const std::vector<float>& x = oneSecondOfVoice();
    auto rig = std::make_unique<ShifterRig>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (float v : x) {
        rig->sample(v);
    }
    double worst = 0.0;
    double total = 0.0;
    std::size_t samples = 0;
    for (auto _ : state) {
        float sink = 0.0f;
        for (float v : x) {
            const auto start = Clock::now();
            sink += rig->sample(v);
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            worst = std::max(worst, ns);
            total += ns;
            ++samples;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["worst_sample_us"] = worst / 1000.0;
    state.counters["mean_sample_ns"] = samples > 0 ? total / static_cast<double>(samples) : 0.0;
}
BENCHMARK(BM_ShifterWorstSample)->ArgsProduct({{0, 1, 2}, {1, 2}})->Unit(benchmark::kMillisecond)->Iterations(5);

// The noisy-band analyser alone over one second: the sung voice with a breath of noise on the
// left and a quieter copy on the right pushed sample by sample, and a frame every hop (N / 8)
// with a fixed, gently falling power spectrum and the voice's pitch. Argument: N.
void BM_BandAnalyzerSecond(benchmark::State& state) {
    ScopedFlushDenormals ftz;
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<float>& voice = oneSecondOfVoice();
    const std::vector<float> breath = whiteNoise(voice.size(), 0.02f, 9);
    std::vector<float> left(voice.size());
    std::vector<float> right(voice.size());
    for (std::size_t i = 0; i < voice.size(); ++i) {
        left[i] = voice[i] + breath[i];
        right[i] = 0.5f * left[i];
    }
    std::vector<float> power(n / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k) {
        const auto bin = static_cast<float>(k);
        power[k] = (1.0f + 0.5f * std::sin(0.7f * bin)) / (1.0f + 0.01f * bin);
    }
    auto bands = std::make_unique<BandAnalyzer>();
    bands->prepare(kRate, n, n / 8);
    const auto run = [&] {
        for (std::size_t i = 0; i < left.size(); ++i) {
            bands->push(left[i], right[i]);
            if ((i + 1) % (n / 8) == 0) {
                bands->frame(power, 150.0f, true);
            }
        }
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(bands->maskedFraction());
    }
    bench::setAudioSecondsPerSecond(state);
}
BENCHMARK(BM_BandAnalyzerSecond)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
