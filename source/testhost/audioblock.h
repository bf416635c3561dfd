#pragma once

// The audio side of one process call as a host sets it up: buffers for every channel of every
// bus (32-bit float), the process data that points into them, the parameter changes in and
// out, and the process context. Everything is allocated up front for the largest block, so
// preparing a call and the call itself allocate nothing.

#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "testhost/parameterchanges.h"

namespace testhost {

class AudioBlock {
public:
    // One entry per bus: its channel count (0 for a bus the host passes without channels).
    AudioBlock(std::vector<Steinberg::int32> inputChannels, std::vector<Steinberg::int32> outputChannels,
               Steinberg::int32 maxSamples);

    AudioBlock(const AudioBlock&) = delete;
    AudioBlock& operator=(const AudioBlock&) = delete;

    Steinberg::int32 inputBusCount() const { return static_cast<Steinberg::int32>(inputBuffers.size()); }
    Steinberg::int32 outputBusCount() const { return static_cast<Steinberg::int32>(outputBuffers.size()); }
    Steinberg::int32 inputChannels(Steinberg::int32 bus) const;
    Steinberg::int32 outputChannels(Steinberg::int32 bus) const;

    // The samples of a channel (maxSamples of them).
    float* input(Steinberg::int32 bus, Steinberg::int32 channel);
    float* output(Steinberg::int32 bus, Steinberg::int32 channel);

    // Silence flags the host passes with an input bus (bit c: channel c is silent).
    void setInputSilence(Steinberg::int32 bus, Steinberg::uint64 flags);

    ParameterChanges& inputChanges() { return inChanges; }
    ParameterChanges& outputChanges() { return outChanges; }

    // The context passed with every call; null while disabled.
    Steinberg::Vst::ProcessContext& context() { return processContext; }
    void enableContext(bool enable) { contextEnabled = enable; }
    // Sets the tempo and marks it valid in the context.
    void setTempo(double bpm);

    // The process data of a call of `numSamples` (0..maxSamples), freshly pointing at the
    // buffers; input silence flags as set, output silence flags 0. Callers may change it further
    // (remove buffers, change channel counts) before the call.
    Steinberg::Vst::ProcessData& prepare(Steinberg::int32 numSamples,
                                         Steinberg::int32 processMode = Steinberg::Vst::kRealtime);
    Steinberg::Vst::ProcessData& data() { return processData; }

private:
    using Channels = std::vector<std::vector<float>>;

    Steinberg::int32 capacity;
    std::vector<Channels> inputBuffers;
    std::vector<Channels> outputBuffers;
    std::vector<std::vector<float*>> inputPointers;
    std::vector<std::vector<float*>> outputPointers;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> outputBuses;
    std::vector<Steinberg::uint64> inputSilence;
    ParameterChanges inChanges;
    ParameterChanges outChanges;
    Steinberg::Vst::ProcessContext processContext{};
    bool contextEnabled = true;
    Steinberg::Vst::ProcessData processData{};
};

}  // namespace testhost
