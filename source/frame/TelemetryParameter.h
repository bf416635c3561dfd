#pragma once

// The read-only telemetry parameters: output parameters that the processor writes about 30
// times a second and the controller registers so that the editor's displays can read them.
// Every value is a normalized double in [0, 1].

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvaskelde::vudozizudiru {

enum TelemetryId : std::uint32_t {
    kTelemetryInputPeakLeft = 901,
    kTelemetryInputPeakRight = 902,
    kTelemetryOutputPeakLeft = 903,
    kTelemetryOutputPeakRight = 904,
    kTelemetryReverbActivityA = 905,
    kTelemetryReverbActivityB = 906,
    kTelemetryReverbTempo = 907,
    kTelemetryReverbTick = 908,
    kTelemetryTunerInputHz = 910,
    kTelemetryTunerTargetNote = 911,
    kTelemetryTunerConfidence = 912,
    kTelemetryTunerFreshVoiced = 913,
    kTelemetryTunerPitchCommand = 914,
    kTelemetryTunerLatency = 915,
    kTelemetryGuiSequence = 916,
    kTelemetryInputRmsLeft = 917,
    kTelemetryInputRmsRight = 918,
    kTelemetryOutputRmsLeft = 919,
    kTelemetryOutputRmsRight = 920,
    kTelemetryGateLevel = 921,
    kTelemetryGateOpen = 922,
    kTelemetryTunerHasTarget = 923,
    kTelemetrySpectrumFirst = 3000,
    kTelemetrySpectrumFrameFirst = 3300,
};

// Spectrum banks: input mid, input side, output mid, output side; 64 bands each.
inline constexpr int kSpectrumBankCount = 4;
inline constexpr int kSpectrumBandCount = 64;
inline constexpr std::size_t kTelemetryParameterCount = 282;

struct TelemetryParameter {
    std::uint32_t id;
    std::array<char, 32> title;  // NUL-terminated
    const char* units;           // "" for none
    double minPlain;
    double maxPlain;
    double defaultPlain;
};

// The telemetry parameters in registration order: 901..908, 910..923, then for each bank its
// 64 bands and its frame counter. `index` < kTelemetryParameterCount.
TelemetryParameter telemetryParameterAt(std::size_t index) noexcept;

// 3000 + 64 bank + band.
constexpr std::uint32_t spectrumParameterId(int bank, int band) noexcept {
    return kTelemetrySpectrumFirst + static_cast<std::uint32_t>(kSpectrumBandCount * bank + band);
}
// 3000..3255 and 3300..3303.
bool isSpectrumParameter(std::uint32_t id) noexcept;

}  // namespace morvaskelde::vudozizudiru
