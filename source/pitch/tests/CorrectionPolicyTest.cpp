/*
 * Tests the Natural and SuperTune correction policies by driving each one through PolicyDriver.
 * PolicyDriver copies every result's display pitch and target note back into the next input, so
 * each frame sees what the previous one decided. The Natural tests check that a note is taken on
 * the second steady frame, that unusable frames are rejected, that the display pitch glides
 * according to elapsed time, and that off-centre or doubtful changes are held back for longer. The
 * SuperTune tests check immediate snapping with a glue-scaled hysteresis, empty scales and
 * rejected frames. The shared tests check scale changes and reset.
 */
#include "pitch/CorrectionPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using devodovaravoz::CorrectionPolicy;
using devodovaravoz::NaturalCorrectionPolicy;
using devodovaravoz::SuperTuneCorrectionPolicy;

constexpr double kRate = 48000.0;
// At 48 kHz, 384 samples is 8 ms, and frame() advances the clock by this much unless it is given
// another length.
constexpr std::uint64_t kFrame = 384;  // 8 ms

// The 12-bit mask allows one note per bit, starting from C at bit 0. For example, 0xFFF allows all
// twelve notes, 0xAB5 sets bits 0, 2, 4, 5, 7, 9 and 11 (C major), and 0x006 allows only C# and D.
KeyScale keyScaleOf(std::uint16_t mask) {
    KeyScale ks;
    ks.mask = mask;
    ks.custom = 1;
    return ks;
}

// Builds a fully voiced estimate whose frequency follows equal temperament with MIDI 69 at 440 Hz,
// so 64.1 gives about 331.5 Hz; a NaN pitch gives a NaN frequency.
PitchEstimate voicedFrame(float midi, float confidence = 1.0f) {
    PitchEstimate e;
    e.midiPitch = midi;
    e.hz = static_cast<float>(440.0 * std::exp2((midi - 69.0) / 12.0));
    e.confidence = confidence;
    e.voiced = 1;
    return e;
}

// Drives a policy frame by frame the way the correction unit does, 8 ms apart.
class PolicyDriver {
public:
    // Seeds the smoothed glue and character from the settings and passes the scale to the policy
    // through setScale before the first frame.
    explicit PolicyDriver(CorrectionPolicy& driven, std::uint16_t mask = 0xFFF) : policy(driven) {
        policyInput.keyScale = keyScaleOf(mask);
        policyInput.glueSmoothed = policyInput.settings.glue;
        policyInput.characterSmoothed = policyInput.settings.character;
        policy.setScale(policyInput.keyScale);
    }

    // Copying displayPitch and targetNote back into the input matters because the policy reads
    // them on the next call; without it, the gliding and hysteresis tests would start from stale
    // values.
    PolicyResult frame(const PitchEstimate& e, std::uint64_t elapsed = kFrame) {
        clock += elapsed;
        policyInput.estimate = e;
        policyInput.elapsedSamples = elapsed;
        policyInput.clock = clock;
        PolicyResult out;
        policy.process(out, policyInput);
        policyInput.displayPitch = out.displayPitch;
        policyInput.targetNote = out.targetNote;
        return out;
    }

    PolicyInput& input() { return policyInput; }

private:
    CorrectionPolicy& policy;
    PolicyInput policyInput;
    // This is the running sample count of all frames so far, passed to the policy as its clock.
    std::uint64_t clock = 0;
};

// With 64.1 held, the first frame only sets the display pitch. The second frame takes the nearest
// note, 64, and flags the change; the third frame repeats the same target without flagging it.
TEST(NaturalPolicy, TakesANoteOnTheSecondSteadyFrameAndReportsTheChange) {
    NaturalCorrectionPolicy natural;
    PolicyDriver drive(natural);
    PolicyResult r = drive.frame(voicedFrame(64.1f));
    EXPECT_FALSE(r.hasTarget);
    EXPECT_EQ(r.targetNote, -1.0f);
    EXPECT_FLOAT_EQ(r.displayPitch, 64.1f);  // the first frame sets the display pitch
    r = drive.frame(voicedFrame(64.1f));
    EXPECT_TRUE(r.hasTarget);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.targetNote, 64.0f);
    EXPECT_EQ(natural.targetNote(), 64.0f);
    r = drive.frame(voicedFrame(64.1f));
    EXPECT_FALSE(r.changed);
}

