// The graphic equaliser view: its layout and mappings, the spectrum's freshness and smoothing,
// the curve and what it draws, and the edits its handles, knobs, band strip and wheel send.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RedrawRig.h"
#include "ViewTestRig.h"
#include "displays/GraphicEqView.h"
#include "editor/DualTheme.h"
#include "frame/registry/ParameterRegistry.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// The view sits at (10, 20) in a frame at zoom 1; points of a test are in view coordinates.
const CPoint kOrigin(10, 20);
CPoint at(double x, double y) {
    return CPoint(x + kOrigin.x, y + kOrigin.y);
}

double normalized(std::uint32_t id, double plain) {
    return plainToNormalized(id, plain);
}

struct EqRig {
    explicit EqRig(double width = 1000, double height = 400, bool withController = true)
        : frame(CRect(0, 0, width + 40, height + 40)) {
        view =
            frame.add(new GraphicEqView(CRect(kOrigin, CPoint(width, height)), withController ? rig.get() : nullptr));
    }
    // The last value performed for `id` (-1 when none).
    double lastPerformed(std::uint32_t id) const {
        double value = -1;
        for (const auto& c : rig.handler->calls())
            if (c.kind == Kind::PerformEdit && c.id == id)
                value = c.value;
        return value;
    }
    SharedPointer<CRecordingDrawContext> record() {
        auto context = CRecordingDrawContext::create(CPoint(1100, 500));
        view->draw(context);
        return context;
    }
    // One send of bank 0 (input mid): its frame counter and one loud band.
    void sendBank(int bank, int count, int band = 36, double value = 0.9) {
        rig.set(3300 + static_cast<std::uint32_t>(bank), count / 65536.0);
        rig.set(3000 + 64 * static_cast<std::uint32_t>(bank) + static_cast<std::uint32_t>(band), value);
    }

    RunLoopClock clock;
    ControllerRig rig;
    ViewFrame frame;
    GraphicEqView* view;
};

TEST(GraphicEqView, LayoutAndMappingsAtThousandByFourHundred) {
    const auto l = GraphicEqView::plotLayout(1000, 400);
    EXPECT_EQ(l.left, 48);
    EXPECT_EQ(l.top, 40);
    EXPECT_EQ(l.panelEdge, 738);
    EXPECT_EQ(l.right, 724);
    EXPECT_EQ(l.stripTop, 363);
    EXPECT_EQ(l.bottom, 341);
    EXPECT_NEAR(l.rowHeight, 319.0 / 3.0, 1e-12);
    EXPECT_EQ(l.knobColumns[0], 804);
    EXPECT_EQ(l.knobColumns[1], 928);
    // 1 kHz lies log10(50)/3 of the way across; 0 dB half-way down.
    EXPECT_NEAR(GraphicEqView::xOfFrequency(l, 1000), 48 + std::log10(50.0) / 3 * 676, 1e-9);
    EXPECT_NEAR(GraphicEqView::xOfFrequency(l, 1000), 430.834, 1e-3);
    EXPECT_NEAR(GraphicEqView::yOfGain(l, 0), 190.5, 1e-12);
    EXPECT_NEAR(GraphicEqView::frequencyAtX(l, GraphicEqView::xOfFrequency(l, 1000)), 1000, 1e-9);
    EXPECT_EQ(GraphicEqView::gainAtY(l, 0), 24);
    EXPECT_EQ(GraphicEqView::gainAtY(l, 400), -24);
    // Small views keep the panel and strip in place.
    const auto small = GraphicEqView::plotLayout(300, 100);
    EXPECT_EQ(small.panelEdge, 288);
    EXPECT_EQ(small.stripTop, 180);
    EXPECT_EQ(small.rowHeight, 60);
}

