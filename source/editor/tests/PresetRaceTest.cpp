// Two editors saving into one folder at the same moment (two threads, each as its own plug-in
// instance would): Save As never overwrites, and of two Saves over the same file one is refused.
// Also runs under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PresetTestSupport.h"
#include "editor/presets/PresetFolder.h"

namespace morvaskelde::vudozizudiru::gui::presets {
namespace {

using namespace test_support::preset_files;

struct Outcome {
    bool saved = false;
    std::string message;
};

// Runs both saves as close together as two threads can start.
template <typename Save>
std::vector<Outcome> raceTwo(Save save) {
    std::vector<Outcome> outcomes(2);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < 2) {}
            try {
                save(i);
                outcomes[i].saved = true;
            } catch (const std::runtime_error& error) {
                outcomes[i].message = error.what();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return outcomes;
}

TEST(PresetSaveRace, SaveAsNeverOverwrites) {
    ScratchFolder scratch;
    for (int round = 0; round < 40; ++round) {
        // Even rounds start without the folder (no lock file yet), odd ones with it.
        const fs::path folder = scratch / ("round" + std::to_string(round));
        if (round % 2 == 1)
            fs::create_directory(folder);
        const auto outcomes = raceTwo(
            [&](int i) { writePresetToFolder(folder, sampleSnapshot("Lead", i == 0 ? 0.25 : 0.75), false, ""); });
        ASSERT_NE(outcomes[0].saved, outcomes[1].saved) << "round " << round;
        const int winner = outcomes[0].saved ? 0 : 1;
        const std::string& refusal = outcomes[1 - winner].message;
        EXPECT_TRUE(refusal == "Lead.tsuser: Name already exists. Choose a different name." ||
                    refusal == "Lead.tsuser: Preset could not be committed; file exists or access denied.")
            << refusal;
        EXPECT_EQ(fileBytes(folder / "Lead.tsuser"),
                  serializeUserPreset(sampleSnapshot("Lead", winner == 0 ? 0.25 : 0.75)));
        for (const std::string& name : folderNames(folder))
            EXPECT_TRUE(name == "Lead.tsuser" || name == kPresetLockFileName) << name;
    }
}

TEST(PresetSaveRace, OfTwoSavesOverTheSameFileOneIsRefused) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    for (int round = 0; round < 40; ++round) {
        fs::remove(folder / "Lead.tsuser");
        writePresetToFolder(folder, sampleSnapshot("Lead", 0.5), false, "");
        const std::string base = fileBytes(folder / "Lead.tsuser");
        const auto outcomes = raceTwo(
            [&](int i) { writePresetToFolder(folder, sampleSnapshot("Lead", i == 0 ? 0.25 : 0.75), true, base); });
        ASSERT_NE(outcomes[0].saved, outcomes[1].saved) << "round " << round;
        const int winner = outcomes[0].saved ? 0 : 1;
        EXPECT_EQ(outcomes[1 - winner].message,
                  "Lead.tsuser: Preset changed outside this editor. Use Save As to preserve both versions.");
        EXPECT_EQ(fileBytes(folder / "Lead.tsuser"),
                  serializeUserPreset(sampleSnapshot("Lead", winner == 0 ? 0.25 : 0.75)));
    }
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{std::string(kPresetLockFileName), "Lead.tsuser"}));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::gui::presets
