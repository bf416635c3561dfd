/*
 * Builds each telemetry parameter's description from its registration index. Indexes below 22 come
 * from the fixed table; the rest are computed as four spectrum banks, each with 64 band rows and
 * one frame-counter row. A static_assert ties the table length and bank layout to
 * kTelemetryParameterCount, so 22 + 4 × 65 must equal 282. isSpectrumParameter tests ids by range
 * alone, without building any description.
 */
#include "frame/TelemetryParameter.h"

#include <cstdio>

namespace morvaskelde::vudozizudiru {

namespace {

struct FixedTelemetry {
    std::uint32_t id;
    const char* title;
    double defaultPlain;
};

// The meters and tuner readings before the spectra. The four peak meters have a plain range in
// dB; everything else runs over 0..1.
constexpr FixedTelemetry kFixed[] = {
    {901, "Input L", -90.0},
    {902, "Input R", -90.0},
    {903, "Output L", -90.0},
    {904, "Output R", -90.0},
    {905, "Reverb A activity", 0.0},
    {906, "Reverb B activity", 0.0},
    {907, "Reverb tempo", 0.12},
    {908, "Reverb tick", 0.0},
    {910, "Tuner input Hz / 2000", 0.0},
    {911, "Tuner target MIDI / 127", 0.0},
    {912, "Tuner confidence", 0.0},
    {913, "Tuner fresh voiced", 0.0},
    {914, "Tuner pitch command", 0.5},
    {915, "Tuner latency / 65536", 0.0},
    {916, "GUI sequence", 0.0},
    {917, "Input RMS L", 0.0},
    {918, "Input RMS R", 0.0},
    {919, "Output RMS L", 0.0},
    {920, "Output RMS R", 0.0},
    {921, "Detector gate level", 0.0},
    {922, "Detector gate open", 0.0},
    {923, "Tuner has target", 0.0},
};
constexpr std::size_t kFixedCount = std::size(kFixed);
// Adding or removing a table row without changing the bank constants or the total stops
// compilation here.
static_assert(kFixedCount + kSpectrumBankCount * (kSpectrumBandCount + 1) == kTelemetryParameterCount);

// Only ids 901 to 904 get the dB unit and the -90..6 plain range; every other fixed row stays at
// 0..1.
bool isPeakMeter(std::uint32_t id) {
    return id >= kTelemetryInputPeakLeft && id <= kTelemetryOutputPeakRight;
}

}  // namespace

TelemetryParameter telemetryParameterAt(std::size_t index) noexcept {
    TelemetryParameter p{};
    p.units = "";
    p.minPlain = 0.0;
    p.maxPlain = 1.0;
    if (index < kFixedCount) {
        const FixedTelemetry& f = kFixed[index];
        p.id = f.id;
        std::snprintf(p.title.data(), p.title.size(), "%s", f.title);
        p.defaultPlain = f.defaultPlain;
        if (isPeakMeter(f.id)) {
            p.units = "dB";
            p.minPlain = -90.0;
            p.maxPlain = 6.0;
        }
        return p;
    }
    // Each bank takes 65 consecutive indexes, 64 bands and then its frame row. Index 87 gives
    // spectrumIndex 65, so bank 1 and slot 0, id 3064, "EQ FFT IN SIDE 00". Index 86 gives bank 0
    // and slot 64, which is frame id 3300, "EQ FFT IN MID frame".
    const std::size_t spectrumIndex = index - kFixedCount;
    const int bank = static_cast<int>(spectrumIndex / (kSpectrumBandCount + 1));
    const int slot = static_cast<int>(spectrumIndex % (kSpectrumBandCount + 1));
    const char* side = bank < 2 ? "IN" : "OUT";
    const char* part = bank % 2 == 0 ? "MID" : "SIDE";
    p.defaultPlain = 0.0;
    if (slot < kSpectrumBandCount) {
        p.id = spectrumParameterId(bank, slot);
        std::snprintf(p.title.data(), p.title.size(), "EQ FFT %s %s %02u", side, part, static_cast<unsigned>(slot));
    } else {
        p.id = kTelemetrySpectrumFrameFirst + static_cast<std::uint32_t>(bank);
        std::snprintf(p.title.data(), p.title.size(), "EQ FFT %s %s frame", side, part);
    }
    return p;
}

bool isSpectrumParameter(std::uint32_t id) noexcept {
    // spectrumParameterId(4, 0) is 3256, so band ids run from 3000 to 3255. Frame ids run from
    // 3300 to 3303; ids in the gap are not spectrum parameters.
    return (id >= kTelemetrySpectrumFirst && id < spectrumParameterId(kSpectrumBankCount, 0)) ||
           (id >= kTelemetrySpectrumFrameFirst && id < kTelemetrySpectrumFrameFirst + kSpectrumBankCount);
}

}  // namespace morvaskelde::vudozizudiru