// Each case first establishes a target of 60. Five frames of the rejected estimate must then leave
// both the target and the display at 60, and the octave-hold flag of the estimate must reach the
// result unchanged.
TEST(NaturalPolicy, UnusableFramesKeepTheTarget) {
    const struct {
        const char* name;
        PitchEstimate e;
    } cases[] = {
        {"unvoiced",
         [] {
             auto e = voicedFrame(66.0f);
             e.voiced = 0;
             return e;
         }()},
        {"held over",
         [] {
             auto e = voicedFrame(66.0f);
             e.heldOver = 1;
             return e;
         }()},
        {"octave held",
         [] {
             auto e = voicedFrame(66.0f);
             e.octaveHold = 1;
             return e;
         }()},
        {"transient",
         [] {
             auto e = voicedFrame(66.0f);
             e.transient = 1;
             return e;
         }()},
        {"confidence 0.84 against 0.85", voicedFrame(66.0f, 0.84f)},
        {"pitch not finite", voicedFrame(std::nanf(""))},
    };
    for (const auto& c : cases) {
        // A fresh policy per case keeps one case's state out of the next.
        NaturalCorrectionPolicy natural;
        PolicyDriver drive(natural);
        drive.frame(voicedFrame(60.0f));
        ASSERT_EQ(drive.frame(voicedFrame(60.0f)).targetNote, 60.0f);
        for (int i = 0; i < 5; ++i) {
            const PolicyResult r = drive.frame(c.e);
            EXPECT_EQ(r.targetNote, 60.0f) << c.name;
            EXPECT_FLOAT_EQ(r.displayPitch, 60.0f) << c.name;
            EXPECT_EQ(r.octaveHold, c.e.octaveHold) << c.name;
        }
    }
}

TEST(NaturalPolicy, DisplayPitchGlidesAndJumpsOverTwoSemitones) {
    NaturalCorrectionPolicy natural;
    PolicyDriver drive(natural);
    drive.frame(voicedFrame(60.0f));
    drive.frame(voicedFrame(60.0f));
    // 1 semitone: the display follows part of the way.
    const float glided = drive.frame(voicedFrame(61.0f)).displayPitch;
    EXPECT_GT(glided, 60.05f);
    EXPECT_LT(glided, 60.95f);
    // More than 2 semitones from the display: it jumps at once.
    EXPECT_FLOAT_EQ(drive.frame(voicedFrame(64.5f)).displayPitch, 64.5f);
}

// Two half-length frames must move the display pitch as far as one full frame, within 1e-5
// semitone.
TEST(NaturalPolicy, DisplayPitchMovesByElapsedTimeNotByFrameCount) {
    NaturalCorrectionPolicy twoShort;
    NaturalCorrectionPolicy oneLong;
    PolicyDriver a(twoShort);
    PolicyDriver b(oneLong);
    for (PolicyDriver* d : {&a, &b}) {
        d->frame(voicedFrame(60.0f));
    }
    a.frame(voicedFrame(61.0f), kFrame / 2);
    const float afterTwo = a.frame(voicedFrame(61.0f), kFrame / 2).displayPitch;
    const float afterOne = b.frame(voicedFrame(61.0f), kFrame).displayPitch;
    EXPECT_NEAR(afterTwo, afterOne, 1e-5f);
}

TEST(NaturalPolicy, OffCentreOrDoubtfulChangesMustLastLonger) {
    const struct {
        const char* name;
        float pitch;
        float confidence;
        int minFrames;  // frames of the new pitch before the target moves, at least
        int maxFrames;
    } cases[] = {
        // Centred and confident: two frames (attack times 0).
        {"clean change", 62.0f, 1.0f, 2, 2},
        // 0.4 semitone off the new note: at least 65 ms, judged on the display pitch.
        {"off-centre change", 61.6f, 1.0f, 10, 40},
        // Confidence near the threshold (u = 0.5): at least 65 + 10 ms.
        {"doubtful change", 62.0f, 0.9f, 11, 40},
    };
    for (const auto& c : cases) {
        NaturalCorrectionPolicy natural;
        PolicyDriver drive(natural);
        drive.frame(voicedFrame(60.0f));
        ASSERT_EQ(drive.frame(voicedFrame(60.0f)).targetNote, 60.0f);
        int frames = 0;
        // The loop is capped at 60 frames, so a target that never moves fails on the frame count
        // instead of looping forever.
        while (frames < 60 && drive.frame(voicedFrame(c.pitch, c.confidence)).targetNote == 60.0f) {
            ++frames;
        }
        ++frames;  // the frame that moved the target
        EXPECT_GE(frames, c.minFrames) << c.name;
        EXPECT_LE(frames, c.maxFrames) << c.name;
        // Every case ends on 62, because 61.6 rounds to 62 and the other two cases sing 62.
        EXPECT_EQ(natural.targetNote(), 62.0f) << c.name;
    }
}

// Under C major (0xAB5), a held C# (61) is released to -1 and a held D (62) is kept; setScale
// returns the mask it was given.
TEST(CorrectionPolicies, ScaleChangeDropsATargetOutsideTheNewScale) {
    const struct {
        float held;
        bool kept;
    } cases[] = {{61.0f, false}, {62.0f, true}};  // C# and D against C major
    for (const auto& c : cases) {
        NaturalCorrectionPolicy natural;
        SuperTuneCorrectionPolicy superTune;
        for (CorrectionPolicy* p :
             {static_cast<CorrectionPolicy*>(&natural), static_cast<CorrectionPolicy*>(&superTune)}) {
            PolicyDriver drive(*p);
            drive.frame(voicedFrame(c.held));
            drive.frame(voicedFrame(c.held));
            ASSERT_EQ(p->targetNote(), c.held);
            EXPECT_EQ(p->setScale(keyScaleOf(0xAB5)), 0xAB5);
            EXPECT_EQ(p->targetNote(), c.kept ? c.held : -1.0f);
        }
    }
}

