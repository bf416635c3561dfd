#pragma once

// What the effect chain derives from its settings record for the blocks it runs: the voice
// delays and the main reverb's pre-delay in milliseconds (tempo divisions resolved at the
// record's tempo) and the settings records of the whisper, the ambience, the unison layers and
// the motion stage. The chain keeps the record as the engine gave it and this apart, so that
// deriving again (after a new tempo, or at a new prepare) always starts from the raw values.
// Pure functions of the record; nothing here allocates.

#include <array>

#include "engine/Ambience.h"
#include "engine/EngineSettings.h"
#include "engine/MotionStage.h"
#include "engine/UnisonLayers.h"
#include "engine/WhisperVoice.h"

namespace morvaskelde::vudozizudiru {

struct ChainSettings {
    std::array<float, 2> microDelayMs{};  // left, right
    std::array<float, 2> cloneDelayMs{};
    std::array<float, 2> scatterDelayMs{};
    float reverbPreDelayMs = 18.0f;       // the synchronised or the free pre-delay of reverb A
    float dryAlignCompensationMs = 0.0f;  // latency of the unison layers while they are on
    WhisperSettings whisper;
    AmbienceSettings ambience;
    UnisonSettings unison;
    MotionSettings motion;

    friend bool operator==(const ChainSettings&, const ChainSettings&) = default;
};

// The whisper's record; a non-finite whisper delay counts as its default (18 ms left, 25 ms
// right) before it is resolved.
WhisperSettings whisperSettingsFrom(const EngineSettings& s) noexcept;
AmbienceSettings ambienceSettingsFrom(const EngineSettings& s) noexcept;
UnisonSettings unisonSettingsFrom(const EngineSettings& s) noexcept;
MotionSettings motionSettingsFrom(const EngineSettings& s) noexcept;

ChainSettings chainSettingsFrom(const EngineSettings& s) noexcept;

}  // namespace morvaskelde::vudozizudiru
