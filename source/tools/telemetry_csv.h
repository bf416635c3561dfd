#pragma once

// Recorded telemetry: the processor's output parameter values as a host receives them, written
// by tessivane-render (--telemetry-csv) and replayed into an editor by tessivane-editor-shot
// (--telemetry), so that the displays can be looked at without a host.
//
// The file is UTF-8 text. Its first line is exactly
//     time_s,id,value
// and every further line is one value: the time in seconds at which the host received it (the
// end of the block that sent it; finite, at least 0, never decreasing from line to line), the
// parameter id (decimal), and the normalized value (finite; the displays' telemetry lies in
// 0..1). Values with the same time arrived together. Numbers use a decimal point whatever the
// locale. Empty lines are ignored.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace testhost {
class Module;
}

namespace tessivane::tools {

struct TelemetryValue {
    double time = 0.0;  // seconds
    std::uint32_t id = 0;
    double value = 0.0;  // normalized
};

// The last value of every queue of a block's output parameter changes, received at `time`.
void collectTelemetry(Steinberg::Vst::IParameterChanges& outputChanges, double time,
                      std::vector<TelemetryValue>& values);

// The telemetry of the built-in demo voice (its first `seconds`, all of it when 0 or less): every
// output parameter value a processor of `module` sends while the voice plays through it at 48 kHz,
// at the time a host receives it.
std::vector<TelemetryValue> recordDemoVoiceTelemetry(testhost::Module& module, double seconds = 0);

// OUT.wav -> OUT.telemetry.csv, in the same folder.
std::filesystem::path telemetryCsvPathFor(const std::filesystem::path& output);

// Throws std::runtime_error naming the file when it cannot be written.
void writeTelemetryCsv(const std::filesystem::path& path, const std::vector<TelemetryValue>& values);

// Reads a whole file. Throws std::runtime_error naming the file (and the line) when it cannot be
// read or breaks the format; nothing is returned then.
std::vector<TelemetryValue> readTelemetryCsv(const std::filesystem::path& path);

}  // namespace tessivane::tools
