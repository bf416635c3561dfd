/*
 * Steps the pitch grid's model from the controller's telemetry on each tick, and moves the pitch
 * window towards the latest entry's voice. A draw does this for real and stores the window bottom
 * the piano's hit test reads; the timer does it on a copy to predict that draw.
 */
#include "displays/PitchGridState.h"

#include "displays/ControllerAccess.h"

namespace morvaskelde::vudozizudiru::gui {

namespace {

// The voice in the model's latest entry, with `window` moved towards it.
VoiceReading followLatest(const PitchGridModel& model, bool fresh, PitchWindow& window) {
    const PitchHistoryEntry& latest = model.latestEntry();
    const VoiceReading voice = readVoice(latest, fresh);
    // The window aims at the target note when the entry has one, else at the input pitch.
    followWindow(window, latest.time, latest.inputPitch, latest.hasTarget ? latest.targetNote : latest.inputPitch,
                 voice.live);
    return voice;
}

}  // namespace

void PitchGridState::pollTelemetry(Steinberg::Vst::EditController* controller) {
    model.updateModel(readPitchTelemetry(controller), now(), tuneReferenceHz(controller));
    fresh = model.fresh();
    ++polls;
}

VoiceReading PitchGridState::followLatestEntry() {
    const VoiceReading voice = followLatest(model, fresh, window);
    drawnBottom = window.bottom;
    return voice;
}

VoiceReading PitchGridState::predictFollow(PitchWindow& next) const {
    // Following a copy leaves the real window untouched, so this stays const.
    next = window;
    return followLatest(model, fresh, next);
}

}  // namespace morvaskelde::vudozizudiru::gui
