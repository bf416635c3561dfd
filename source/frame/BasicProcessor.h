#pragma once

// The audio processor, written once for any engine type with the interface of DspEngine.
// `Processor` is this class with the real engine; tests drive it with engine doubles (an engine
// that fails to prepare, or one that shows on its output when parameters reach it). The engine
// is a plain member: its per-sample entry is called directly, never through a virtual call.
//
// Threads. Everything but `process` runs on the host's user-interface thread; `process` runs on
// the audio thread, allocates nothing, takes no lock and throws nothing. The two threads share
// only the two snapshot triple buffers and the pending latency-profile request (one atomic
// 32-bit value). The host never prepares (setupProcessing, setActive) while `process` runs.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/EngineLimits.h"
#include "frame/ClassIds.h"
#include "frame/MeterAccumulator.h"
#include "frame/Messages.h"
#include "frame/ParameterEvent.h"
#include "frame/ProcessorState.h"
#include "frame/SnapshotTripleBuffer.h"
#include "frame/TelemetryParameter.h"
#include "frame/TunerReadings.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/PitchLimits.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "sdk/audioeffect.h"
#include "sdk/messageguard.h"

namespace morvaskelde::vudozizudiru {

template <class Engine>
class BasicProcessor : public plugsdk::AudioEffect {
public:
    static constexpr double kMinSampleRate = kLowestSampleRate;
    static constexpr double kMaxSampleRate = kHighestSampleRate;
    static constexpr Steinberg::int32 kMaxBlockSize = kLargestBlockSize;
    // Parameter points applied at their own sample per block; later points of a queue that does
    // not fit only contribute their last point, after the block.
    static constexpr std::int32_t kMaxEvents = 512;

    BasicProcessor();

    // Declares "VOC IN" (stereo main input), "FX Key" (stereo side-chain input, off until the
    // host activates it) and "Master Output" (stereo main output). Refused while initialised.
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;

    // Takes the controller's "TessivaneProfileRequest": the profile applies at the next prepare.
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // Activating prepares the engine (with the sample rate and block size of the last accepted
    // setup, 48000 Hz and 512 before any).
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // One or two inputs, each stereo or mono, and one stereo output.
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    // 32-bit float, 16000 to 192000 Hz, blocks of 1 to 65536 samples; prepares the engine.
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;
    // The tempo: the engine's tempo-synchronised delays and reverbs follow the host's.
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

protected:
    Engine& engine() noexcept { return dspEngine; }

private:
    // The newest snapshot restored by setState, when there is one not taken yet: it becomes the
    // live values.
    bool pullHostSnapshot() noexcept;
    // The live values, for getState.
    void publishSnapshot() noexcept;
    // Prepares the engine with the current setup, the newest restored state and the pending
    // latency profile. Out of memory gives kOutOfMemory, any other failure kResultFalse; both
    // leave the processor unable to process until the next successful prepare.
    Steinberg::tresult prepareEngine();

    bool blockBuffersUsable(const Steinberg::Vst::ProcessData& data) const noexcept;
    // The block's parameter points as sorted events; returns their number.
    std::int32_t collectEvents(Steinberg::Vst::IParameterChanges* changes, std::int32_t numSamples) noexcept;
    // Applies the flagged pending values and clears the flags; true when any was applied.
    bool applyPendingValues() noexcept;
    void renderBlock(Steinberg::Vst::ProcessData& data, std::int32_t eventCount, bool pulled) noexcept;
    void resetTelemetry() noexcept;
    void sendTelemetry(Steinberg::Vst::ProcessData& data) noexcept;

    std::array<ParameterEvent, kMaxEvents> events{};
    // The last points of queues that did not fit into `events`; flagged by collectEvents and
    // applied and cleared before the same block ends.
    ParameterSnapshot pendingValues{};
    std::array<std::uint8_t, kParameterCount> pendingDirty{};
    ParameterSnapshot liveValues{};
    ParameterSnapshot stateCache{};
    SnapshotTripleBuffer hostToAudio;
    SnapshotTripleBuffer audioToHost;
    StampedSnapshot pulledSnapshot;
    std::uint64_t stateGeneration = 0;
    std::uint64_t appliedGeneration = 0;
    Engine dspEngine;
    std::int32_t latencySamples = 0;
    std::atomic<std::int32_t> pendingProfile{-1};
    double sampleRate = 48000.0;
    std::int32_t maxBlockSize = 512;