TEST(GraphicEqView, PagesNameTheirParameters) {
    struct Case {
        int output, side, bands;
        std::uint32_t gain0, freq0, q0, common0, lowCut, highCut, enable;
    } cases[] = {{0, 0, 6, 1038, 1180, 1300, 1200, 1229, 1230, 1037},
                 {0, 1, 6, 1174, 1186, 1306, 1200, 1229, 1230, 1037},
                 {1, 0, 4, 1052, 1220, 1312, 0, 1050, 1051, 1214},
                 {1, 1, 4, 1216, 1224, 1316, 0, 1050, 1051, 1214}};
    for (const Case& c : cases) {
        const auto p = GraphicEqView::pageParameters(c.output, c.side);
        EXPECT_EQ(p.bandCount, c.bands);
        EXPECT_EQ(p.gain[0], c.gain0);
        EXPECT_EQ(p.gain[static_cast<std::size_t>(c.bands - 1)], c.gain0 + c.bands - 1);
        EXPECT_EQ(p.frequency[0], c.freq0);
        EXPECT_EQ(p.q[0], c.q0);
        EXPECT_EQ(p.common[0], c.common0);
        EXPECT_EQ(p.lowCut, c.lowCut);
        EXPECT_EQ(p.highCut, c.highCut);
        EXPECT_EQ(p.enable, c.enable);
    }
}

TEST(GraphicEqView, FrequencyTexts) {
    EXPECT_EQ(GraphicEqView::frequencyText(500), "500");
    EXPECT_EQ(GraphicEqView::frequencyText(2000), "2.00k");
    EXPECT_EQ(GraphicEqView::frequencyText(10000), "10.0k");
    EXPECT_EQ(GraphicEqView::frequencyText(1500), "1.50k");
}

TEST(GraphicEqView, CurveIsTheSumOfTheBandsInHundredSixtyNineSegments) {
    EqRig r;
    r.rig.set(1041, normalized(1041, 12));  // band 4 (1500 Hz) +12 dB
    auto context = r.record();
    const auto polys = context->recordsOf(DrawRecord::Polygon);
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0].points.size(), 170u);
    EXPECT_EQ(polys[0].lineWidth, 7);
    EXPECT_EQ(polys[1].lineWidth, 2.5);
    const auto l = r.view->layout();
    // The curve peaks at the band's centre with its gain.
    double lowest = 1e9;
    for (const CPoint& p : polys[1].points)
        lowest = std::min(lowest, p.y);
    EXPECT_NEAR(lowest, GraphicEqView::yOfGain(l, 12), 0.6);
    EXPECT_NEAR(GraphicEqView::bandResponseDb(12, 1500, 0.85, 1500), 12, 1e-9);
    EXPECT_EQ(GraphicEqView::bandResponseDb(0.000001, 1500, 0.85, 1500), 0);

    // Switched off, the same polyline lies flat at 0 dB.
    r.rig.set(1037, 0);
    context = r.record();
    const auto flat = context->recordsOf(DrawRecord::Polygon);
    ASSERT_EQ(flat.size(), 2u);
    for (const CPoint& p : flat[1].points)
        EXPECT_EQ(p.y, GraphicEqView::yOfGain(l, 0));
    EXPECT_TRUE(drew(*context, "EQ OFF"));
}

