#pragma once

// Offline rendering through a plug-in instance: a whole signal processed in blocks of a chosen
// size, as a host bounces a track.

#include <cstdint>
#include <functional>
#include <vector>

#include "testhost/parameterchanges.h"
#include "testhost/plugin.h"

namespace testhost {

// Audio in memory: one vector of samples per channel, all of the same length.
struct Signal {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

struct RenderSettings {
    Steinberg::int32 blockSize = 512;
    Steinberg::int32 processMode = Steinberg::Vst::kOffline;
    double tempo = 120.0;
    // Renders the reported latency's worth of silence after the input and drops as many samples
    // from the start, so that the output lines up with the input.
    bool compensateLatency = true;
    // Called after every processed block with the output parameter values the plug-in wrote
    // in it and the index of the block's last sample, counted from the first input sample.
    std::function<void(ParameterChanges& outputChanges, std::int64_t lastSample)> afterBlock;
};

struct RenderResult {
    Signal output;              // the main output bus, input length (more without compensation)
    std::uint32_t latency = 0;  // as the processor reported it after activation
};

// Arranges the buses for the input (mono or stereo) and the optional side chain (activating or
// deactivating the side-chain bus), starts the instance at the input's rate, processes every
// block and stops it again. The input gives the rate; a side chain must have the same one and
// is read as silence after its end. Throws HostError when the plug-in refuses the buses, the
// setup or a block.
RenderResult render(PluginInstance& plugin, const Signal& input, const Signal* sidechain,
                    const RenderSettings& settings);

}  // namespace testhost
