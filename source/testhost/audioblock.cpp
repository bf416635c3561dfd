/*
 * Holds the host side of one process call. The constructor allocates a float vector per channel
 * per bus, sized for the largest block, along with per-bus pointer arrays and AudioBusBuffers.
 * prepare rewires ProcessData to those buffers before each call. prepare also resets processData
 * completely, so edits a caller made to the previous data never carry over. Input silence flags
 * are kept per bus and copied in by prepare, and the index accessors use at() so a wrong bus or
 * channel throws instead of reading out of range.
 */
#include "testhost/audioblock.h"

#include <algorithm>
#include <stdexcept>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost {

namespace {

// These are the context values in force until a caller changes them; setTempo also marks the tempo
// as valid.
constexpr double kDefaultTempo = 120.0;
constexpr double kDefaultSampleRate = 48000.0;

}  // namespace

// A negative maxSamples is clamped to 0, and then every prepare except prepare(0) throws.
AudioBlock::AudioBlock(std::vector<int32> inputChannels, std::vector<int32> outputChannels, int32 maxSamples)
    : capacity(std::max(maxSamples, 0)) {
    const auto makeBuses = [this](const std::vector<int32>& counts, std::vector<Channels>& buffers,
                                  std::vector<std::vector<float*>>& pointers) {
        for (int32 channels : counts) {
            if (channels < 0)
                throw std::invalid_argument("a bus cannot have a negative channel count");
            // Each channel gets at least one sample even at capacity 0, so its data() is a real
            // pointer that a plug-in can hold.
            buffers.emplace_back(static_cast<std::size_t>(channels),
                                 std::vector<float>(static_cast<std::size_t>(std::max(capacity, 1)), 0.0f));
            // Each bus has one more pointer slot than it has channels; prepare fills only the
            // first numChannels slots.
            pointers.emplace_back(static_cast<std::size_t>(channels) + 1, nullptr);
        }
    };
    makeBuses(inputChannels, inputBuffers, inputPointers);
    makeBuses(outputChannels, outputBuffers, outputPointers);
    inputBuses.resize(inputBuffers.size());
    outputBuses.resize(outputBuffers.size());
    // Silence flags start at 0 (nothing silent) for every input bus.
    inputSilence.assign(inputBuffers.size(), 0);

    processContext.sampleRate = kDefaultSampleRate;
    setTempo(kDefaultTempo);
    // Preparing an empty block here means data() is valid right after construction.
    prepare(0);
}

int32 AudioBlock::inputChannels(int32 bus) const {
    // at() throws std::out_of_range for a bus that does not exist.
    return static_cast<int32>(inputBuffers.at(static_cast<std::size_t>(bus)).size());
}

int32 AudioBlock::outputChannels(int32 bus) const {
    return static_cast<int32>(outputBuffers.at(static_cast<std::size_t>(bus)).size());
}

float* AudioBlock::input(int32 bus, int32 channel) {
    return inputBuffers.at(static_cast<std::size_t>(bus)).at(static_cast<std::size_t>(channel)).data();
}

float* AudioBlock::output(int32 bus, int32 channel) {
    return outputBuffers.at(static_cast<std::size_t>(bus)).at(static_cast<std::size_t>(channel)).data();
}

void AudioBlock::setInputSilence(int32 bus, uint64 flags) {
    inputSilence.at(static_cast<std::size_t>(bus)) = flags;
}

void AudioBlock::setTempo(double bpm) {
    processContext.tempo = bpm;
    // The OR keeps any other state bits a caller has set.
    processContext.state |= ProcessContext::kTempoValid;
}

ProcessData& AudioBlock::prepare(int32 numSamples, int32 processMode) {
    // Example: with a capacity of 512, prepare(513) or prepare(-1) throws and leaves processData
    // as it was.
    if (numSamples < 0 || numSamples > capacity)
        throw std::out_of_range("a block of " + std::to_string(numSamples) + " samples does not fit buffers of " +
                                std::to_string(capacity));
    // Wiring happens on every prepare because a caller may have nulled channelBuffers32 or changed
    // numChannels in the previous data. Assigning {} to a bus also clears its silence flags and
    // any 64-bit buffer pointer.
    const auto wire = [](std::vector<Channels>& buffers, std::vector<std::vector<float*>>& pointers,
                         std::vector<AudioBusBuffers>& buses) {
        for (std::size_t b = 0; b < buffers.size(); ++b) {
            for (std::size_t c = 0; c < buffers[b].size(); ++c)
                pointers[b][c] = buffers[b][c].data();
            buses[b] = {};
            buses[b].numChannels = static_cast<int32>(buffers[b].size());
            buses[b].channelBuffers32 = pointers[b].data();
        }
    };
    wire(inputBuffers, inputPointers, inputBuses);
    wire(outputBuffers, outputPointers, outputBuses);
    // Only the input flags are restored; output flags stay 0 after the reset above, and the
    // plug-in is the one that sets them.
    for (std::size_t b = 0; b < inputBuses.size(); ++b)
        inputBuses[b].silenceFlags = inputSilence[b];

    processData = {};
    processData.processMode = processMode;
    processData.symbolicSampleSize = kSample32;
    processData.numSamples = numSamples;
    processData.numInputs = inputBusCount();
    processData.numOutputs = outputBusCount();
    // An empty vector's data() is not guaranteed to be null, so a bus-less side gets an explicit
    // nullptr.
    processData.inputs = inputBuses.empty() ? nullptr : inputBuses.data();
    processData.outputs = outputBuses.empty() ? nullptr : outputBuses.data();
    processData.inputParameterChanges = &inChanges;
    processData.outputParameterChanges = &outChanges;
    // When the context is disabled the plug-in sees a null processContext, but the context's
    // contents are kept for later.
    processData.processContext = contextEnabled ? &processContext : nullptr;
    return processData;
}

}  // namespace testhost
