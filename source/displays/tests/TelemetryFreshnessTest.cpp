// The rule that decides whether the telemetry is live: the "GUI sequence" value must have changed
// since a baseline, and recently enough for the host's send interval.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "displays/TelemetryFreshness.h"

using namespace morvaskelde::vudozizudiru::gui;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kStep = 1.0 / 1048576.0;

TEST(FreshnessTracker, TheFirstValueIsABaselineAndOnlyAChangeIsFresh) {
    // Telemetry left in the controller from before the editor opened (transport stopped since).
    FreshnessTracker f;
    EXPECT_FALSE(f.update(0.033, 0.5));
    EXPECT_FALSE(f.update(0.066, 0.5));
    EXPECT_FALSE(f.changed);
    EXPECT_TRUE(f.update(0.099, 0.5 + kStep));
    EXPECT_TRUE(f.changed);
    // Before the processor ever sent, the value is 0: also a baseline.
    FreshnessTracker g;
    EXPECT_FALSE(g.update(0.033, 0.0));
    EXPECT_TRUE(g.update(0.066, kStep));
    // The counter wraps to 0: that counts as a change once a value was seen.
    FreshnessTracker w;
    w.update(0.0, 1.0 - kStep);
    EXPECT_TRUE(w.update(0.033, 0.0));
    EXPECT_TRUE(w.changed);
}

TEST(FreshnessTracker, TurnsStale300MillisecondsAfterTheLastChangeAt30SendsPerSecond) {
    FreshnessTracker f;
    double seq = 0.0;
    double t = 0.0;
    for (int i = 0; i < 30; ++i) {
        t = i / 30.0;
        f.update(t, seq += kStep);
    }
    ASSERT_TRUE(f.fresh);
    EXPECT_NEAR(f.sendInterval(), 1.0 / 30.0, 1e-9);
    EXPECT_EQ(f.timeout(), 0.3);
    const double last = t;
    EXPECT_TRUE(f.update(last + 0.29, seq));
    EXPECT_FALSE(f.update(last + 0.30, seq));
    EXPECT_TRUE(f.update(last + 0.31, seq + kStep));  // a new send is fresh at once
}

TEST(FreshnessTracker, ValuesThatCannotBeASequenceAreNotFreshAndChangeNothing) {
    for (double bad : {kNaN, 1.0, -kStep, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        FreshnessTracker f;
        f.update(0.0, 0.25);
        f.update(0.033, 0.25 + kStep);
        EXPECT_FALSE(f.update(0.066, bad));
        EXPECT_EQ(f.lastSequence, 0.25 + kStep);
        EXPECT_TRUE(f.update(0.099, 0.25 + kStep));  // still within 0.3 s of the change
    }
}

TEST(FreshnessTracker, AClockThatGoesBackTakesANewBaselineAndANonFiniteTimeClearsIt) {
    FreshnessTracker f;
    f.update(5.0, 0.25);
    ASSERT_TRUE(f.update(5.033, 0.5));
    EXPECT_FALSE(f.update(1.0, 0.75));  // back in time: 0.75 is the new baseline
    EXPECT_FALSE(f.changed);
    EXPECT_TRUE(f.update(1.033, 0.875));
    EXPECT_FALSE(f.update(kNaN, 0.9));
    EXPECT_EQ(f.lastSequence, -1.0);
    EXPECT_EQ(f.intervalCount, 0);
    EXPECT_FALSE(f.update(1.066, 0.9));  // baseline again
}

// The processor sends at the end of a block once 1/30 s of audio has passed since its last send
// (1600 samples at 48 kHz); the host delivers each send to the controller as the block ends. The
// display polls on a 33 ms timer until 2 s after the last send.
struct HostRun {
    std::vector<double> freshTicks;
    std::vector<double> staleTicks;
    double lastSend = 0.0;
    FreshnessTracker tracker;
};

HostRun runHost(int blockSize, double seconds) {
    const double rate = 48000.0;
    const int blocksPerSend = (1600 + blockSize - 1) / blockSize;
    const double sendPeriod = blocksPerSend * blockSize / rate;
    HostRun run;
    double sequence = 0.0;
    int sends = 0;
    for (int tick = 1;; ++tick) {
        const double t = tick * 0.033;
        if (t > seconds + 2.0 + 2.5 * sendPeriod)
            break;
        // Sends delivered up to this tick.
        while ((sends + 1) * sendPeriod <= t && (sends + 1) * sendPeriod <= seconds) {
            ++sends;
            sequence += kStep;
            run.lastSend = sends * sendPeriod;
        }
        const bool fresh = run.tracker.update(t, sequence);
        // From the tick after the second send: the first send interval is known.
        if (t >= 2.0 * sendPeriod + 0.034)
            (fresh ? run.freshTicks : run.staleTicks).push_back(t);
    }
    return run;
}

TEST(FreshnessTracker, StaysFreshBetweenTheSendsOfLargeHostBlocks) {
    struct Case {
        int blockSize;
        double timeout;  // expected, within one timer tick
    };
    // 512: a send every 2048 samples (42.7 ms); 4096: 85.3 ms; 32768: 683 ms; 65536: 1365 ms.
    for (const Case& c : {Case{512, 0.3}, {4096, 0.3}, {32768, 1.5 * 0.683}, {65536, 1.5 * 1.365}}) {
        SCOPED_TRACE(c.blockSize);
        const HostRun run = runHost(c.blockSize, 6.0);
        EXPECT_NEAR(run.tracker.timeout(), c.timeout, 1.5 * 0.033 + 1e-9);
        // Fresh at every tick while the host sends, stale from one timeout after the last change.
        ASSERT_FALSE(run.staleTicks.empty());
        const double lastChange = run.tracker.changeTime;
        EXPECT_GE(lastChange, run.lastSend);
        EXPECT_LT(lastChange, run.lastSend + 0.033 + 1e-9);
        EXPECT_GE(run.staleTicks.front(), lastChange + run.tracker.timeout() - 1e-9);
        EXPECT_LT(run.staleTicks.front(), lastChange + run.tracker.timeout() + 0.033);
        for (double t : run.freshTicks)
            EXPECT_LT(t, run.staleTicks.front()) << t;
    }
}

TEST(FreshnessTracker, TheSendIntervalIsTheMedianSoOneLongPauseDoesNotStretchTheTimeout) {
    FreshnessTracker f;
    double t = 0.0;
    double seq = 0.0;
    f.update(t, seq);
    for (int i = 0; i < 6; ++i)
        f.update(t += 0.1, seq += kStep);
    f.update(t += 10.0, seq += kStep);  // the transport stood for ten seconds
    f.update(t += 0.1, seq += kStep);
    EXPECT_EQ(f.intervalCount, 7);
    EXPECT_NEAR(f.sendInterval(), 0.1, 1e-9);
    EXPECT_EQ(f.timeout(), 0.3);
    // Eight intervals of 0.4 s replace the old ones: the timeout follows them.
    for (int i = 0; i < 8; ++i)
        f.update(t += 0.4, seq += kStep);
    EXPECT_NEAR(f.timeout(), 0.6, 1e-9);
}

TEST(MeterPosition, MapsMeterValuesToDecibels) {
    for (const auto& [v, db] :
         {std::pair{0.0, -90.0}, {1.0, 6.0}, {0.9375, 0.0}, {-1.0, -90.0}, {2.0, 6.0}, {kNaN, -90.0}})
        EXPECT_NEAR(meterPositionToDb(v), db, 1e-12) << v;
}

}  // namespace