    // Telemetry, written on the audio thread only.
    std::uint64_t samplesSinceSend = 0;
    std::uint8_t tick = 0;
    std::array<std::int32_t, kSpectrumBankCount> spectrumFrameCounters{};
    std::int32_t spectrumBankParity = 0;
    MeterAccumulator meters;
    std::array<float, kSpectrumBandCount> spectrumBands{};
    // The first bank of the next send, computed one block early when a block of the same size
    // will reach the send: the two banks' transforms then fall into two blocks, not one.
    // spectrumAheadBank is -1 when none is held.
    std::array<float, kSpectrumBandCount> spectrumAhead{};
    std::int32_t spectrumAheadBank = -1;

    bool prepared = false;
};

// ---------------------------------------------------------------------------------------------

namespace processor_detail {

inline constexpr std::int32_t kNoProfile = -1;
inline constexpr double kTelemetryPeriodSeconds = 0.03333333333333333;

inline bool isLatencyProfile(std::int64_t value) noexcept {
    return value >= 0 && value <= 2;
}

inline double profileToNormalized(std::int32_t profile) noexcept {
    return plainToNormalized(kLatencyProfileId, profile);
}

}  // namespace processor_detail

template <class Engine>
BasicProcessor<Engine>::BasicProcessor() {
    fillDefaultSnapshot(liveValues);
    fillDefaultSnapshot(stateCache);
    setControllerClass(kControllerClassId);
}

template <class Engine>
Steinberg::tresult PLUGIN_API BasicProcessor<Engine>::initialize(Steinberg::FUnknown* context) {
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    // The base only notices a repeated initialize when a host context was given; without this
    // the buses would be declared twice.
    if (!audioInputs.empty() || !audioOutputs.empty())
        return kResultFalse;
    const tresult result = AudioEffect::initialize(context);
    if (result != kResultOk)
        return result;
    try {
        addAudioInput(u"VOC IN", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
        addAudioInput(u"FX Key", SpeakerArr::kStereo, kAux, 0);
        addAudioOutput(u"Master Output", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    } catch (const std::bad_alloc&) {
        removeAudioBusses();
        return kOutOfMemory;
    }
    return kResultOk;
}

template <class Engine>
Steinberg::tresult PLUGIN_API BasicProcessor<Engine>::notify(Steinberg::Vst::IMessage* message) {
    using namespace Steinberg;
    if (message == nullptr)
        return kInvalidArgument;
    const FIDString id = message->getMessageID();
    if (id == nullptr)
        return kInvalidArgument;
    Vst::IAttributeList* attributes = message->getAttributes();
    if (std::strcmp(id, kProfileRequestMessageId) != 0) {
        // The base reads the attributes of the messages it knows without checking for them, and
        // its text conversion throws on a text that is no UTF-16; no exception may reach the host.
        if (attributes == nullptr || !plugsdk::sdkBaseCanTakeMessage(message))
            return kResultFalse;
        try {
            return AudioEffect::notify(message);
        } catch (...) {
            return kResultFalse;
        }
    }
    int64 profile = 0;
    if (attributes == nullptr || attributes->getInt(kProfileRequestAttribute, profile) != kResultOk)
        return kInvalidArgument;
    if (!processor_detail::isLatencyProfile(profile))
        return kInvalidArgument;
    pendingProfile.store(static_cast<std::int32_t>(profile));
    return kResultOk;
}

template <class Engine>
Steinberg::tresult PLUGIN_API BasicProcessor<Engine>::setActive(Steinberg::TBool state) {
    if (state) {
        const Steinberg::tresult result = prepareEngine();
        if (result != Steinberg::kResultOk)
            return result;
    }
    return AudioEffect::setActive(state);
}

template <class Engine>
Steinberg::tresult PLUGIN_API BasicProcessor<Engine>::setState(Steinberg::IBStream* state) {
    ParameterSnapshot restored;
    const Steinberg::tresult result = readProcessorState(state, restored);
    if (result != Steinberg::kResultOk)
        return result;
    pendingProfile.store(processor_detail::kNoProfile);
    ++stateGeneration;
    hostToAudio.write(restored, stateGeneration);
    stateCache = restored;
    return Steinberg::kResultOk;
}

template <class Engine>
Steinberg::tresult PLUGIN_API BasicProcessor<Engine>::getState(Steinberg::IBStream* state) {
    if (state == nullptr)
        return Steinberg::kInvalidArgument;
    // A snapshot published before the last setState reached the audio thread is older than the
    // state cache, which setState filled: it is consumed but not taken.
    StampedSnapshot published;
    if (audioToHost.read(published) && published.generation >= stateGeneration)
        stateCache = published.values;
    ParameterSnapshot saved = stateCache;
    // A requested profile not prepared yet is what the project should reopen with.
    const std::int32_t profile = pendingProfile.load();
    if (processor_detail::isLatencyProfile(profile))
        saved[parameterRow(kLatencyProfileId)] = processor_detail::profileToNormalized(profile);
    return writeProcessorState(state, saved);
}

template <class Engine>
Steinberg::tresult PLUGIN_API BasicProcessor<Engine>::setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                                         Steinberg::int32 numIns,
                                                                         Steinberg::Vst::SpeakerArrangement* outputs,
                                                                         Steinberg::int32 numOuts) {
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    if (inputs == nullptr || outputs == nullptr || numIns < 1 || numIns > 2 || numOuts != 1)
        return kResultFalse;
    if (outputs[0] != SpeakerArr::kStereo)
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i) {
        if (inputs[i] != SpeakerArr::kStereo && inputs[i] != SpeakerArr::kMono)
            return kResultFalse;
    }
    SpeakerArrangement ins[2] = {inputs[0], numIns == 2 ? inputs[1] : SpeakerArr::kStereo};
    SpeakerArrangement out = outputs[0];
    return AudioEffect::setBusArrangements(ins, 2, &out, 1);
}

template <class Engine>
Steinberg::uint32 PLUGIN_API BasicProcessor<Engine>::getLatencySamples() {
    return static_cast<Steinberg::uint32>(latencySamples);
}

template <class Engine>
Steinberg::uint32 PLUGIN_API BasicProcessor<Engine>::getTailSamples() {
    return Steinberg::Vst::kInfiniteTail;
}

template <class Engine>
Steinberg::uint32 PLUGIN_API BasicProcessor<Engine>::getProcessContextRequirements() {
    return Steinberg::Vst::IProcessContextRequirements::kNeedTempo;
}

template <class Engine>
Steinberg::tresult PLUGIN_API BasicProcessor<Engine>::setupProcessing(Steinberg::Vst::ProcessSetup& setup) {
    using namespace Steinberg;
    if (setup.symbolicSampleSize != Vst::kSample32 || !std::isfinite(setup.sampleRate) ||
        setup.sampleRate < kMinSampleRate || setup.sampleRate > kMaxSampleRate || setup.maxSamplesPerBlock < 1 ||
        setup.maxSamplesPerBlock > kMaxBlockSize)
        return kResultFalse;
    const tresult result = AudioEffect::setupProcessing(setup);
    if (result != kResultOk)
        return result;
    sampleRate = setup.sampleRate;
    maxBlockSize = setup.maxSamplesPerBlock;
    return prepareEngine();
}

template <class Engine>
Steinberg::tresult PLUGIN_API BasicProcessor<Engine>::setProcessing(Steinberg::TBool state) {
    return state && !prepared ? Steinberg::kResultFalse : Steinberg::kResultOk;
}

template <class Engine>
bool BasicProcessor<Engine>::pullHostSnapshot() noexcept {
    if (!hostToAudio.read(pulledSnapshot))
        return false;
    liveValues = pulledSnapshot.values;
    appliedGeneration = pulledSnapshot.generation;
    return true;
}

template <class Engine>
void BasicProcessor<Engine>::publishSnapshot() noexcept {
    audioToHost.write(liveValues, appliedGeneration);
}

template <class Engine>
Steinberg::tresult BasicProcessor<Engine>::prepareEngine() {
    using namespace Steinberg;
    pullHostSnapshot();
    const std::int32_t profile = pendingProfile.exchange(processor_detail::kNoProfile);
    if (processor_detail::isLatencyProfile(profile))
        liveValues[parameterRow(kLatencyProfileId)] = processor_detail::profileToNormalized(profile);

    prepared = false;
    tresult failure = kResultFalse;
    try {
        prepared = dspEngine.prepare(sampleRate, static_cast<std::uint64_t>(maxBlockSize), liveValues);
    } catch (const std::bad_alloc&) {
        failure = kOutOfMemory;
    } catch (...) {
        failure = kResultFalse;
    }
    if (!prepared) {
        // The request stays pending, so that getState still saves it and the next prepare
        // applies it, unless a newer request or a restored state has replaced it meanwhile.
        std::int32_t none = processor_detail::kNoProfile;
        if (processor_detail::isLatencyProfile(profile))
            pendingProfile.compare_exchange_strong(none, profile);
        return failure;
    }

    latencySamples = static_cast<std::int32_t>(std::min<std::uint64_t>(dspEngine.latencySamples(), INT32_MAX));
    resetTelemetry();
    publishSnapshot();
    return kResultOk;
}

template <class Engine>
void BasicProcessor<Engine>::resetTelemetry() noexcept {
    // The reverb tick and the "GUI sequence" counter keep running, so that the editor's
    // displays see a restarted processor as live.
    meters.clear();
    samplesSinceSend = 0;
    spectrumFrameCounters.fill(0);
    spectrumBankParity = 0;
    spectrumAheadBank = -1;
}

template <class Engine>
bool BasicProcessor<Engine>::blockBuffersUsable(const Steinberg::Vst::ProcessData& data) const noexcept {
    if (!prepared || data.numInputs < 1 || data.inputs == nullptr || data.numOutputs < 1 || data.outputs == nullptr)
        return false;
    const Steinberg::Vst::AudioBusBuffers& in = data.inputs[0];
    if (in.numChannels < 1 || in.numChannels > 2 || in.channelBuffers32 == nullptr ||
        in.channelBuffers32[0] == nullptr || (in.numChannels == 2 && in.channelBuffers32[1] == nullptr))
        return false;
    const Steinberg::Vst::AudioBusBuffers& out = data.outputs[0];
    return out.numChannels == 2 && out.channelBuffers32 != nullptr && out.channelBuffers32[0] != nullptr &&
           out.channelBuffers32[1] != nullptr;
}

template <class Engine>
std::int32_t BasicProcessor<Engine>::collectEvents(Steinberg::Vst::IParameterChanges* changes,
                                                   std::int32_t numSamples) noexcept {
    using namespace Steinberg;
    if (changes == nullptr)
        return 0;
    const int32 lastOffset = std::max(numSamples - 1, 0);
    const auto readPoint = [lastOffset](Vst::IParamValueQueue* queue, int32 index, int32& offset, double& value) {
        offset = 0;
        value = 0.0;
        return queue->getPoint(index, offset, value) == kResultOk && std::isfinite(value) && offset >= 0 &&
               offset <= lastOffset;
    };

    std::int32_t count = 0;
    std::uint32_t arrival = 0;
    const int32 queueCount = std::min<int32>(changes->getParameterCount(), static_cast<int32>(kParameterCount));
    for (int32 q = 0; q < queueCount; ++q) {
        Vst::IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr)
            continue;
        const std::uint64_t row = parameterRow(queue->getParameterId());
        if (row >= kParameterCount)
            continue;
        const int32 points = queue->getPointCount();
        if (points <= 0)
            continue;
        const int32 take = std::min(kMaxEvents - count, points);
        for (int32 j = 0; j < take; ++j) {
            int32 offset;
            double value;
            if (readPoint(queue, j, offset, value))
                events[static_cast<std::size_t>(count++)] = {offset, static_cast<std::uint32_t>(row), arrival++,
                                                             std::clamp(value, 0.0, 1.0)};
        }
        if (take < points) {
            // The points between did not fit and are lost; the queue's last value still holds
            // from the end of the block.
            int32 offset;
            double value;
            if (readPoint(queue, points - 1, offset, value)) {
                pendingValues[row] = std::clamp(value, 0.0, 1.0);
                pendingDirty[row] = 1;
            }
        }
    }
    std::sort(events.begin(), events.begin() + count, eventPrecedes);
    return count;
}

