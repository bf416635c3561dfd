/*
 * Gives a VST 3 component the default audio-processor behaviour. Buses are created into the
 * component's input and output bus lists and found there again by index. Bus arrangements and
 * processing setups are checked completely before anything is stored. process writes silence.
 * processSetup starts as a 44.1 kHz, 1024-sample, 32-bit real-time setup and is replaced only by a
 * setup that setupProcessing accepts.
 */
#include "sdk/audioeffect.h"

#include <cmath>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace plugsdk {

AudioEffect::AudioEffect() {
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType type, int32 flags) {
    // The IPtr from owned() holds the new bus's only reference until push_back shares it with the
    // list. The returned raw pointer then stays valid as long as the list keeps the bus.
    IPtr<AudioBus> bus = owned(new AudioBus(name, type, flags, arrangement));
    audioInputs.push_back(bus);
    return bus;
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType type, int32 flags) {
    IPtr<AudioBus> bus = owned(new AudioBus(name, type, flags, arrangement));
    audioOutputs.push_back(bus);
    return bus;
}

namespace {

AudioBus* audioBusAt(BusList& list, int32 index) {
    // Negative indices are checked first, because the cast to size_t would turn them into huge
    // values.
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    // FCast gives null when the entry is not an AudioBus.
    return FCast<AudioBus>(list[static_cast<size_t>(index)].get());
}

}  // namespace

AudioBus* AudioEffect::getAudioInput(int32 index) {
    return audioBusAt(audioInputs, index);
}

AudioBus* AudioEffect::getAudioOutput(int32 index) {
    return audioBusAt(audioOutputs, index);
}

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0)
        return kInvalidArgument;
    // Every check comes before the loops, so a refused call changes no arrangement.
    if (static_cast<size_t>(numIns) != audioInputs.size() || static_cast<size_t>(numOuts) != audioOutputs.size())
        return kResultFalse;
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
        return kResultFalse;
    // getAudioInput(i) is non-null here because i is below the list size checked above.
    for (int32 i = 0; i < numIns; ++i)
        getAudioInput(i)->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        getAudioOutput(i)->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arrangement) {
    AudioBus* bus = dir == kInput ? getAudioInput(index) : dir == kOutput ? getAudioOutput(index) : nullptr;
    if (bus == nullptr)
        return kInvalidArgument;
    arrangement = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API AudioEffect::getLatencySamples() {
    return 0;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup) {
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    // std::isfinite rejects a NaN or infinite rate, which the <= 0 test alone would let through.
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 || setup.maxSamplesPerBlock <= 0)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool /*state*/) {
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::process(ProcessData& data) {
    // An empty block or missing outputs needs no work and still reports success.
    if (data.numSamples <= 0 || data.outputs == nullptr)
        return kResultOk;
    // The byte count follows the host's sample size, so a 64-bit buffer is cleared across its full
    // width.
    const size_t bytes = static_cast<size_t>(data.numSamples) *
                         (data.symbolicSampleSize == kSample64 ? sizeof(Sample64) : sizeof(Sample32));
    for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        if (bus.channelBuffers32 == nullptr || bus.numChannels <= 0)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c) {
            // Both buffer kinds share one pointer array; only the sample width differs.
            if (bus.channelBuffers32[c] != nullptr)
                std::memset(bus.channelBuffers32[c], 0, bytes);
        }
        // One bit per channel: 2 channels give 0b11. Shifting by 64 or more is undefined, so 64 or
        // more channels set every bit directly.
        bus.silenceFlags = bus.numChannels >= 64 ? ~uint64{0} : ((uint64{1} << bus.numChannels) - 1);
    }
    return kResultOk;
}

uint32 PLUGIN_API AudioEffect::getTailSamples() {
    return kNoTail;
}

uint32 PLUGIN_API AudioEffect::getProcessContextRequirements() {
    return 0;
}

}  // namespace plugsdk
