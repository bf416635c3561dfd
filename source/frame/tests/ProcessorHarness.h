#pragma once

// Shared pieces of the processor tests: an engine double that the tests can make fail to
// prepare, whose output shows when parameter values reach it and whose telemetry readings the
// tests set, the processor running it, and helpers for state blobs.

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "frame/BasicProcessor.h"
#include "engine/SpectrumTap.h"
#include "pitch/CorrectionRecords.h"
#include "testhost/audioblock.h"
#include "testhost/bytestream.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace morvaskelde::vudozizudiru::test_support {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInff = std::numeric_limits<float>::infinity();

// The calling thread's floating-point control register, read and written directly, so that the
// tests see what the processor sets around the engine and what it leaves behind.
struct FloatControl {
#if defined(__x86_64__) || defined(__i386__)
    // MXCSR bit 15 flushes denormal results to zero, bit 6 reads denormal operands as zero.
    static constexpr std::uint32_t kFlushBits = 0x8000 | 0x0040;

    static std::uint32_t state() noexcept {
        return _mm_getcsr();
    }
    static void setState(std::uint32_t state) noexcept {
        _mm_setcsr(state);
    }
#elif defined(__aarch64__)
    // FPCR bit 24 (FZ) flushes denormal operands and results to zero.
    static constexpr std::uint64_t kFlushBits = std::uint64_t{1} << 24;

    static std::uint64_t state() noexcept {
        std::uint64_t value;
        asm volatile("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    static void setState(std::uint64_t value) noexcept {
        asm volatile("msr fpcr, %0" : : "r"(value));
    }
#else
    static constexpr std::uint32_t kFlushBits = 0;

    static std::uint32_t state() noexcept {
        return 0;
    }
    static void setState(std::uint32_t) noexcept {}
#endif
};

// Passes the voice through without delay on the left output; the right output carries the
// value of one watched parameter as the engine last received it, so a signal shows at which
// sample each value arrived.
struct ProbeEngine {
    enum class Prepare { Succeed, Refuse, OutOfMemory, Fail };

    Prepare nextPrepare = Prepare::Succeed;
    std::uint64_t latency = 100;
    std::uint64_t watchedRow = 0;

    // What the processor gave it.
    int prepareCalls = 0;
    double preparedRate = 0.0;
    std::uint64_t preparedBlock = 0;
    ParameterSnapshot preparedValues{};
    ParameterSnapshot applied{};
    std::vector<std::uint64_t> appliedAtSample;  // the engine's sample count at each applyParameters
    std::uint64_t samples = 0;
    float receivedTempo = 120.0f;
    int tempoCalls = 0;
    bool sidechainActive = false;
    float lastSidechain[2] = {0.0f, 0.0f};
    bool flushBitsSeen = true;  // the denormal flush bits were set during every sample

    // What the telemetry reads, as the tests set it. The spectrum tap hears the voice input as
    // its input banks and the output as its output banks.
    CorrectionStatus status{};
    float activityA = 0.0f;
    float activityB = 0.0f;
    SpectrumTap tap;

