#pragma once

// The large pitch display of the editor ("DYNAMIC PITCH GRID"): a scrolling grid of 24 semitones
// that follows the voice, with the sung pitch and its target as a fading trace, a vertical piano
// whose keys show and edit the notes the correction may use, SCALE / CUSTOM buttons, a status
// line, and a right-hand panel with the correction gauge and the input and output level meters.
// The view polls the controller's telemetry on its own 33 ms timer, which runs for the view's
// whole life, and draws from its model (PitchGridState); each tick invalidates only the parts of
// the view whose picture changed.

#include <cstdint>
#include <vector>

#include "displays/PitchGridPicture.h"
#include "displays/PitchGridState.h"
#include "displays/PitchTrace.h"
#include "editor/ThemeAware.h"
#include "editor/WorkspaceDisplay.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "ui/cview.h"
#include "ui/drawing.h"

namespace morvaskelde::vudozizudiru {

struct PitchGridFrame;

class FamilyKorvanelView : public VSTGUI::CView, public gui::ThemeAware, public gui::WorkspaceDisplay {
public:
    static constexpr std::uint32_t kTimerMs = 33;

    // `plate` is the bitmap the factory fetched under "KorvanelFamilyPlate" (may be null).
    FamilyKorvanelView(const VSTGUI::CRect& size, Steinberg::Vst::EditController* controller, VSTGUI::CBitmap* plate);
    ~FamilyKorvanelView() override;
    FamilyKorvanelView(const FamilyKorvanelView&) = delete;
    FamilyKorvanelView& operator=(const FamilyKorvanelView&) = delete;

    // One timer tick's reading of the telemetry into the model (the timer calls it).
    void pollTelemetry();

    // gui::WorkspaceDisplay. The timer is not tied to the workspace, so activation changes
    // nothing; the history length (5, 10 or 30 s; anything else is 5) and reduced motion (no
    // glow, streak, ripple or halo layers) are the view's own.
    void setActive(bool active) override;
    void setHistorySeconds(double seconds) override;
    void setReducedMotion(bool reduced) override;

    // The theme's pitch frame ("Dual11PitchFrame" / "Dual04PitchFrame") becomes the plate and
    // "V25PitchArtwork" the artwork.
    void applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription* description) override;

    const gui::PitchGridState& state() const { return grid; }
    VSTGUI::CBitmap* plateBitmap() const { return plate; }
    VSTGUI::CBitmap* artworkBitmap() const { return artwork; }
    // The pixels of the still layers kept between draws.
    const VSTGUI::CLayerCache& stillLayers() const { return stillLayer; }
    // The history trace's planes kept between draws.
    const gui::KeptPitchTrace& keptTrace() const { return trace; }

    // The timer invalidates only the parts whose picture changed (PitchGridPicture); a whole
    // redraw (a click's edit, a new skin, history length or size) reads the parameters anew.
    void invalid() override;
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    void draw(VSTGUI::CDrawContext* context) override;
    // The SCALE and CUSTOM buttons, and the piano (one key click flips that note, as one group
    // edit of the custom notes); only the left button, and only with a controller.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;

private:
    // The layers of one pass of a draw, in order.
    void drawLayers(VSTGUI::CDrawContext& context, const PitchGridFrame& frame);
    // What the still layers show: the size, the palette, the bitmaps and the history length.
    std::uint64_t stillLayerKey(double width, double height) const;

    Steinberg::Vst::EditController* controller;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> plate;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> artwork;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer;
    gui::PitchGridState grid;
    // The parameters and gate readouts the draw shows, read at the last tick or whole redraw.
    gui::PitchGridReadings readings;
    // What the screen shows of the live layers, as the timer last compared it.
    gui::PitchGridPicture shown;
    // Room for the trace's segments when it is drawn as lines, kept so that a draw allocates none.
    std::vector<gui::TraceSegment> traceSegments;
    // The still layers (frame, plate, header, grid box with artwork and shade, time axis, the
    // right panel's box and dial, footer), kept at the pixels of the last draw.
    VSTGUI::CLayerCache stillLayer;
    // The history trace's planes, kept between draws.
    gui::KeptPitchTrace trace;
};

// The lower quarter of the artwork bitmap, scaled to cover `rect`, centred horizontally with its
// bottom on the rectangle's bottom, clipped to it, at the given opacity.
void drawPitchArtwork(VSTGUI::CDrawContext* context, VSTGUI::CBitmap* bitmap, const VSTGUI::CRect& rect,
                      double opacity);
// The grid's inner shade: 20 fading bands at the top (palette 12) and the bottom (palette 7) and
// five inner outlines; nothing for a rectangle narrower or lower than 32.
void drawPitchGridShade(VSTGUI::CDrawContext* context, const VSTGUI::CRect& rect, const ThemePalette& palette);

}  // namespace morvaskelde::vudozizudiru
