#pragma once

// How the displays read parameters and telemetry from the edit controller and write parameters
// back. The displays poll the controller with getParamNormalized on their own timers (the host
// delivers the processor's telemetry to the controller's setParamNormalized); a display without
// a controller reads every value as 0 and writes nothing.

#include <cstddef>
#include <cstdint>

#include "displays/NoteMask.h"
#include "displays/PitchGridModel.h"
#include "frame/registry/ParameterRegistry.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace morvaskelde::vudozizudiru::gui {

inline constexpr std::uint32_t kGateEnabledId = 50;

// The normalized value of a parameter or telemetry id; 0 without a controller.
double readNormalized(Steinberg::Vst::EditController* controller, std::uint32_t id);
// Its plain value (normalizedToPlain of the read value).
double readPlain(Steinberg::Vst::EditController* controller, std::uint32_t id);

// One complete edit of a parameter to a plain value: beginEdit, setParamNormalized, performEdit
// and endEdit with plainToNormalized of the value. Nothing without a controller.
void editParameter(Steinberg::Vst::EditController* controller, std::uint32_t id, double plain);
// Several complete edits, inside one group edit (one undo step) when the host offers groups.
void applyParameterEdits(Steinberg::Vst::EditController* controller, const ParameterEdit* edits, std::size_t count);

// The registry defaults with the note-mask parameters (32, 33, 41, 42, 43, 44) as the
// controller holds them, clamped to [0, 1]; a non-finite value keeps the default.
ParameterSnapshot noteParameterValues(Steinberg::Vst::EditController* controller);

// The detector gate lets the pitch through: it is off (50 below 0.5), or telemetry 922 says open
// and the gate level (921) is at least the threshold (51) minus 6 dB.
bool gatePasses(Steinberg::Vst::EditController* controller);
// The pitch telemetry of one tick.
PitchTelemetrySample readPitchTelemetry(Steinberg::Vst::EditController* controller);
// The tuning of A4 in Hz (parameter 34).
double tuneReferenceHz(Steinberg::Vst::EditController* controller);
// The gate word of the pitch grid's status line: "OFF" without a controller or with the gate
// off, "WAIT" while the telemetry is not fresh, else "OPEN" or "CLOSED".
const char* pitchGridGateWord(Steinberg::Vst::EditController* controller, bool fresh);

}  // namespace morvaskelde::vudozizudiru::gui
