/*
 * Turns the telemetry a block sends out into a tuner reading and writes such readings as CSV
 * beside an output file. tunerReadingFrom looks up the last point of each telemetry id through
 * lastValue and scales the normalized values back to Hz, note, cents, confidence and dB. A block
 * without the input-Hz value yields no reading, while other missing ids fall back to defaults.
 * writeTunerCsv writes one row per reading with a fixed number of decimals for each column.
 */
#include "tools/tuner_csv.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "frame/MeterAccumulator.h"
#include "frame/TelemetryParameter.h"
#include "frame/TunerReadings.h"

namespace tessivane::tools {

namespace vz = morvaskelde::vudozizudiru;

namespace {

// The last value the block wrote for an id.
std::optional<double> lastValue(Steinberg::Vst::IParameterChanges& changes, Steinberg::Vst::ParamID id) {
    // Scans the queues in order and takes the first one with this id and at least one point. It
    // returns that queue's last point, the value standing at the end of the block. If fetching
    // that point fails, the search goes on to later queues.
    for (Steinberg::int32 i = 0; i < changes.getParameterCount(); ++i) {
        Steinberg::Vst::IParamValueQueue* queue = changes.getParameterData(i);
        if (queue == nullptr || queue->getParameterId() != id || queue->getPointCount() <= 0)
            continue;
        Steinberg::int32 offset = 0;
        Steinberg::Vst::ParamValue value = 0.0;
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) == Steinberg::kResultOk)
            return value;
    }
    return std::nullopt;
}

// Formats with exactly the given number of decimals: number(0.93, 3) gives "0.930".
std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::optional<TunerReading> tunerReadingFrom(Steinberg::Vst::IParameterChanges& changes, std::int64_t sample) {
    const std::optional<double> hz = lastValue(changes, vz::kTelemetryTunerInputHz);
    if (!hz)
        return std::nullopt;
    TunerReading r;
    r.sample = sample;
    r.detectedHz = *hz / vz::kTunerHzScale;
    // Both flags are sent as normalized values and read as true at 0.5 or above.
    r.hasTarget = lastValue(changes, vz::kTelemetryTunerHasTarget).value_or(0.0) >= 0.5;
    r.targetNote = lastValue(changes, vz::kTelemetryTunerTargetNote).value_or(0.0) / vz::kTunerNoteScale;
    // A missing pitch command defaults to the offset itself, so the correction comes out as 0
    // cents.
    const double command = lastValue(changes, vz::kTelemetryTunerPitchCommand).value_or(vz::kTunerCentsOffset);
    r.correctionCents = (command - vz::kTunerCentsOffset) / vz::kTunerCentsScale;
    r.confidence = lastValue(changes, vz::kTelemetryTunerConfidence).value_or(0.0);
    r.gateOpen = lastValue(changes, vz::kTelemetryGateOpen).value_or(0.0) >= 0.5;
    r.gateLevelDb = vz::meterValueToDb(lastValue(changes, vz::kTelemetryGateLevel).value_or(0.0));
    return r;
}

std::filesystem::path tunerCsvPathFor(const std::filesystem::path& output) {
    std::filesystem::path path = output;
    // replace_extension swaps only the last extension: "take 1.wav" becomes "take 1.tuner.csv". A
    // name without an extension has it appended.
    path.replace_extension(".tuner.csv");
    return path;
}

void writeTunerCsv(const std::filesystem::path& path, const std::vector<TunerReading>& readings, double sampleRate) {
    // Binary mode keeps the line ends as plain '\n', and trunc replaces any earlier file at the
    // path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    out << "time_s,detected_hz,target_note,correction_cents,confidence,gate_open,gate_level_db\n";
    for (const TunerReading& r : readings) {
        // An empty target field keeps every row at seven columns when there is no target.
        out << number(static_cast<double>(r.sample) / sampleRate, 6) << ',' << number(r.detectedHz, 2) << ','
            << (r.hasTarget ? number(r.targetNote, 2) : std::string()) << ',' << number(r.correctionCents, 2) << ','
            << number(r.confidence, 3) << ',' << (r.gateOpen ? '1' : '0') << ',' << number(r.gateLevelDb, 2) << '\n';
    }
    // Flushing before the check makes buffered write errors raise here instead of being lost when
    // the stream is closed.
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tessivane::tools
