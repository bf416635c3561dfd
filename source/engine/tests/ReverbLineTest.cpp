// The reverbs' line reads as the engine's delay line reads, bit for bit: at whole, fractional
// and tiny delays, in every read mode, while the line fills after a clear and once it is full,
// through the general read and through fixed taps.

#include "engine/ReverbLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/DelayLine.h"
#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {
namespace {

TEST(ReverbLine, ReadsAndFixedTapsMatchTheDelayLine) {
    struct Case {
        double rate;
        float capacityMs;
    };
    const Case cases[] = {{48000.0, 20.0f}, {44100.0, 20.0f}, {96000.0, 3.0f}};
    const float delaysMs[] = {0.0f, 0.01f, 0.03f, 0.5f, 1.0f, 2.6041667f, 7.3f, 12.25f, 19.9f, 25.0f};
    const float modes[] = {0.0f, 0.37f, 1.0f};
    for (const Case& c : cases) {
        DelayLine reference;
        ReverbLine line;
        reference.prepare(c.rate, c.capacityMs);
        line.prepare(c.rate, c.capacityMs);
        ASSERT_EQ(line.size(), reference.size());
        std::uint32_t seed = 7;
        const auto total = static_cast<std::int32_t>(3 * line.size());
        for (std::int32_t n = 0; n < total; ++n) {
            if (n == line.size() + 5) {  // empty again: the history fills up anew
                reference.clear();
                line.clear();
            }
            const float x = xorshiftNoise(seed);
            reference.push(x);
            line.push(x);
            for (float ms : delaysMs) {
                const ReverbLine::Tap tap = ReverbLine::tap(line.delaySamples(ms));
                for (float mode : modes) {
                    const float expected = reference.read(ms, mode);
                    ASSERT_EQ(line.read(ms, mode), expected)
                        << c.rate << " Hz, " << ms << " ms, mode " << mode << ", sample " << n;
                    ASSERT_EQ(line.readTap(tap, mode), expected)
                        << c.rate << " Hz, " << ms << " ms, mode " << mode << ", sample " << n;
                }
            }
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
