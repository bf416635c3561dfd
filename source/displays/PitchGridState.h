#pragma once

// What the pitch grid view keeps beside its drawing resources: the model, the window that follows
// the voice, the view's clock, the freshness copy its drawing reads and the window bottom of the
// last draw (which the piano's hit test uses). The view calls pollTelemetry on every timer tick
// and followLatestEntry at the start of every draw; its timer asks predictFollow what the next
// draw will show.

#include <cstdint>

#include "displays/DisplayClock.h"
#include "displays/PitchGridLayout.h"
#include "displays/PitchGridModel.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace morvaskelde::vudozizudiru::gui {

class PitchGridState {
public:
    // One timer tick: reads the telemetry from the controller (null: every value 0), steps the
    // model at the clock's time with the controller's A4 reference and copies its freshness.
    void pollTelemetry(Steinberg::Vst::EditController* controller);
    // The first step of a draw: the voice in the latest entry (live, target, correction, tuning
    // state), the window moved towards it, and its bottom stored for the piano.
    VoiceReading followLatestEntry();
    // What the next followLatestEntry gives, with the window it leaves in `window`; nothing of
    // the state changes. A draw that follows a tick shows this.
    VoiceReading predictFollow(PitchWindow& window) const;
    // The grid geometry for a view size with the window of the last draw.
    PitchGridGeometry geometry(double width, double height) const { return {width, height, drawnBottom}; }
    // 30 and 10 stay, anything else becomes 5.
    void setHistorySeconds(int seconds) { model.setHistorySeconds(seconds); }
    double now() const { return clock.seconds(); }
    // How many ticks were polled: each one adds an entry to the history (or empties it).
    std::uint64_t ticks() const { return polls; }

    PitchGridModel model;
    PitchWindow window;
    bool fresh = false;
    bool reducedMotion = false;
    double drawnBottom = kInitialWindowBottom;

private:
    DisplayClock clock;
    std::uint64_t polls = 0;
};

}  // namespace morvaskelde::vudozizudiru::gui