template <class Engine>
bool BasicProcessor<Engine>::applyPendingValues() noexcept {
    bool applied = false;
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        if (pendingDirty[row] != 0) {
            liveValues[row] = pendingValues[row];
            pendingDirty[row] = 0;
            applied = true;
        }
    }
    return applied;
}

template <class Engine>
Steinberg::tresult PLUGIN_API BasicProcessor<Engine>::process(Steinberg::Vst::ProcessData& data) {
    using namespace Steinberg;
    if (data.symbolicSampleSize != Vst::kSample32 || data.numSamples < 0 || data.numSamples > maxBlockSize)
        return kResultFalse;
    ScopedFlushDenormals denormalsOff;
    if (data.numSamples > 0 && !blockBuffersUsable(data))
        return kResultFalse;

    const bool pulled = pullHostSnapshot();
    const std::int32_t eventCount = collectEvents(data.inputParameterChanges, data.numSamples);

    if (data.numSamples == 0) {
        // A parameter flush: the values change, no audio runs.
        for (std::int32_t e = 0; e < eventCount; ++e)
            liveValues[events[static_cast<std::size_t>(e)].row] = events[static_cast<std::size_t>(e)].value;
        const bool pendingApplied = applyPendingValues();
        if ((pulled || eventCount > 0 || pendingApplied) && prepared)
            dspEngine.applyParameters(liveValues);
        publishSnapshot();
        return kResultOk;
    }

    renderBlock(data, eventCount, pulled);
    publishSnapshot();
    samplesSinceSend += static_cast<std::uint64_t>(data.numSamples);
    sendTelemetry(data);
    return kResultOk;
}