TEST(GraphicEqView, BankGoesStaleAtTheNinthUnchangedTickAndItsBarsFall) {
    EqRig r;
    r.view->setActive(true);
    ASSERT_TRUE(r.view->timerRunning());
    r.sendBank(0, 1);
    r.clock.advance(75);  // the first counter is a baseline
    EXPECT_FALSE(r.view->bankFresh(0));
    r.sendBank(0, 2);
    r.clock.advance(75);
    EXPECT_TRUE(r.view->bankFresh(0));
    EXPECT_NEAR(r.view->spectrum(0, 36), 0.67 * 0.9, 1e-6);
    for (int tick = 1; tick <= 8; ++tick) {
        r.clock.advance(75);
        EXPECT_EQ(r.view->frameAge(0), static_cast<std::uint32_t>(tick));
        EXPECT_TRUE(r.view->bankFresh(0));
    }
    EXPECT_TRUE(drew(*r.record(), "FFT LIVE  IN / MID"));
    const float before = r.view->spectrum(0, 36);
    r.clock.advance(75);  // the ninth unchanged tick
    EXPECT_FALSE(r.view->bankFresh(0));
    EXPECT_NEAR(r.view->spectrum(0, 36), before * 0.79, 1e-6);
    EXPECT_TRUE(drew(*r.record(), "FFT \xC2\xB7 WAITING FOR AUDIO DATA"));
    // Counters that are not finite or not positive count as unchanged.
    r.rig.set(3300, 0.0);
    r.clock.advance(75);
    EXPECT_FALSE(r.view->bankFresh(0));
}

TEST(GraphicEqView, EveryBankIsSmoothedAndAgesOnTheClockWhateverThePage) {
    EqRig r;
    r.view->setActive(true);
    for (int count = 1; count <= 4; ++count) {
        r.sendBank(2, count, 20, 0.8);  // output mid, while the input page is shown
        r.clock.advance(75);
    }
    EXPECT_TRUE(r.view->bankFresh(2));
    EXPECT_GT(r.view->spectrum(2, 20), 0.75f);
    // Switching to the output page shows those bars at once, live.
    r.frame.down(at(660, 15));
    EXPECT_EQ(r.view->getOutputPage(), 1);
    EXPECT_TRUE(drew(*r.record(), "FFT LIVE  OUT / MID"));

    // Hidden, the timer skips its work, but the age keeps growing on the clock: shown again, old
    // bars are not live even before the next poll.
    r.view->setVisible(false);
    r.clock.advance(2000);
    EXPECT_GT(r.view->spectrum(2, 20), 0.75f);
    r.view->setVisible(true);
    EXPECT_FALSE(r.view->bankFresh(2));
    // A counter that moved while the view was hidden is a new baseline, not live data.
    r.sendBank(2, 5, 20, 0.8);
    r.clock.advance(75);
    EXPECT_FALSE(r.view->bankFresh(2));
    r.sendBank(2, 6, 20, 0.8);
    r.clock.advance(75);
    EXPECT_TRUE(r.view->bankFresh(2));
}

TEST(GraphicEqView, ActivationRunsTheTimerOnlyWhileActiveAndAttached) {
    EqRig r;
    EXPECT_FALSE(r.view->timerRunning());
    r.view->setActive(true);
    EXPECT_TRUE(r.view->timerRunning());
    r.view->setActive(false);
    EXPECT_FALSE(r.view->timerRunning());
    r.view->setActive(true);
    r.frame.container->removeView(r.view, false);  // the reference comes back to the test
    EXPECT_FALSE(r.view->timerRunning());
    r.frame.container->addView(r.view);
    EXPECT_TRUE(r.view->timerRunning());
}

TEST(GraphicEqView, DraggingAHandleAboveThePlotSetsTheBandGainLessTheCommonGain) {
    EqRig r;
    r.rig.set(1200, normalized(1200, 6));  // common gain of band 1: +6 dB
    const auto l = r.view->layout();
    const CPoint handle(GraphicEqView::xOfFrequency(l, 60), GraphicEqView::yOfGain(l, 6));
    EXPECT_EQ(r.frame.down(at(handle.x + 3, handle.y - 2)), kMouseEventHandled);
    EXPECT_EQ(r.view->getSelectedBand(), 0);
    EXPECT_EQ(r.view->getDragMode(), GraphicEqView::kHandleDrag);
    r.frame.move(at(handle.x + 3, l.top - 60));
    r.frame.up(at(handle.x + 3, l.top - 60));
    EXPECT_DOUBLE_EQ(r.lastPerformed(1038), normalized(1038, 18));
    EXPECT_NEAR(normalizedToPlain(1180, r.lastPerformed(1180)), 60, 1e-6);  // the grab offset keeps the frequency
    EXPECT_NEAR(r.view->displayedGain(0), 24, 1e-9);
    const auto calls = callsFor(*r.rig.handler, 1038);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, Kind::BeginEdit);
    EXPECT_EQ(calls.back().kind, Kind::EndEdit);
    EXPECT_EQ(openEdits(*r.rig.handler), 0);
    EXPECT_TRUE(r.rig.handler->violations().empty());
}

