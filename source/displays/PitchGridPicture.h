#pragma once

// What a pitch grid tick changes on the screen. After every tick the view reduces what its live
// layers show to the values that decide their pixels (a PitchGridPicture) and compares them with
// the picture it showed last: only the parts that differ are invalidated. A grid whose telemetry
// waits draws nothing once its meters and needle have come to rest; a live one redraws its grid,
// its gauge and its meters, and its piano, status line, info box or buttons only when what they
// show changes.

#include <array>
#include <cstdint>
#include <string>

#include "displays/PitchGridLayout.h"
#include "displays/PitchGridState.h"
#include "displays/ViewDamage.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace morvaskelde::vudozizudiru::gui {

// The parameters and gate readouts the grid shows besides its model. The view reads them on
// every tick and before every whole redraw, and draws what it read, so that a draw shows the
// values its tick compared.
struct PitchGridReadings {
    std::uint32_t noteMask = 0xFFF;  // the piano's allowed pitch classes
    bool custom = false;             // custom notes on: the CUSTOM button is lit
    const char* gateWord = "OFF";    // the status line's gate state
};
PitchGridReadings readPitchGridReadings(Steinberg::Vst::EditController* controller, bool fresh);

// Where the live parts lie, in view coordinates, with room for their antialiased edges.
struct PitchGridRegions {
    VSTGUI::CRect statusLine, grid, infoBox, buttons, piano;
    VSTGUI::CRect cents, status, noteLine;  // the readouts (the note line only with the tall gauge)
    std::array<VSTGUI::CRect, 2> meterBars, meterTexts;
};
PitchGridRegions pitchGridRegions(double width, double height);
// The needle's halos around a point of the gauge.
VSTGUI::CRect needleRegion(const VSTGUI::CPoint& at);

struct PitchGridPicture {
    double width = 0.0, height = 0.0;
    // The grid: the semitone lines, the trace with its ripples, the target band, the live marker.
    double bottom = kInitialWindowBottom;  // the window (the piano follows it too)
    bool trace = false;                    // an entry with input lies inside the history
    std::uint64_t tick = 0;                // the trace moves with every tick
    // Over the grid.
    std::string info;
    bool custom = false;
    // The piano.
    std::uint32_t noteMask = 0xFFF;
    int targetKey = -1;  // outlined as the target
    int inputKey = -1;   // outlined as the shown note
    // The status line.
    const char* gateWord = "OFF";
    // The gauge's needle (a colour: the tuning state that picks it). Positions are shownSpot's.
    bool needle = false;
    VSTGUI::CPoint needleAt;
    int needleAlpha = 0, haloAlpha = 0, needleColour = 0;
    // The readouts; their colour is the tuning state's with a live target, else -1.
    std::string cents;
    const char* status = "";
    int readoutColour = -1;
    std::string noteLine;
    // The level meters: where the bars end (units from the meter's left end, as shownSpot) and
    // their text.
    struct Meter {
        double slow = 0.0, fast = 0.0, hold = 0.0;
        std::string readings;
    };
    std::array<Meter, 2> meters;
};

// What the live layers of the next draw show, for the state after a tick and the readings, in a
// view of that size.
PitchGridPicture pitchGridPicture(const PitchGridState& state, const PitchGridReadings& readings, double width,
                                  double height);

// Adds to `damage` the regions of the parts that differ between the picture `shown` and `now`.
void pitchGridChanges(const PitchGridPicture& shown, const PitchGridPicture& now, ViewDamage& damage);

}  // namespace morvaskelde::vudozizudiru::gui
