/*
 * Renders a whole signal through a plug-in offline. It checks the input and the optional side
 * chain, then sets the bus arrangements from their channel counts. It builds one AudioBlock sized
 * for those channels and the block size, starts the instance and feeds the signal block by block,
 * copying each block's main output into the result. The instance is stopped at the end and before
 * the throw from a failed process call; errors found before start throw without starting it.
 */
#include "testhost/render.h"

#include <algorithm>

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "testhost/audioblock.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost {

namespace {

// Only called with one or two channels after checkSignal: one gives mono, any other count stereo.
SpeakerArrangement arrangementFor(std::size_t channels) {
    return channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
}

// Rejects zero or more than two channels, and any channel whose length differs from the first
// one's, which frames() takes as the signal's length.
void checkSignal(const Signal& signal, const char* what) {
    if (signal.channels.empty() || signal.channels.size() > 2)
        throw HostError(std::string(what) + " must have one or two channels, not " +
                        std::to_string(signal.channels.size()));
    for (const auto& channel : signal.channels) {
        if (channel.size() != signal.frames())
            throw HostError(std::string(what) + " has channels of different lengths");
    }
}

}  // namespace

RenderResult render(PluginInstance& plugin, const Signal& input, const Signal* sidechain,
                    const RenderSettings& settings) {
    checkSignal(input, "the input");
    if (sidechain != nullptr) {
        checkSignal(*sidechain, "the side chain");
        if (sidechain->sampleRate != input.sampleRate)
            throw HostError("the side chain runs at " + std::to_string(sidechain->sampleRate) + " Hz, the input at " +
                            std::to_string(input.sampleRate) + " Hz");
    }
    // A block size below 1 would keep the block loop below from ever advancing.
    if (settings.blockSize < 1)
        throw HostError("the block size must be at least 1");

    IAudioProcessor* processor = plugin.processor();
    IComponent* component = plugin.component();
    const int32 inputBuses = component->getBusCount(kAudio, kInput);
    const int32 outputBuses = component->getBusCount(kAudio, kOutput);
    if (inputBuses < 1 || outputBuses < 1)
        throw HostError("the plug-in has no audio input or output bus");

    // Every bus starts as stereo and is then given the arrangement the processor reports, so buses
    // not overridden below keep the plug-in's own layout.
    std::vector<SpeakerArrangement> ins(static_cast<std::size_t>(inputBuses), SpeakerArr::kStereo);
    std::vector<SpeakerArrangement> outs(static_cast<std::size_t>(outputBuses), SpeakerArr::kStereo);
    for (int32 b = 0; b < inputBuses; ++b)
        processor->getBusArrangement(kInput, b, ins[static_cast<std::size_t>(b)]);
    for (int32 b = 0; b < outputBuses; ++b)
        processor->getBusArrangement(kOutput, b, outs[static_cast<std::size_t>(b)]);
    // The main input follows the input signal. With a side chain and a second input bus, that bus
    // follows the side chain; with only one input bus the side chain is never copied in.
    ins[0] = arrangementFor(input.channels.size());
    if (sidechain != nullptr && inputBuses >= 2)
        ins[1] = arrangementFor(sidechain->channels.size());
    const tresult arranged = processor->setBusArrangements(ins.data(), inputBuses, outs.data(), outputBuses);
    if (arranged != kResultOk)
        throw HostError("the plug-in refuses a " + std::string(input.channels.size() == 1 ? "mono" : "stereo") +
                        " input: " + resultName(arranged));
    // The side-chain bus is active only when a side chain is given; without one it also gets zero
    // channels below, so the block is built with none for it.
    if (inputBuses >= 2)
        component->activateBus(kAudio, kInput, 1, sidechain != nullptr);

    std::vector<int32> inChannels;
    for (SpeakerArrangement a : ins)
        inChannels.push_back(SpeakerArr::getChannelCount(a));
    if (inputBuses >= 2 && sidechain == nullptr)
        inChannels[1] = 0;
    std::vector<int32> outChannels;
    for (SpeakerArrangement a : outs)
        outChannels.push_back(SpeakerArr::getChannelCount(a));
    AudioBlock block(inChannels, outChannels, settings.blockSize);

    // Tempo goes into the context only when the processor implements IProcessContextRequirements
    // and asks for kNeedTempo.
    FUnknownPtr<IProcessContextRequirements> requirements(processor);
    const bool wantsTempo =
        requirements && (requirements->getProcessContextRequirements() & IProcessContextRequirements::kNeedTempo) != 0;

    // Latency is read after start. Example: 1000 input frames, latency 64, compensation on gives
    // skip 64 and total 1064. The output keeps total - skip = 1000 samples, which is
    // input.frames() with compensation on or off.
    plugin.start(input.sampleRate, settings.blockSize, settings.processMode);
    RenderResult result;
    result.latency = processor->getLatencySamples();
    const std::size_t skip = settings.compensateLatency ? result.latency : 0;
    const std::size_t total = input.frames() + skip;

    result.output.sampleRate = input.sampleRate;
    // One output channel per channel of the main output bus, as its arrangement reports.
    result.output.channels.assign(static_cast<std::size_t>(outChannels[0]), std::vector<float>(total - skip, 0.0f));

    ProcessContext& context = block.context();
    context.sampleRate = input.sampleRate;
    context.state = ProcessContext::kPlaying;
    if (wantsTempo)
        block.setTempo(settings.tempo);

    // With block size 512 and total 1064, blocks start at 0, 512 and 1024, and the last has n =
    // 40.
    for (std::size_t start = 0; start < total; start += static_cast<std::size_t>(settings.blockSize)) {
        const auto n =
            static_cast<int32>(std::min<std::size_t>(static_cast<std::size_t>(settings.blockSize), total - start));
        const auto copyIn = [&](const Signal& from, int32 bus) {
            for (std::size_t c = 0; c < from.channels.size(); ++c) {
                float* to = block.input(bus, static_cast<int32>(c));
                for (int32 i = 0; i < n; ++i) {
                    const std::size_t at = start + static_cast<std::size_t>(i);
                    // Positions past a signal's end read as silence; this supplies the latency
                    // tail and pads a side chain shorter than the input.
                    to[i] = at < from.frames() ? from.channels[c][at] : 0.0f;
                }
            }
        };
        copyIn(input, 0);
        if (sidechain != nullptr && inputBuses >= 2)
            copyIn(*sidechain, 1);
        // Both timelines are 0 at the first input sample and follow each block's start.
        context.projectTimeSamples = static_cast<int64>(start);
        context.continousTimeSamples = static_cast<int64>(start);
        // Cleared so that each block's lists hold only that block's changes.
        block.inputChanges().clear();
        block.outputChanges().clear();
        ProcessData& data = block.prepare(n, settings.processMode);
        const tresult processed = processor->process(data);
        // Stopped before throwing so that the instance is not left processing and active.
        if (processed != kResultOk) {
            plugin.stop();
            throw HostError("process of the block at sample " + std::to_string(start) +
                            " failed: " + resultName(processed));
        }
        if (settings.afterBlock)
            settings.afterBlock(block.outputChanges(), static_cast<std::int64_t>(start) + n - 1);
        for (std::size_t c = 0; c < result.output.channels.size(); ++c) {
            const float* from = block.output(0, static_cast<int32>(c));
            for (int32 i = 0; i < n; ++i) {
                const std::size_t at = start + static_cast<std::size_t>(i);
                // The first skip positions are dropped; position at lands at index at - skip of
                // the output.
                if (at >= skip)
                    result.output.channels[c][at - skip] = from[i];
            }
        }
    }
    plugin.stop();
    return result;
}

}  // namespace testhost