TEST(GraphicEqView, MiddleClickOnTheFreqKnobRestoresTheBandsDefault) {
    EqRig r;
    r.frame.down(at(82 + 2 * 39 + 10, 363 + 14));  // band 3
    ASSERT_EQ(r.view->getSelectedBand(), 2);
    r.rig.set(1182, normalized(1182, 2000));
    EXPECT_EQ(r.frame.down(at(804, 106.33 + 82), kMButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_NEAR(normalizedToPlain(1182, r.rig.get()->getParamNormalized(1182)), 750, 1e-9);
    const auto calls = callsFor(*r.rig.handler, 1182);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].kind, Kind::PerformEdit);
    EXPECT_DOUBLE_EQ(calls[1].value, normalized(1182, 750));
    // A middle click on a handle restores its frequency, gain and Q.
    r.rig.set(1181, normalized(1181, 500));
    r.rig.set(1039, normalized(1039, -6));
    r.rig.set(1301, normalized(1301, 3));
    const auto l = r.view->layout();
    r.frame.down(at(GraphicEqView::xOfFrequency(l, 500), GraphicEqView::yOfGain(l, -6)), kMButton);
    EXPECT_EQ(r.view->getSelectedBand(), 1);
    EXPECT_NEAR(normalizedToPlain(1181, r.rig.get()->getParamNormalized(1181)), 350, 1e-9);
    EXPECT_NEAR(normalizedToPlain(1039, r.rig.get()->getParamNormalized(1039)), 0, 1e-9);
    EXPECT_NEAR(normalizedToPlain(1301, r.rig.get()->getParamNormalized(1301)), 0.85, 1e-9);
    EXPECT_EQ(openEdits(*r.rig.handler), 0);
}

TEST(GraphicEqView, KnobsStepTheirTargets) {
    struct Case {
        CPoint knob;  // view coordinates
        std::uint32_t id;
        double start, expected;  // plain, after a drag of +10 px up and +5 px right (delta 15)
    } cases[] = {
        {{804, 82}, 1229, 100, 100 + 1.25 * 15},
        {{928, 82}, 1230, 10000, 10000 + 35 * 15},
        {{804, 82 + 106.33}, 1182, 750, 750 * std::pow(2.0, 0.017 * 15)},
        {{928, 82 + 106.33}, 1040, 1, 1 + 0.08 * 15},
        {{804, 82 + 212.67}, 1302, 1, std::pow(2.0, 0.02 * 15)},
        {{928, 82 + 212.67}, 1202, -2, -2 + 0.08 * 15},
    };
    for (const Case& c : cases) {
        EqRig r;
        r.rig.set(c.id, normalized(c.id, c.start));
        EXPECT_EQ(r.frame.down(at(c.knob.x, c.knob.y)), kMouseEventHandled) << c.id;
        r.frame.move(at(c.knob.x + 5, c.knob.y - 10));
        r.frame.up(at(c.knob.x + 5, c.knob.y - 10));
        EXPECT_NEAR(normalizedToPlain(c.id, r.rig.get()->getParamNormalized(c.id)), c.expected, 1e-3) << c.id;
        EXPECT_EQ(openEdits(*r.rig.handler), 0);
    }
}

