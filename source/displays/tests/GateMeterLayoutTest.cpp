// The detector-gate meter's layout, the thresholds a drag or key sets, and what it reads and
// writes of the gate.

#include <gtest/gtest.h>

#include <limits>

#include "DisplayTestRig.h"
#include "displays/ControllerAccess.h"
#include "displays/DisplayClock.h"
#include "displays/GateMeterLayout.h"
#include "frame/registry/ParameterIds.h"

using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::gui;
using namespace morvaskelde::vudozizudiru::test_support;
using VSTGUI::CRect;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GateMeterLayout, SplitsTheViewIntoLabelTrackAndThresholdText) {
    const GateMeterLayout l = gateMeterLayout(CRect(0, 0, 1000, 24));
    EXPECT_EQ(l.labelRight, 300.0);
    EXPECT_EQ(l.trackLeft, 300.0);
    EXPECT_EQ(l.trackRight, 860.0);
    EXPECT_EQ(l.trackWidth, 560.0);
    EXPECT_EQ(l.trackTop, 5.0);
    EXPECT_EQ(l.trackBottom, 20.0);
    EXPECT_EQ(l.textLeft, 868.0);
    EXPECT_EQ(l.textRight, 998.0);
    EXPECT_EQ(l.positionOf(-90), 300.0);
    EXPECT_EQ(l.positionOf(6), 860.0);
    EXPECT_EQ(l.positionOf(-42), 580.0);
    EXPECT_EQ(l.positionOf(-48), 580.0 - 35.0);  // where the gate closes
    EXPECT_EQ(l.positionOf(kNaN), 300.0);
    // Wide views cap the label column at 330; the layout moves with the view's left edge.
    const GateMeterLayout wide = gateMeterLayout(CRect(50, 10, 1250, 34));
    EXPECT_EQ(wide.labelRight, 380.0);
    EXPECT_EQ(wide.trackRight, 1110.0);
    EXPECT_EQ(wide.trackTop, 15.0);
    // A view not wider than its label and text columns has an empty track.
    EXPECT_EQ(gateMeterLayout(CRect(0, 0, 200, 24)).trackWidth, 0.0);
}

TEST(GateMeterLayout, PressesHitTheLabelTheTrackOrTheThresholdText) {
    const CRect view(0, 0, 1000, 24);
    EXPECT_EQ(gateMeterRegionAt(view, 299.9), GateMeterRegion::Label);
    EXPECT_EQ(gateMeterRegionAt(view, 300), GateMeterRegion::Track);
    EXPECT_EQ(gateMeterRegionAt(view, 860), GateMeterRegion::Track);
    EXPECT_EQ(gateMeterRegionAt(view, 860.1), GateMeterRegion::ThresholdText);
}

TEST(GateMeterLayout, DragsAndKeysSetThresholdsBetweenMinus90AndMinus6) {
    const CRect view(0, 0, 1000, 24);
    EXPECT_EQ(gateThresholdAt(view, 0), -90.0);
    EXPECT_EQ(gateThresholdAt(view, 300), -90.0);
    EXPECT_EQ(gateThresholdAt(view, 580), -42.0);
    EXPECT_EQ(gateThresholdAt(view, 860), -6.0);
    EXPECT_EQ(gateThresholdAt(view, 5000), -6.0);
    EXPECT_FALSE(gateThresholdAt(view, kNaN));
    EXPECT_FALSE(gateThresholdAt(CRect(0, 0, 200, 24), 100));  // no track: no drag
    EXPECT_TRUE(gateThresholdAt(CRect(0, 0, 201, 24), 100));
    EXPECT_EQ(gateThresholdStep(-42, +1), -41.5);
    EXPECT_EQ(gateThresholdStep(-42, -1), -42.5);
    EXPECT_EQ(gateThresholdStep(-90, -1), -90.0);
    EXPECT_EQ(gateThresholdStep(-6, +1), -6.0);
}

TEST(GateMeter, ReadsTheGateAndSaysWhatItShows) {
    TestClock clock;
    ControllerRig rig;
    DisplayClock displayClock;
    FreshnessTracker freshness;
    const auto poll = [&] {
        clock.advanceMs(50);
        return readGate(rig.get(), freshness, displayClock.seconds());
    };
    TelemetrySend s;
    s.gateLevelDb = -30.0;
    rig.send(s);
    GateReading g = poll();  // the baseline: waiting
    EXPECT_TRUE(g.enabled);
    EXPECT_FALSE(g.live);
    EXPECT_EQ(g.level, 0.0);
    EXPECT_EQ(gateStatusText(g), "GATE WAIT | -- dB | DETECTOR ONLY");
    EXPECT_EQ(gateThresholdText(g.thresholdDb), "THR -42.0 dB");

    rig.send(s);
    g = poll();
    EXPECT_TRUE(g.live);
    EXPECT_EQ(gateStatusText(g), "GATE OPEN | -30.0 dB | DETECTOR ONLY");
    s.gateOpen = false;
    s.gateLevelDb = -55.25;
    rig.send(s);
    EXPECT_EQ(gateStatusText(poll()), "GATE CLOSED | -55.2 dB | DETECTOR ONLY");
    // Gate off with live telemetry: OFF, and the level still shows.
    rig.set(kGateEnabledId, 0.0);
    rig.send(s);
    EXPECT_EQ(gateStatusText(poll()), "GATE OFF | -55.2 dB | DETECTOR ONLY");
    rig.set(kGateEnabledId, 1.0);
    // Telemetry stops: WAIT once 0.3 s have passed since the last change; the threshold stays.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(poll().live) << i;
    g = poll();
    EXPECT_FALSE(g.live);
    EXPECT_EQ(gateStatusText(g), "GATE WAIT | -- dB | DETECTOR ONLY");
    rig.set(kGateThresholdId, plainToNormalized(kGateThresholdId, -17.5));
    EXPECT_EQ(gateThresholdText(poll().thresholdDb), "THR -17.5 dB");
}

}  // namespace
