/*
 * Builds a PitchGridPicture, a snapshot of every value the grid's drawing depends on, from the
 * model state, the controller readings and the view size. pitchGridChanges compares two snapshots
 * and adds to ViewDamage only the regions whose values differ. pitchGridRegions gives the
 * rectangle each part draws into, mostly widened by a small margin for antialiased edges and text
 * ink. A size change damages the whole view, because every region moves. readPitchGridReadings and
 * pitchGridPicture are called each tick, and the result is compared with the previously shown
 * picture.
 */
#include "displays/PitchGridPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "displays/ControllerAccess.h"
#include "displays/NoteMask.h"

using VSTGUI::CPoint;
using VSTGUI::CRect;

namespace morvaskelde::vudozizudiru::gui {

namespace {

// Room around a region for antialiased edges and the ink of its text.
constexpr double kMargin = 2.0;

// An alpha given as a real number, as the grid draws it: its integer part within 0..255.
int alphaOf(double value) {
    // For example, 234.7 gives 234, 300 gives 255 and NaN gives 0.
    return std::isfinite(value) ? static_cast<int>(std::clamp(std::trunc(value), 0.0, 255.0)) : 0;
}

// The colour the tuning state gives the needle and the readouts: in tune and close have their
// own, every other state the same palette colour.
int stateColour(int state) {
    // In tune and close return themselves; adjust and none both map to kTuningNone.
    return state == kTuningInTune || state == kTuningClose ? state : kTuningNone;
}

CRect textRegion(double left, double top, double width, double size) {
    // The height is size + 5, matching the text rectangles of GaugeLayout.
    return CRect(left, top, left + width, top + size + 5).extend(kMargin, kMargin);
}

// Whether an entry with input lies inside the history: the trace or a ripple shows it.
bool inputInHistory(const PitchGridModel& model) {
    const std::uint64_t count = model.count();
    if (count == 0)
        return false;
    const double latest = model.latestEntry().time;
    const double history = model.historySeconds();
    // The walk runs from the newest entry backwards and stops at the first entry older than the
    // history. The negated test also stops on a NaN age. An entry with a negative age is skipped.
    for (std::uint64_t i = count; i-- > 0;) {
        const PitchHistoryEntry& e = model.entryAt(i);
        const double age = latest - e.time;
        if (!(age <= history))
            return false;
        if (e.hasInput && age >= 0.0)
            return true;
    }
    return false;
}

}  // namespace

PitchGridReadings readPitchGridReadings(Steinberg::Vst::EditController* controller, bool fresh) {
    PitchGridReadings r;
    r.noteMask = effectiveNoteMask(noteParameterValues(controller));
    // A plain value above 0.5 counts as custom.
    r.custom = readPlain(controller, kTuneManualNotesId) > 0.5;
    r.gateWord = pitchGridGateWord(controller, fresh);
    return r;
}

PitchGridRegions pitchGridRegions(double w, double h) {
    PitchGridRegions r;
    r.statusLine = textRegion(16, 23, 820, 10);
    // Matches the geometry's gridRight and gridBottom, with no margin added.
    r.grid = CRect(PitchGridGeometry::kGridLeft, PitchGridGeometry::kGridTop, w - 246, h - 46);
    r.infoBox = CRect(110, 52, 355, 76).extend(kMargin, kMargin);
    r.buttons =
        CRect(scaleButtonRect().left, scaleButtonRect().top, customButtonRect().right, customButtonRect().bottom)
            .extend(kMargin, kMargin);
    r.piano = CRect(16, PitchGridGeometry::kGridTop, 92, h - 46).extend(kMargin, kMargin);
    const GaugeLayout g = gaugeLayout(w, h);
    r.cents = textRegion(g.centsLeft, g.centsY, g.centsWidth, g.centsSize);
    r.status = textRegion(g.statusLeft, g.statusY, g.statusWidth, g.statusSize);
    if (g.size == GaugeSize::Tall)
        r.noteLine = textRegion(w - 223, 208, 204, 13);
    for (int side = 0; side <= 1; ++side) {
        const LevelMeterLayout m = levelMeterLayout(w, side);
        const auto i = static_cast<std::size_t>(side);
        r.meterBars[i] = CRect(m.x0, h - 63, m.x0 + 94, h - 48).extend(kMargin, kMargin);
        // The text rectangle ends at w - 121 for the input meter and at w - 17 for the output
        // meter.
        r.meterTexts[i] = CRect(m.x0, h - 47, w - 121 + 104 * side, h - 33).extend(kMargin, kMargin);
    }
    return r;
}

CRect needleRegion(const CPoint& at) {
    // The region covers the outer halo's radius of 15 plus the margin, on each side of the needle
    // point.
    const double reach = 15 + kMargin;  // the outer halo's radius
    return CRect(at.x - reach, at.y - reach, at.x + reach, at.y + reach);
}

PitchGridPicture pitchGridPicture(const PitchGridState& state, const PitchGridReadings& readings, double w, double h) {
    PitchGridPicture p;
    const PitchGridModel& model = state.model;
    PitchWindow window;
    // The window bottom and the voice reading come from predictFollow, not from the model's own
    // fields.
    const VoiceReading voice = state.predictFollow(window);
    p.width = w;
    p.height = h;
    p.bottom = window.bottom;
    // The trace counts while the voice is live or any input entry is still inside the history. The
    // grid therefore keeps redrawing on each tick until the last trace has aged out.
    p.trace = voice.live || inputInHistory(model);
    p.tick = state.ticks();
    p.info = infoBoxText(voice, model.shownNote());
    p.custom = readings.custom;
    p.noteMask = readings.noteMask;
    p.targetKey = voice.liveTarget ? static_cast<int>(std::round(voice.targetNote)) : -1;
    p.inputKey = voice.live ? model.shownNote() : -1;
    p.gateWord = readings.gateWord;

    const GaugeLayout gauge = gaugeLayout(w, h);
    const double presence = model.presence();
    // The needle needs a gauge and a presence above 0.01. For example, presence 0.5 gives needle
    // alpha 117, and a halo alpha of 9 with a live target or 3 without one.
    if (gauge.size != GaugeSize::None && presence > 0.01) {
        p.needle = true;
        const CPoint at = gaugePoint(gauge.cx, gauge.cy, gauge.radius, model.shownCents());
        p.needleAt = CPoint(shownSpot(at.x), shownSpot(at.y));
        p.needleAlpha = alphaOf(presence * 235);
        p.haloAlpha = alphaOf(presence * (voice.liveTarget ? 18 : 6.3));
        p.needleColour = stateColour(voice.state);
    }
    p.cents = centsText(voice, model.shownCents());
    p.status = tuningStatusText(voice);
    // -1 marks the readout as having no live target.
    p.readoutColour = voice.liveTarget ? stateColour(voice.state) : -1;
    if (gauge.size == GaugeSize::Tall)
        p.noteLine = noteLineText(voice, model.shownNote());
    for (int side = 0; side <= 1; ++side) {
        const LevelMeterBallistics& meter = model.meter(side);
        PitchGridPicture::Meter& m = p.meters[static_cast<std::size_t>(side)];
        // The positions are taken from x0 = 0, so they compare equal across layouts and only a
        // change of level damages the bar.
        m.slow = shownSpot(meterBarX(0, meter.slow));
        m.fast = shownSpot(meterBarX(0, meter.fast));
        m.hold = shownSpot(meterBarX(0, meter.peakHold));
        const double peakDb = side == 0 ? model.inputPeakDb() : model.outputPeakDb();
        const double rmsDb = side == 0 ? model.inputRmsDb() : model.outputRmsDb();
        m.readings = "PK " + formatFixed(peakDb, 0, "") + " / RMS " + formatFixed(rmsDb, 0, "");
    }
    return p;
}

void pitchGridChanges(const PitchGridPicture& shown, const PitchGridPicture& now, ViewDamage& damage) {
    const double w = now.width, h = now.height;
    // A size change damages the whole view and skips the finer checks, since every region has
    // moved.
    if (w != shown.width || h != shown.height) {
        damage.add(CRect(0, 0, w, h));
        return;
    }
    const PitchGridRegions regions = pitchGridRegions(w, h);
    if (PitchGridGeometry{w, h, now.bottom}.hasGrid()) {
        const bool moved = now.bottom != shown.bottom;
        // Ticks move the grid only while either picture has a trace. A window move always redraws
        // both the grid and the piano.
        if (moved || ((now.trace || shown.trace) && now.tick != shown.tick))
            damage.add(regions.grid);
        if (moved || now.noteMask != shown.noteMask || now.targetKey != shown.targetKey ||
            now.inputKey != shown.inputKey)
            damage.add(regions.piano);
    }
    if (now.info != shown.info)
        damage.add(regions.infoBox);
    if (now.custom != shown.custom)
        damage.add(regions.buttons);
    // The gate word is compared by its content.
    if (std::strcmp(now.gateWord, shown.gateWord) != 0)
        damage.add(regions.statusLine);

    if (now.needle != shown.needle ||
        (now.needle && (now.needleAt.x != shown.needleAt.x || now.needleAt.y != shown.needleAt.y ||
                        now.needleAlpha != shown.needleAlpha || now.haloAlpha != shown.haloAlpha ||
                        now.needleColour != shown.needleColour))) {
        // Both the old and the new spot are damaged, so the old needle is erased where it was
        // drawn.
        if (shown.needle)
            damage.add(needleRegion(shown.needleAt));
        if (now.needle)
            damage.add(needleRegion(now.needleAt));
    }
    // A colour change repaints both the cents readout and the status text, which share that
    // colour.
    const bool readoutColour = now.readoutColour != shown.readoutColour;
    if (readoutColour || now.cents != shown.cents)
        damage.add(regions.cents);
    if (readoutColour || std::strcmp(now.status, shown.status) != 0)
        damage.add(regions.status);
    if (now.noteLine != shown.noteLine)
        damage.add(regions.noteLine);

    for (std::size_t side = 0; side < 2; ++side) {
        const PitchGridPicture::Meter& m = now.meters[side];
        const PitchGridPicture::Meter& s = shown.meters[side];
        if (m.slow != s.slow || m.fast != s.fast || m.hold != s.hold)
            damage.add(regions.meterBars[side]);
        if (m.readings != s.readings)
            damage.add(regions.meterTexts[side]);
    }
}

}  // namespace morvaskelde::vudozizudiru::gui