TEST(GraphicEqView, GainKnobShowsTheBandsOwnGain) {
    EqRig r;
    r.rig.set(1040, normalized(1040, 3));
    r.rig.set(1202, normalized(1202, 6));
    auto context = r.record();
    EXPECT_TRUE(drew(*context, "+3.0 dB"));
    EXPECT_TRUE(drew(*context, "COMMON +6.0 dB (M+S)"));
    EXPECT_NEAR(r.view->displayedGain(2), 9, 1e-9);
}

TEST(GraphicEqView, BandStripTakesOnlyItsButtonsAndTheOutputPageHasFourBands) {
    EqRig r;
    const double y = 363 + 14;
    r.frame.down(at(82 + 5 * 39 + 4, y));  // band 6
    EXPECT_EQ(r.view->getSelectedBand(), 5);
    // The gap between buttons 2 and 3 does nothing.
    EXPECT_EQ(r.frame.down(at(82 + 39 + 37, y)), kMouseEventNotHandled);
    EXPECT_EQ(r.view->getSelectedBand(), 5);
    // The output page keeps band 4 (the last it has) selected.
    r.frame.down(at(650, 15));
    EXPECT_EQ(r.view->getOutputPage(), 1);
    EXPECT_EQ(r.view->getSelectedBand(), 3);
    // Bands 5 and 6 are covered and cannot be selected.
    EXPECT_EQ(r.frame.down(at(82 + 4 * 39 + 4, y)), kMouseEventNotHandled);
    EXPECT_EQ(r.view->getSelectedBand(), 3);
    // The common-gain field does nothing here and the knob says so.
    r.rig.handler->clear();
    EXPECT_EQ(r.frame.down(at(1000 - 100, y)), kMouseEventNotHandled);
    EXPECT_TRUE(r.rig.handler->calls().empty());
    auto context = r.record();
    EXPECT_TRUE(drew(*context, "INPUT ONLY"));
    EXPECT_TRUE(drew(*context, "COMMON: INPUT ONLY"));
    // The side tab.
    r.frame.down(at(470, 15));
    EXPECT_EQ(r.view->getSidePage(), 1);
    EXPECT_EQ(r.view->targetParameter(GraphicEqView::kBandGain), 1219u);
    EXPECT_EQ(r.view->targetParameter(GraphicEqView::kCommonGain), 0u);
}

TEST(GraphicEqView, StripFieldsDragQAndCommonGain) {
    EqRig r;
    const double y = 363 + 14;
    EXPECT_EQ(r.frame.down(at(1000 - 400, y)), kMouseEventHandled);  // Q field
    EXPECT_EQ(r.view->getDragMode(), GraphicEqView::kBandQ);
    r.frame.move(at(1000 - 400, y - 50));
    r.frame.up(at(1000 - 400, y - 50));
    EXPECT_NEAR(normalizedToPlain(1302, r.rig.get()->getParamNormalized(1302)), 0.85 * std::pow(2.0, 1.0), 1e-6);
    EXPECT_EQ(r.frame.down(at(1000 - 20, y)), kMouseEventHandled);  // common field
    EXPECT_EQ(r.view->getDragMode(), GraphicEqView::kCommonGain);
    r.frame.move(at(1000 - 10, y));
    r.frame.up(at(1000 - 10, y));
    EXPECT_NEAR(normalizedToPlain(1202, r.rig.get()->getParamNormalized(1202)), 0.8, 1e-6);
    EXPECT_EQ(openEdits(*r.rig.handler), 0);
}

