/*
 * Lets the displays read and write parameters and telemetry in plain units through the edit
 * controller's normalized-value calls. Every read goes through readNormalized, which yields 0
 * without a controller. readPlain, gatePasses, readPitchTelemetry and the gate word are built on
 * it. Every write goes through editParameter. It turns a plain value into a normalized one and
 * wraps the change in a complete begin/set/perform/end sequence. applyParameterEdits runs several
 * such edits inside one group edit when the controller grants one.
 */
#include "displays/ControllerAccess.h"

#include <algorithm>
#include <cmath>

#include "frame/TelemetryParameter.h"
#include "frame/registry/ParameterIds.h"

namespace morvaskelde::vudozizudiru::gui {

namespace {

// A meter value of a channel pair: each clamped to [0, 1] (non-finite as 0), the larger one.
double levelPair(Steinberg::Vst::EditController* c, std::uint32_t left, std::uint32_t right) {
    // Captures only the controller. A NaN or infinite telemetry value counts as silence, so
    // std::max below never compares a NaN.
    const auto level = [c](std::uint32_t id) {
        const double v = readNormalized(c, id);
        return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    };
    return std::max(level(left), level(right));
}

}  // namespace

double readNormalized(Steinberg::Vst::EditController* controller, std::uint32_t id) {
    return controller ? controller->getParamNormalized(id) : 0.0;
}

double readPlain(Steinberg::Vst::EditController* controller, std::uint32_t id) {
    return normalizedToPlain(id, readNormalized(controller, id));
}

void editParameter(Steinberg::Vst::EditController* controller, std::uint32_t id, double plain) {
    if (!controller)
        return;
    const double normalized = plainToNormalized(id, plain);
    // The controller's own copy is set before performEdit sends the value on, so a display that
    // reads the value back at once sees the new value.
    controller->beginEdit(id);
    controller->setParamNormalized(id, normalized);
    controller->performEdit(id, normalized);
    controller->endEdit(id);
}

void applyParameterEdits(Steinberg::Vst::EditController* controller, const ParameterEdit* edits, std::size_t count) {
    if (!controller)
        return;
    // finishGroupEdit is called only after a kResultOk start. Without a group, the edits still
    // happen, each as its own complete edit.
    const bool grouped = controller->startGroupEdit() == Steinberg::kResultOk;
    for (std::size_t i = 0; i < count; ++i)
        editParameter(controller, edits[i].id, edits[i].plain);
    if (grouped)
        controller->finishGroupEdit();
}

ParameterSnapshot noteParameterValues(Steinberg::Vst::EditController* controller) {
    ParameterSnapshot values{};
    // Rows start from the registry defaults, so rows outside the note-mask list, and ids whose
    // value is unusable, still hold valid values.
    fillDefaultSnapshot(values);
    if (!controller)
        return values;
    for (const std::uint32_t id : kNoteMaskParameterIds) {
        const std::uint64_t row = parameterRow(id);
        const double v = controller->getParamNormalized(id);
        // A row that parameterRow puts outside the snapshot is skipped rather than written.
        if (row < kParameterCount && std::isfinite(v))
            values[row] = std::clamp(v, 0.0, 1.0);
    }
    return values;
}

bool gatePasses(Steinberg::Vst::EditController* controller) {
    // The enabled flag counts as off below 0.5, and then the pitch always passes.
    if (readNormalized(controller, kGateEnabledId) < 0.5)
        return true;
    // Example: with a threshold of -40 dB, the pitch passes only when the open flag reads above
    // 0.5 and the meter position converts to -46 dB or more.
    return readNormalized(controller, kTelemetryGateOpen) > 0.5 &&
           meterPositionToDb(readNormalized(controller, kTelemetryGateLevel)) >=
               readPlain(controller, kGateThresholdId) - 6.0;
}

PitchTelemetrySample readPitchTelemetry(Steinberg::Vst::EditController* c) {
    PitchTelemetrySample s;
    s.sequence = readNormalized(c, kTelemetryGuiSequence);
    // Telemetry arrives normalized and is scaled without clamping: 0.22 gives 440 Hz, and 0.5
    // gives note 63.5.
    s.inputHz = readNormalized(c, kTelemetryTunerInputHz) * 2000.0;
    s.targetNote = readNormalized(c, kTelemetryTunerTargetNote) * 127.0;
    s.freshVoiced = readNormalized(c, kTelemetryTunerFreshVoiced) > 0.5;
    s.inputPeak = levelPair(c, kTelemetryInputPeakLeft, kTelemetryInputPeakRight);
    s.outputPeak = levelPair(c, kTelemetryOutputPeakLeft, kTelemetryOutputPeakRight);
    s.inputRms = levelPair(c, kTelemetryInputRmsLeft, kTelemetryInputRmsRight);
    s.outputRms = levelPair(c, kTelemetryOutputRmsLeft, kTelemetryOutputRmsRight);
    s.hasTarget = readNormalized(c, kTelemetryTunerHasTarget) > 0.5;
    s.gatePass = gatePasses(c);
    return s;
}

double tuneReferenceHz(Steinberg::Vst::EditController* controller) {
    return readPlain(controller, kTuneReferenceId);
}

const char* pitchGridGateWord(Steinberg::Vst::EditController* controller, bool fresh) {
    // The gate switch is checked before freshness, so a disabled gate reads OFF even while the
    // telemetry is stale.
    if (!controller || readNormalized(controller, kGateEnabledId) < 0.5)
        return "OFF";
    const double open = readNormalized(controller, kTelemetryGateOpen);
    if (!fresh || !std::isfinite(open))
        return "WAIT";
    return open > 0.5 ? "OPEN" : "CLOSED";
}

}  // namespace morvaskelde::vudozizudiru::gui
