#pragma once

// The tuner readings that the plug-in sends as telemetry, collected while rendering and written
// as a CSV file beside the output, so that a user can see what the correction did: one row per
// telemetry send (about 30 a second).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace tessivane::tools {

struct TunerReading {
    std::int64_t sample = 0;  // the last input sample of the block that sent it
    double detectedHz = 0.0;  // 0 while no pitch is detected
    bool hasTarget = false;
    double targetNote = 0.0;  // MIDI note the correction aims at
    double correctionCents = 0.0;
    double confidence = 0.0;  // 0..1
    bool gateOpen = false;
    double gateLevelDb = -90.0;  // detector gate level, -90..+6 dB
};

// The readings of one block's output values, decoded from their telemetry encodings; none when
// the block sent no tuner readings.
std::optional<TunerReading> tunerReadingFrom(Steinberg::Vst::IParameterChanges& outputChanges, std::int64_t sample);

// OUT.wav -> OUT.tuner.csv, in the same folder.
std::filesystem::path tunerCsvPathFor(const std::filesystem::path& output);

// Columns time_s, detected_hz, target_note (empty without a target), correction_cents,
// confidence, gate_open, gate_level_db. Throws std::runtime_error naming the file when it
// cannot be written.
void writeTunerCsv(const std::filesystem::path& path, const std::vector<TunerReading>& readings, double sampleRate);

}  // namespace tessivane::tools