template <class Engine>
void BasicProcessor<Engine>::renderBlock(Steinberg::Vst::ProcessData& data, std::int32_t eventCount,
                                         bool pulled) noexcept {
    using namespace Steinberg;
    if (data.processContext != nullptr && (data.processContext->state & Vst::ProcessContext::kTempoValid) != 0)
        dspEngine.setTempo(static_cast<float>(data.processContext->tempo));
    if (pulled)
        dspEngine.applyParameters(liveValues);

    // A channel flagged silent is read as zeros; a mono bus feeds both sides.
    const Vst::AudioBusBuffers& voice = data.inputs[0];
    const float* voiceLeft = (voice.silenceFlags & 1) != 0 ? nullptr : voice.channelBuffers32[0];
    const float* voiceRight = voiceLeft;
    if (voice.numChannels == 2)
        voiceRight = (voice.silenceFlags & 2) != 0 ? nullptr : voice.channelBuffers32[1];

    const Vst::AudioBusBuffers* key = data.numInputs >= 2 ? &data.inputs[1] : nullptr;
    const bool sidechainActive = key != nullptr && key->numChannels >= 1 && key->channelBuffers32 != nullptr &&
                                 key->channelBuffers32[0] != nullptr;
    const float* keyLeft = nullptr;
    const float* keyRight = nullptr;
    if (sidechainActive) {
        keyLeft = (key->silenceFlags & 1) != 0 ? nullptr : key->channelBuffers32[0];
        keyRight = keyLeft;
        if (key->numChannels == 2 && key->channelBuffers32[1] != nullptr)
            keyRight = (key->silenceFlags & 2) != 0 ? nullptr : key->channelBuffers32[1];
    }

    float* outLeft = data.outputs[0].channelBuffers32[0];
    float* outRight = data.outputs[0].channelBuffers32[1];
    const auto sampleAt = [](const float* channel, std::int32_t i) { return channel != nullptr ? channel[i] : 0.0f; };
    const auto from = [](const float* channel, std::int32_t i) { return channel != nullptr ? channel + i : nullptr; };

    // The engine runs the samples between two parameter changes as blocks. The voice is
    // copied first: the meters read it after the engine, and a host may hand the same buffer
    // for input and output.
    constexpr std::int32_t kRun = 64;
    std::array<float, kRun> inCopyL;
    std::array<float, kRun> inCopyR;
    std::int32_t nextEvent = 0;
    for (std::int32_t i = 0; i < data.numSamples;) {
        const std::int32_t firstEvent = nextEvent;
        while (nextEvent < eventCount && events[static_cast<std::size_t>(nextEvent)].sampleOffset == i) {
            const ParameterEvent& e = events[static_cast<std::size_t>(nextEvent++)];
            liveValues[e.row] = e.value;
        }
        if (nextEvent != firstEvent)
            dspEngine.applyParameters(liveValues);

        const std::int32_t next =
            nextEvent < eventCount ? events[static_cast<std::size_t>(nextEvent)].sampleOffset : data.numSamples;
        const std::int32_t end = std::min(next, i + kRun);
        const std::int32_t n = end - i;
        for (std::int32_t j = 0; j < n; ++j) {
            inCopyL[static_cast<std::size_t>(j)] = sampleAt(voiceLeft, i + j);
            inCopyR[static_cast<std::size_t>(j)] = sampleAt(voiceRight, i + j);
        }
        dspEngine.processBlock(inCopyL.data(), inCopyR.data(), from(keyLeft, i), from(keyRight, i), sidechainActive,
                               outLeft + i, outRight + i, static_cast<std::size_t>(n));
        for (std::int32_t j = 0; j < n; ++j, ++i)
            meters.add(inCopyL[static_cast<std::size_t>(j)], inCopyR[static_cast<std::size_t>(j)], outLeft[i],
                       outRight[i]);
    }

    if (applyPendingValues())
        dspEngine.applyParameters(liveValues);
    data.outputs[0].silenceFlags = 0;
}