TEST(SuperTunePolicy, SnapsAtOnceWithASmallHysteresis) {
    const struct {
        const char* name;
        std::uint16_t mask;
        float glue;
        std::vector<float> pitches;
        std::vector<float> targets;
    } cases[] = {
        {"first usable frame", 0xFFF, 0.5f, {64.2f}, {64.0f}},
        {"nearest allowed note in C major", 0xAB5, 0.5f, {61.4f}, {62.0f}},
        {"tie goes to the lower note", 0x006, 0.5f, {61.5f}, {61.0f}},
        // Held 60: a pitch of 60.55 gains 0.10 on 61, more than 0.08 x 0.5 + 0.02 = 0.06.
        {"leaves 60 for 61", 0xFFF, 0.5f, {60.0f, 60.55f}, {60.0f, 61.0f}},
        // 60.52 gains only 0.04: 60 is kept.
        {"keeps 60", 0xFFF, 0.5f, {60.0f, 60.52f}, {60.0f, 60.0f}},
        // With glue 1 the margin is 0.10: 60.58 gains 0.16 and moves, 60.54 gains 0.08.
        {"glue 1 keeps 60 at 60.54", 0xFFF, 1.0f, {60.0f, 60.54f}, {60.0f, 60.0f}},
        {"glue 1 leaves 60 at 60.58", 0xFFF, 1.0f, {60.0f, 60.58f}, {60.0f, 61.0f}},
        {"empty scale: no target", 0x000, 0.5f, {60.0f}, {-1.0f}},
    };
    for (const auto& c : cases) {
        SuperTuneCorrectionPolicy superTune;
        PolicyDriver drive(superTune, c.mask);
        // The test sets the smoothed glue directly, after the constructor has copied the default,
        // because this is the value the margin uses.
        drive.input().glueSmoothed = c.glue;
        for (std::size_t i = 0; i < c.pitches.size(); ++i) {
            const PolicyResult r = drive.frame(voicedFrame(c.pitches[i]));
            EXPECT_EQ(r.targetNote, c.targets[i]) << c.name << ", frame " << i;
            // SuperTune reports the incoming pitch unchanged as its display pitch.
            EXPECT_EQ(r.displayPitch, c.pitches[i]) << c.name;
        }
    }
}

// With no note allowed any more there is nothing to correct towards, even before the scale
// change reaches the policy through setScale.
TEST(SuperTunePolicy, AScaleWithoutNotesReleasesTheTarget) {
    SuperTuneCorrectionPolicy superTune;
    PolicyDriver drive(superTune);
    ASSERT_EQ(drive.frame(voicedFrame(60.2f)).targetNote, 60.0f);
    // Only the input's key scale changes here; setScale is not called.
    drive.input().keyScale = keyScaleOf(0x000);
    const PolicyResult r = drive.frame(voicedFrame(60.2f));
    EXPECT_EQ(r.targetNote, -1.0f);
    EXPECT_FALSE(r.hasTarget);
    EXPECT_TRUE(r.changed);
}

// After 57 is taken, an octave-held frame at 63 is rejected, so the target and display stay at 57
// and no change is reported; reset then clears the target to -1.
TEST(SuperTunePolicy, RejectedFramesKeepTheTargetAndTheDisplay) {
    SuperTuneCorrectionPolicy superTune;
    PolicyDriver drive(superTune);
    drive.frame(voicedFrame(57.0f));
    PitchEstimate rejected = voicedFrame(63.0f);
    rejected.octaveHold = 1;
    const PolicyResult r = drive.frame(rejected);
    EXPECT_EQ(r.targetNote, 57.0f);
    EXPECT_EQ(r.displayPitch, 57.0f);
    EXPECT_EQ(r.octaveHold, 1);
    EXPECT_FALSE(r.changed);

    superTune.reset();
    EXPECT_EQ(superTune.targetNote(), -1.0f);
}

TEST(CorrectionPolicies, ResetForgetsTheNote) {
    NaturalCorrectionPolicy natural;
    PolicyDriver drive(natural);
    drive.frame(voicedFrame(60.0f));
    drive.frame(voicedFrame(60.0f));
    ASSERT_EQ(natural.targetNote(), 60.0f);
    // Reset clears only the policy, while the driver keeps feeding back the display and target
    // from before the reset.
    natural.reset();
    EXPECT_EQ(natural.targetNote(), -1.0f);
    // After the reset a first note needs its two frames again and the display starts afresh.
    PolicyResult r = drive.frame(voicedFrame(67.0f));
    EXPECT_EQ(r.targetNote, -1.0f);
    EXPECT_EQ(r.displayPitch, 67.0f);
    EXPECT_EQ(drive.frame(voicedFrame(67.0f)).targetNote, 67.0f);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
