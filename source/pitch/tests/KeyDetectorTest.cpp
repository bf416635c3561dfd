#include "pitch/KeyDetector.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

// A melody in C major that keeps coming back to its tonic, one frame per note at full weight.
const std::vector<float> kCMajor = {60, 64, 67, 60, 62, 64, 65, 67, 69, 71, 72, 60, 60, 64, 67, 60};
// The same shape in A minor.
const std::vector<float> kAMinor = {57, 60, 64, 57, 59, 60, 62, 64, 65, 67, 69, 57, 57, 60, 64, 57};

// Feeds the melody round and round; returns the frame index at which a key was first reported,
// or -1.
int framesUntilDecision(KeyDetector& kd, const std::vector<float>& melody, int maxFrames, float offset = 0.0f,
                        float confidence = 1.0f) {
    for (int i = 0; i < maxFrames; ++i) {
        kd.update(melody[static_cast<std::size_t>(i) % melody.size()] + offset, confidence, 0.05f);
        if (kd.hasDecision()) {
            return i;
        }
    }
    return -1;
}

TEST(KeyDetector, ReportsAKeyAfterThreeConsecutiveClearWins) {
    // C major wins clearly at frames 23 and 24, has no clear margin at 25 (the B), and wins
    // again at 26, 27 and 28: reported at 28, not at 26.
    KeyDetector kd;
    EXPECT_EQ(framesUntilDecision(kd, kCMajor, 200), 28);
    EXPECT_EQ(kd.key(), 0);
    EXPECT_EQ(kd.mode(), KeyDetector::kModeMajor);

    KeyDetector minor;
    EXPECT_GE(framesUntilDecision(minor, kAMinor, 200), 0);
    EXPECT_EQ(minor.key(), 9);
    EXPECT_EQ(minor.mode(), KeyDetector::kModeMinor);
}

TEST(KeyDetector, IgnoresUncertainAndOffCentreFrames) {
    const struct {
        const char* name;
        float offset;
        float confidence;
        bool decides;
    } cases[] = {
        {"confidence 0.85", 0.0f, 0.85f, false},
        {"confidence 0.86", 0.0f, 0.86f, true},
        {"0.4 semitone off", 0.4f, 1.0f, false},
        {"0.3 semitone off", 0.3f, 1.0f, true},
        {"NaN confidence", 0.0f, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        KeyDetector kd;
        const int at = framesUntilDecision(kd, kCMajor, 400, c.offset, c.confidence);
        EXPECT_EQ(at >= 0, c.decides) << c.name;
        if (c.decides) {
            EXPECT_EQ(kd.key(), 0) << c.name;
        }
    }
    KeyDetector kd;
    for (int i = 0; i < 400; ++i) {
        kd.update(kCMajor[static_cast<std::size_t>(i) % kCMajor.size()], 1.0f, 0.0f);  // no time
        kd.update(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.05f);
        kd.update(130.0f, 1.0f, 0.05f);
    }
    EXPECT_FALSE(kd.hasDecision());
}

TEST(KeyDetector, ATriadAloneNeverDecides) {
    KeyDetector kd;
    EXPECT_EQ(framesUntilDecision(kd, {60, 64, 67}, 1000), -1);
}

TEST(KeyDetector, OldNotesFadeSoANewKeyTakesOver) {
    KeyDetector kd;
    ASSERT_GE(framesUntilDecision(kd, kCMajor, 400), 0);
    for (int i = 0; i < 400; ++i) {
        kd.update(kCMajor[static_cast<std::size_t>(i) % kCMajor.size()], 1.0f, 0.05f);
    }
    ASSERT_EQ(kd.key(), 0);

    std::vector<float> dMajor;
    for (float p : kCMajor) {
        dMajor.push_back(p + 2.0f);
    }
    int frames = 0;
    for (; frames < 1000 && !(kd.key() == 2 && kd.mode() == KeyDetector::kModeMajor); ++frames) {
        kd.update(dMajor[static_cast<std::size_t>(frames) % dMajor.size()], 1.0f, 0.05f);
    }
    EXPECT_LT(frames, 1000);

    // A minor passage afterwards is reported in its turn.
    for (int i = 0; i < 2000 && kd.key() != 9; ++i) {
        kd.update(kAMinor[static_cast<std::size_t>(i) % kAMinor.size()], 1.0f, 0.05f);
    }
    EXPECT_EQ(kd.key(), 9);
    EXPECT_EQ(kd.mode(), KeyDetector::kModeMinor);

    kd.reset();
    EXPECT_FALSE(kd.hasDecision());
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
