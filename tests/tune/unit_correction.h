#pragma once

// A sung phrase corrected by the correction unit alone (SuperTune unless told otherwise, C
// major, every other setting at its default), with the output lined up with the input: what the
// focused tune tests measure with the reference estimator.

#include "pitch/CorrectionEngine.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/ScaleMasks.h"
#include "pitch/tests/support/CorrectionRun.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace morvaskelde::vudozizudiru::test_support {

struct CorrectedPhrase {
    std::vector<float> out;  // (dry + (wet - dry) * wet amount) * gain, aligned with the input
    std::vector<float> wet;  // the wet amount of each output sample
};

inline CorrectedPhrase correctInCMajor(const std::vector<float>& x, int profile, double rate,
                                       int mode = kModeSuperTune) {
    CorrectionEngine unit;
    CorrectionSettings s = defaultCorrectionSettings(mode);
    s.key = 0;
    s.scale = kScaleMajor;
    unit.applySettings(s);
    EXPECT_TRUE(unit.prepare(setupForProfile(profile, rate)));
    const auto latency = static_cast<std::size_t>(unit.latencySamples());
    ScopedFlushDenormals ftz;
    CorrectedPhrase c;
    c.out.assign(x.size(), 0.0f);
    c.wet.assign(x.size(), 0.0f);
    CorrectionOutput o;
    for (std::size_t i = 0; i < x.size() + latency; ++i) {
        unit.processSample(o, i < x.size() ? x[i] : 0.0f, i < x.size() ? x[i] : 0.0f);
        if (i < latency) {
            continue;
        }
        const float dry = x[i - latency];
        c.out[i - latency] = (dry + (o.wetLeft - dry) * o.wetAmount) * o.gain;
        c.wet[i - latency] = o.wetAmount;
    }
    return c;
}

}  // namespace morvaskelde::vudozizudiru::test_support