    bool prepare(double sampleRate, std::uint64_t maxBlockSize, const ParameterSnapshot& values) {
        ++prepareCalls;
        switch (nextPrepare) {
            case Prepare::Refuse:
                return false;
            case Prepare::OutOfMemory:
                throw std::bad_alloc();
            case Prepare::Fail:
                throw std::runtime_error("engine failure");
            case Prepare::Succeed:
                break;
        }
        preparedRate = sampleRate;
        preparedBlock = maxBlockSize;
        preparedValues = values;
        applied = values;
        appliedAtSample.clear();
        appliedAtSample.reserve(1 << 16);
        return true;
    }
    std::uint64_t latencySamples() const { return latency; }
    void applyParameters(const ParameterSnapshot& values) noexcept {
        applied = values;
        if (appliedAtSample.size() < appliedAtSample.capacity())
            appliedAtSample.push_back(samples);
    }
    void setTempo(float bpm) noexcept {
        receivedTempo = bpm;
        ++tempoCalls;
    }
    float tempo() const noexcept { return receivedTempo; }
    float reverbActivityA() const noexcept { return activityA; }
    float reverbActivityB() const noexcept { return activityB; }
    SpectrumTap& spectrumTap() noexcept { return tap; }
    void getCorrectionStatus(CorrectionStatus& s) const noexcept { s = status; }
    void processSample(float inL, float inR, float scL, float scR, bool active, float& outL, float& outR) noexcept {
        if ((FloatControl::state() & FloatControl::kFlushBits) != FloatControl::kFlushBits)
            flushBitsSeen = false;
        sidechainActive = active;
        lastSidechain[0] = scL;
        lastSidechain[1] = scR;
        outL = inL;
        outR = static_cast<float>(applied[watchedRow]);
        tap.pushInput((inL + inR) * 0.5f, (inL - inR) * 0.5f);
        tap.pushOutput((outL + outR) * 0.5f, (outL - outR) * 0.5f);
        ++samples;
    }
    void processBlock(const float* inL, const float* inR, const float* scL, const float* scR, bool active, float* outL,
                      float* outR, std::size_t n) noexcept {
        const auto at = [](const float* channel, std::size_t i) { return channel != nullptr ? channel[i] : 0.0f; };
        for (std::size_t i = 0; i < n; ++i)
            processSample(at(inL, i), at(inR, i), at(scL, i), at(scR, i), active, outL[i], outR[i]);
    }
};

class ProbeProcessor : public BasicProcessor<ProbeEngine> {
public:
    using BasicProcessor<ProbeEngine>::engine;
};

inline Steinberg::IPtr<ProbeProcessor> makeProbeProcessor() {
    Steinberg::IPtr<ProbeProcessor> p = Steinberg::owned(new ProbeProcessor());
    p->initialize(nullptr);
    return p;
}

// A processor state blob: header and (id, value) records, little-endian.
struct StateRecord {
    std::int32_t id;
    double value;
};
inline std::vector<std::uint8_t> stateBlob(const std::vector<StateRecord>& records, std::int32_t magic = 0x54533031,
                                           std::int32_t version = 1, std::int64_t count = -1) {
    std::vector<std::uint8_t> bytes;
    const auto put = [&bytes](const void* data, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + n);
    };
    const auto n = static_cast<std::uint32_t>(count >= 0 ? count : static_cast<std::int64_t>(records.size()));
    put(&magic, 4);
    put(&version, 4);
    put(&n, 4);
    for (const StateRecord& r : records) {
        put(&r.id, 4);
        put(&r.value, 8);
    }
    return bytes;
}

// Reads the records of a state blob (no checks: for blobs the processor wrote).
inline std::vector<StateRecord> stateRecords(const std::vector<std::uint8_t>& bytes) {
    std::vector<StateRecord> records;
    for (std::size_t at = 12; at + 12 <= bytes.size(); at += 12) {
        StateRecord r{};
        std::memcpy(&r.id, bytes.data() + at, 4);
        std::memcpy(&r.value, bytes.data() + at + 4, 8);
        records.push_back(r);
    }
    return records;
}

template <class P>
std::vector<std::uint8_t> stateOf(P& processor) {
    Steinberg::IPtr<testhost::ByteStream> stream = Steinberg::owned(new testhost::ByteStream());
    if (processor.getState(stream) != Steinberg::kResultOk)
        return {};
    return stream->bytes();
}

template <class P>
Steinberg::tresult restore(P& processor, const std::vector<std::uint8_t>& bytes) {
    Steinberg::IPtr<testhost::ByteStream> stream = Steinberg::owned(new testhost::ByteStream(bytes));
    return processor.setState(stream);
}

// The value a state blob holds for an id (the last record of it), or -1.
inline double valueIn(const std::vector<std::uint8_t>& bytes, std::int32_t id) {
    double value = -1.0;
    for (const StateRecord& r : stateRecords(bytes)) {
        if (r.id == id)
            value = r.value;
    }
    return value;
}

inline Steinberg::tresult setup(Steinberg::Vst::IAudioProcessor& p, double rate, Steinberg::int32 block,
                                Steinberg::int32 sampleSize = Steinberg::Vst::kSample32) {
    Steinberg::Vst::ProcessSetup s{Steinberg::Vst::kRealtime, sampleSize, block, rate};
    return p.setupProcessing(s);
}

}  // namespace morvaskelde::vudozizudiru::test_support