template <class Engine>
void BasicProcessor<Engine>::sendTelemetry(Steinberg::Vst::ProcessData& data) noexcept {
    using namespace Steinberg;
    const auto period = static_cast<std::uint64_t>(sampleRate * processor_detail::kTelemetryPeriodSeconds);
    if (samplesSinceSend < period) {
        // Another block of this size sends: its first bank now, from samples one block older.
        const auto block = static_cast<std::uint64_t>(std::max(data.numSamples, 0));
        if (spectrumAheadBank < 0 && samplesSinceSend + block >= period) {
            dspEngine.spectrumTap().computeBands(spectrumAhead, static_cast<std::uint64_t>(spectrumBankParity));
            spectrumAheadBank = spectrumBankParity;
        }
        return;
    }
    samplesSinceSend = 0;
    const std::int32_t aheadBank = spectrumAheadBank;
    spectrumAheadBank = -1;

    if (Vst::IParameterChanges* changes = data.outputParameterChanges) {
        // Every value is one point at the block's last sample; an id the host gives no queue
        // for is skipped.
        const int32 offset = std::max(data.numSamples - 1, 0);
        const auto queueOf = [changes](std::uint32_t id) {
            int32 index = 0;
            return changes->addParameterData(static_cast<Vst::ParamID>(id), index);
        };
        const auto send = [offset](Vst::IParamValueQueue* queue, double value) {
            int32 index = 0;
            if (queue != nullptr)
                queue->addPoint(offset, value, index);
        };
        const auto sendValue = [&](std::uint32_t id, double value) { send(queueOf(id), value); };

        // Two of the four spectrum banks per send, {0, 2} and {1, 3} in turn, each followed by
        // its frame counter, which counts only the frames the host took.
        for (const std::int32_t bank : {spectrumBankParity, spectrumBankParity + 2}) {
            if (bank == aheadBank)
                spectrumBands = spectrumAhead;
            else
                dspEngine.spectrumTap().computeBands(spectrumBands, static_cast<std::uint64_t>(bank));
            for (int band = 0; band < kSpectrumBandCount; ++band)
                sendValue(spectrumParameterId(bank, band),
                          static_cast<double>(spectrumBands[static_cast<std::size_t>(band)]));
            if (Vst::IParamValueQueue* frame =
                    queueOf(kTelemetrySpectrumFrameFirst + static_cast<std::uint32_t>(bank))) {
                std::int32_t& counter = spectrumFrameCounters[static_cast<std::size_t>(bank)];
                counter = (counter + 1) & 0xFFFF;
                send(frame, static_cast<double>(counter) / 65536.0);
            }
        }
        spectrumBankParity = 1 - spectrumBankParity;

        sendValue(kTelemetryInputPeakLeft, meters.peakValue(kMeterInputLeft));
        sendValue(kTelemetryInputPeakRight, meters.peakValue(kMeterInputRight));
        sendValue(kTelemetryOutputPeakLeft, meters.peakValue(kMeterOutputLeft));
        sendValue(kTelemetryOutputPeakRight, meters.peakValue(kMeterOutputRight));

        sendValue(kTelemetryReverbActivityA, telemetryValue(static_cast<double>(dspEngine.reverbActivityA())));
        sendValue(kTelemetryReverbActivityB, telemetryValue(static_cast<double>(dspEngine.reverbActivityB())));
        sendValue(kTelemetryReverbTempo, telemetryValue(static_cast<double>(dspEngine.tempo()) * 0.001));
        tick = tick != 0 ? 0 : 1;
        sendValue(kTelemetryReverbTick, static_cast<double>(tick));

        CorrectionStatus status;
        dspEngine.getCorrectionStatus(status);
        FreshVoicedLimits limits;
        limits.sampleRate = sampleRate;
        limits.gateThresholdDb = plainValueOf(liveValues, kGateThresholdId);
        limits.confidenceThreshold = plainValueOf(liveValues, kTuneConfidenceId);
        const TunerReadings tuner = TunerReadings::from(status, limits);
        sendValue(kTelemetryGateLevel, tuner.gateLevel);
        sendValue(kTelemetryGateOpen, tuner.gateOpen);
        sendValue(kTelemetryTunerHasTarget, tuner.hasTarget);
        sendValue(kTelemetryTunerInputHz, tuner.inputHz);
        sendValue(kTelemetryTunerTargetNote, tuner.targetNote);
        sendValue(kTelemetryTunerConfidence, tuner.confidence);
        sendValue(kTelemetryTunerFreshVoiced, tuner.freshVoiced);
        sendValue(kTelemetryTunerPitchCommand, tuner.pitchCommand);
        sendValue(kTelemetryTunerLatency, tuner.latency);

        sendValue(kTelemetryInputRmsLeft, meters.rmsValue(kMeterInputLeft));
        sendValue(kTelemetryInputRmsRight, meters.rmsValue(kMeterInputRight));
        sendValue(kTelemetryOutputRmsLeft, meters.rmsValue(kMeterOutputLeft));
        sendValue(kTelemetryOutputRmsRight, meters.rmsValue(kMeterOutputRight));

        // The sequence counts every send the host could take, whether or not it takes this id.
        sendValue(kTelemetryGuiSequence, meters.nextSequence());
    }

    // The meters restart every period, whether or not the host takes the values.
    meters.clear();
}

}  // namespace morvaskelde::vudozizudiru
