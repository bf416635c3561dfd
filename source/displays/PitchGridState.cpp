#include "displays/PitchGridState.h"

#include "displays/ControllerAccess.h"

namespace morvaskelde::vudozizudiru::gui {

void PitchGridState::pollTelemetry(Steinberg::Vst::EditController* controller) {
    model.updateModel(readPitchTelemetry(controller), now(), tuneReferenceHz(controller));
    fresh = model.fresh();
}

VoiceReading PitchGridState::followLatestEntry() {
    const PitchHistoryEntry& latest = model.latestEntry();
    const VoiceReading voice = readVoice(latest, fresh);
    followWindow(window, latest.time, latest.inputPitch, latest.hasTarget ? latest.targetNote : latest.inputPitch,
                 voice.live);
    drawnBottom = window.bottom;
    return voice;
}

}  // namespace morvaskelde::vudozizudiru::gui