TEST(GraphicEqView, EnableButtonTogglesTheSwitchOfThePage) {
    EqRig r;
    EXPECT_EQ(r.frame.down(at(1000 - 50, 15)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(r.rig.get()->getParamNormalized(1037), 0);
    const auto calls = callsFor(*r.rig.handler, 1037);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
    EXPECT_EQ(calls[2].kind, Kind::EndEdit);
}

TEST(GraphicEqView, ControlWheelScalesTheQOfTheHandleWithinFortyPixels) {
    EqRig r;
    const auto l = r.view->layout();
    const CPoint handle(GraphicEqView::xOfFrequency(l, 1500), GraphicEqView::yOfGain(l, 0));
    EXPECT_TRUE(r.frame.wheel(at(handle.x + 30, handle.y + 20), 1, true));
    EXPECT_EQ(r.view->getSelectedBand(), 3);
    EXPECT_NEAR(normalizedToPlain(1303, r.rig.get()->getParamNormalized(1303)), 0.85 * std::pow(2.0, 0.16), 1e-9);
    EXPECT_EQ(callsFor(*r.rig.handler, 1303).size(), 3u);
    // The Q stays in its range.
    r.rig.set(1303, normalized(1303, 7.9));
    EXPECT_TRUE(r.frame.wheel(at(handle.x, handle.y), 3, true));
    EXPECT_EQ(normalizedToPlain(1303, r.rig.get()->getParamNormalized(1303)), 8);
    // Farther than 40 px from every handle, or without Control: nothing.
    r.rig.handler->clear();
    EXPECT_FALSE(r.frame.wheel(at(handle.x, handle.y + 60), 1, true));
    EXPECT_FALSE(r.frame.wheel(at(handle.x, handle.y), 1, false));
    EXPECT_TRUE(r.rig.handler->calls().empty());
    // Over the common-gain field: 0.64 dB per step.
    EXPECT_TRUE(r.frame.wheel(at(1000 - 100, 363 + 14), -1, true));
    EXPECT_NEAR(normalizedToPlain(1203, r.rig.get()->getParamNormalized(1203)), -0.64, 1e-9);
}

TEST(GraphicEqView, RightDragOnAHandleChangesItsQ) {
    EqRig r;
    const auto l = r.view->layout();
    const CPoint handle(GraphicEqView::xOfFrequency(l, 350), GraphicEqView::yOfGain(l, 0));
    EXPECT_EQ(r.frame.down(at(handle.x, handle.y), kRButton), kMouseEventHandled);
    r.frame.move(at(handle.x, handle.y - 25), kRButton);
    r.frame.up(at(handle.x, handle.y - 25), kRButton);
    EXPECT_NEAR(normalizedToPlain(1301, r.rig.get()->getParamNormalized(1301)), 0.85 * std::pow(2.0, 0.5), 1e-6);
    // Far from every handle the plot takes no press.
    EXPECT_EQ(r.frame.down(at(l.left + 5, l.top + 5)), kMouseEventNotHandled);
}

TEST(GraphicEqView, EndingADragByCancelDeactivationOrDestruction) {
    for (int way = 0; way < 4; ++way) {
        EqRig r;
        r.view->setActive(true);
        const auto l = r.view->layout();
        ASSERT_EQ(r.frame.down(at(GraphicEqView::xOfFrequency(l, 750), GraphicEqView::yOfGain(l, 0))),
                  kMouseEventHandled);
        r.frame.move(at(300, 100));
        EXPECT_EQ(openEdits(*r.rig.handler), 2);
        switch (way) {
            case 0:
                r.frame.cancel();
                break;
            case 1:
                r.view->setActive(false);
                break;
            case 2:
                r.frame.container->removeView(r.view);
                break;  // removed and destroyed
            case 3:
                r.frame.close();
                break;  // the whole editor goes
        }
        EXPECT_EQ(openEdits(*r.rig.handler), 0) << way;
        EXPECT_TRUE(r.rig.handler->violations().empty()) << way;
    }
}

TEST(GraphicEqView, WithoutAControllerItDrawsTheDefaultsAndEditsNothing) {
    EqRig r(1000, 400, false);
    EXPECT_NEAR(r.view->plainValue(1182), 750, 1e-9);
    EXPECT_EQ(r.view->plainValue(999), 0);
    auto context = r.record();
    EXPECT_TRUE(drew(*context, "EQ ON"));
    const auto l = r.view->layout();
    r.frame.down(at(GraphicEqView::xOfFrequency(l, 750), GraphicEqView::yOfGain(l, 0)));
    r.frame.move(at(300, 100));
    r.frame.up(at(300, 100));
    EXPECT_NEAR(r.view->plainValue(1182), 750, 1e-9);
    r.view->setActive(true);
    r.clock.advance(750);
    EXPECT_FALSE(r.view->bankFresh(0));
}

TEST(GraphicEqView, RendersSpectrumBarsInTheThemeColours) {
    EqRig r;
    r.view->setActive(true);
    for (int count = 1; count <= 6; ++count) {
        r.sendBank(0, count, 36, 1.0);
        r.clock.advance(75);
    }
    auto image = r.frame.render();
    const auto l = r.view->layout();
    const double step = l.width() / 64;
    const auto barX = [&](int band) { return static_cast<std::uint32_t>(kOrigin.x + l.left + band * step + 1.5 + 3); };
    const auto y = static_cast<std::uint32_t>(kOrigin.y + l.bottom - 30);
    const CColor bar = getPixel(image, barX(36), y);
    const CColor empty = getPixel(image, barX(10), y);
    EXPECT_NE(bar, empty);
    EXPECT_GT(bar.blue, empty.blue + 40);
}

// What the timer invalidates, tick by tick, in a container that records it: nothing while no
// spectrum arrives; while one does, the bars that moved and the caption, within the plot; the
// caption when the bank goes stale and the bars while they fall, then nothing; the whole view
// when the host changes a value it shows. A picture drawn again only where the view invalidated
// shows what a whole draw shows, at every zoom, in both skins.
TEST(GraphicEqView, ATickInvalidatesOnlyWhatChangedAndTheKeptPictureIsTheWholeOne) {
    RunLoopClock clock;
    ControllerRig rig;
    const CRect place(17, 13, 17 + 1200, 13 + 400);
    const GraphicEqView::PlotLayout l = GraphicEqView::plotLayout(1200, 400);
    const CRect plot = CRect(l.left, l.top, l.right, l.bottom).extend(4, 4).offset(place.left, place.top);
    for (const auto& [zoom, theme] : {std::pair{0.75, 11}, std::pair{1.0, 4}, std::pair{2.0, 11}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", theme " << theme);
        auto recorder = VSTGUI::owned(new InvalidationRecorder(CRect(0, 0, place.right + 5, place.bottom + 5)));
        auto* view = new GraphicEqView(place, rig.get());
        recorder->addView(view);
        view->applyTheme(themePalette(theme), nullptr);
        view->setActive(true);
        KeptPicture picture(*recorder, zoom);
        recorder->take();
        const auto tick = [&] {
            clock.advance(GraphicEqView::kTimerMs);
            std::vector<CRect> rects = recorder->take();
            picture.redraw(rects);
            return rects;
        };

        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(tick().empty()) << i;

        static int frameCount = 0;
        for (int i = 0; i < 12; ++i) {
            rig.set(3300, ++frameCount / 65536.0);
            for (std::uint32_t band = 0; band < 64; ++band)
                rig.set(3000 + band, std::clamp(0.8 - std::abs(static_cast<int>(band) - 20 - i) * 0.03, 0.0, 1.0));
            const std::vector<CRect> rects = tick();
            EXPECT_TRUE(allWithin(rects, {plot})) << i;
            EXPECT_FALSE(rects.empty()) << i;
        }
        expectWholeShown(picture, "a live spectrum");

        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(allWithin(tick(), {plot})) << i;
        expectWholeShown(picture, "the bars fallen");
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(tick().empty()) << i;

        rig.set(1040, plainToNormalized(1040, 4.5 + zoom));
        EXPECT_EQ(tick(), std::vector<CRect>{place});
        expectWholeShown(picture, "a new band gain");
    }
}

}  // namespace
