// The user preset model over a folder of preset files, with parameters held by the test: what
// a load and a save check, what they change, and what the status line says.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "editor/UserPresetModel.h"
#include "editor/presets/PresetFolder.h"
#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru::gui {
namespace {

using namespace presets;
using namespace test_support::preset_files;

// Every registry parameter at 0.5, in row order.
std::vector<PresetValue> registryValues(double value = 0.5) {
    // The ids come from descriptorAt in row order, so the vector matches the registry row for row,
    // and every entry takes the given value.
    std::vector<PresetValue> values;
    for (std::size_t row = 0; row < kParameterCount; ++row)
        values.push_back({static_cast<std::uint32_t>(descriptorAt(row).id), value});
    return values;
}

// The parameters a model sees: capture reads them, apply writes them (or refuses).
struct Parameters {
    // The held values start as the full registry at 0.5, so a fresh model sees a valid parameter
    // set.
    std::vector<PresetValue> values = registryValues();
    int applies = 0;
    std::string refusal;  // when set, apply refuses with this message

    // The lambda captures this, so a Parameters object must outlive any model built from its
    // functions. The captured snapshot has an empty name.
    UserPresetModel::CaptureFunction capture() {
        return [this] { return Snapshot({}, values); };
    }
    UserPresetModel::ApplyFunction apply() {
        // Each call is counted, including refused ones. Values are copied only onto matching ids;
        // ids the held set lacks are ignored.
        return [this](const Snapshot& snapshot, std::string& message) {
            ++applies;
            if (!refusal.empty()) {
                message = refusal;
                return false;
            }
            for (const PresetValue& v : snapshot.values)
                for (PresetValue& p : values)
                    if (p.id == v.id)
                        p.value = v.value;
            return true;
        };
    }
};

class UserPresetModelTest : public ::testing::Test {
protected:
    // Pointing LOCALAPPDATA at the scratch folder makes the model store presets under folder(),
    // inside the scratch area.
    void SetUp() override { environment.set("LOCALAPPDATA", scratch.path().string()); }

    fs::path folder() const { return scratch.path() / "Morvaskelde" / "Tessivane" / "UserPresets"; }
    // The file stem is chosen freely, so a test can make it differ from the name stored inside the
    // file.
    void writePreset(const std::string& fileStem, const std::string& text) {
        fs::create_directories(folder());
        writeFile(folder() / (fileStem + ".tsuser"), text);
    }
    static std::string presetText(const std::string& name, std::vector<PresetValue> values) {
        return serializeUserPreset(Snapshot(name, std::move(values)));
    }

    ScratchFolder scratch;
    Environment environment;
    Parameters parameters;
};

TEST_F(UserPresetModelTest, ValidateSnapshotRefusesWhatIsNotThisPluginsParameterSet) {
    // 2047 and 4000 are ids the registry has no row for. 1.0000001 lies just above the allowed
    // range. Copying id 4 onto record 5 makes a duplicate.
    std::vector<PresetValue> short323 = registryValues();
    short323.pop_back();
    std::vector<PresetValue> long325 = registryValues();
    long325.push_back({2047, 0.5});
    std::vector<PresetValue> unknown = registryValues();
    unknown.back().id = 2047;
    std::vector<PresetValue> beyondLimit = registryValues();
    beyondLimit.back().id = 4000;
    std::vector<PresetValue> outside = registryValues();
    outside[3].value = 1.0000001;
    std::vector<PresetValue> notFinite = registryValues();
    notFinite[3].value = std::nan("");
    std::vector<PresetValue> twice = registryValues();
    twice[5].id = twice[4].id;
    const struct {
        const char* what;
        std::vector<PresetValue> values;
        const char* message;  // null: accepted
    } cases[] = {
        {"the registry", registryValues(), nullptr},
        {"323 records", short323, "Preset parameter set differs from this plugin version."},
        {"325 records", long325, "Preset parameter set differs from this plugin version."},
        {"an id without a row", unknown, "Unknown or invalid preset parameter."},
        {"an id beyond the limit", beyondLimit, "Unknown or invalid preset parameter."},
        {"a value above 1", outside, "Unknown or invalid preset parameter."},
        {"NaN", notFinite, "Unknown or invalid preset parameter."},
        {"an id twice", twice, "Duplicate parameter ID."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The message starts as "unchanged" to show that an accepted snapshot leaves it untouched.
        std::string message = "unchanged";
        EXPECT_EQ(UserPresetModel::validateSnapshot(Snapshot("x", c.values), message), c.message == nullptr);
        EXPECT_EQ(message, c.message ? c.message : "unchanged");
    }
}

TEST_F(UserPresetModelTest, ARefusedLoadNamesTheFileAndChangesNothing) {
    std::vector<PresetValue> short323 = registryValues(0.25);
    short323.pop_back();
    std::vector<PresetValue> unknown = registryValues(0.25);
    unknown.back().id = 2047;
    // The file "Renamed" stores the name "Original", and "Broken" lacks END.
    writePreset("Renamed", presetText("Original", registryValues(0.25)));
    writePreset("Short", presetText("Short", short323));
    writePreset("Stranger", presetText("Stranger", unknown));
    writePreset("Broken", "TESSIVANE_USER_PRESET 1\nNAME \"Broken\"\nCOUNT 1\n1 0.5\n");
    writePreset("Refused", presetText("Refused", registryValues(0.25)));
    UserPresetModel model(parameters.capture(), parameters.apply());
    // The refusal is set after the model is built, so it affects only the loads below.
    parameters.refusal = "Host rejected preset. Rollback requested; verify host state.";
    const struct {
        const char* name;
        const char* status;
    } cases[] = {
        {"Broken", "Broken.tsuser: Incomplete preset."},
        {"Refused", "Refused.tsuser: Host rejected preset. Rollback requested; verify host state."},
        {"Renamed", "Renamed.tsuser: Preset file name and stored name differ; use the original file name."},
        {"Short", "Short.tsuser: Preset parameter set differs from this plugin version."},
        {"Stranger", "Stranger.tsuser: Unknown or invalid preset parameter."},
    };
    // The entries are expected in alphabetical order, which is why the cases are listed sorted by
    // name.
    ASSERT_EQ(model.entries().size(), std::size(cases));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(model.entries()[static_cast<std::size_t>(i)].name, cases[i].name);
        // A refused load must not raise the generation or select a preset.
        const std::uint64_t generation = model.generation();
        EXPECT_FALSE(model.load(i));
        EXPECT_EQ(model.status(), cases[i].status);
        EXPECT_EQ(model.generation(), generation);
        EXPECT_TRUE(model.currentPath().empty());
        EXPECT_EQ(model.currentName(), "Unnamed");
    }
    // Only "Refused" passes every check made before apply, so the host is called exactly once and
    // the values stay at the registry's 0.5.
    EXPECT_EQ(parameters.applies, 1) << "only the well-formed preset reached the host";
    EXPECT_EQ(parameters.values, registryValues());
    // Indexes outside the list, both negative and past the end, are refused.
    EXPECT_FALSE(model.load(-1));
    EXPECT_FALSE(model.load(5));

    // A file removed after the list was made.
    fs::remove(folder() / "Refused.tsuser");
    // The list was not refreshed, so index 1 still names the removed file. The load fails, and the
    // status starts with that file name.
    EXPECT_FALSE(model.load(1));
    EXPECT_EQ(model.status().rfind("Refused.tsuser: ", 0), 0u) << model.status();
}

TEST_F(UserPresetModelTest, ALoadAppliesTheValuesAndMakesThePresetCurrent) {
    std::vector<PresetValue> values = registryValues(0.25);
    values[7].value = 0.75;
    writePreset("Lead", presetText("Lead", values));
    UserPresetModel model(parameters.capture(), parameters.apply());
    // With no user preset loaded, the initial status reads "No factory library released."
    EXPECT_EQ(model.status(), "No factory library released.");
    ASSERT_TRUE(model.load(0));
    EXPECT_EQ(parameters.values, values);
    EXPECT_EQ(model.status(), "Loaded user preset.");
    EXPECT_EQ(model.currentName(), "Lead");
    EXPECT_EQ(model.currentIndex(), 0);
    EXPECT_FALSE(model.isModified());

    // Differences up to 1e-12 are no modification; 1e-9 is one.
    parameters.values[7].value = 0.75 + 1e-12 * 0.9;
    EXPECT_FALSE(model.isModified());
    parameters.values[7].value = 0.75 + 1e-9;
    EXPECT_TRUE(model.isModified());
}

TEST_F(UserPresetModelTest, SaveAsRefusesANameThatDiffersOnlyInLetterCaseBeyondAscii) {
    UserPresetModel model(parameters.capture(), parameters.apply());
    // Names are compared with case folding beyond ASCII, so the accented upper-case spellings
    // collide with the saved one, while adding " 2" does not.
    ASSERT_TRUE(model.saveAs("\xC3\xA9t\xC3\xA9")) << model.status();      // été
    for (const char* name : {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\xA9"}) {  // ÉTÉ, Été
        EXPECT_FALSE(model.saveAs(name)) << name;
        EXPECT_NE(model.status().find("Name already exists. Choose a different name."), std::string::npos)
            << model.status();
        EXPECT_FALSE(fs::exists(folder() / (std::string(name) + ".tsuser"))) << name;
    }
    EXPECT_EQ(model.entries().size(), 1u);
    EXPECT_TRUE(model.saveAs("\xC3\xA9t\xC3\xA9 2")) << model.status();
}

TEST_F(UserPresetModelTest, SavingWritesTheCurrentValuesAndMakesThemTheBaseline) {
    UserPresetModel model(parameters.capture(), parameters.apply());
    // Without a current preset, Save is refused, and the folder is not even created.
    EXPECT_FALSE(model.saveCurrent());
    EXPECT_EQ(model.status(), "Use Save As to name this preset.");
    EXPECT_FALSE(fs::exists(folder()));

    parameters.values[0].value = 0.125;
    const std::uint64_t generation = model.generation();
    ASSERT_TRUE(model.saveAs("lead")) << model.status();
    EXPECT_EQ(model.status(), "User preset saved.");
    // A save raises the generation and makes the new file current at index 0.
    EXPECT_GT(model.generation(), generation);
    EXPECT_EQ(fileBytes(folder() / "lead.tsuser"), presetText("lead", parameters.values));
    EXPECT_FALSE(model.isModified());
    EXPECT_EQ(model.currentIndex(), 0);

    // Another name differing only in letter case is refused, and nothing is written.
    EXPECT_FALSE(model.saveAs("Lead"));
    EXPECT_NE(model.status().find("Name already exists. Choose a different name."), std::string::npos)
        << model.status();
    EXPECT_FALSE(fs::exists(folder() / "Lead.tsuser"));
    EXPECT_EQ(model.entries().size(), 1u);

    // Save replaces the current preset with the values of now.
    parameters.values[0].value = 0.875;
    EXPECT_TRUE(model.isModified());
    ASSERT_TRUE(model.saveCurrent()) << model.status();
    EXPECT_EQ(fileBytes(folder() / "lead.tsuser"), presetText("lead", parameters.values));
    EXPECT_FALSE(model.isModified());

    // A file changed by another program since is not overwritten.
    const std::string theirs = presetText("lead", registryValues(0.0));
    // A file rewritten behind the model's back is detected, and Save leaves the other program's
    // bytes in place.
    writeFile(folder() / "lead.tsuser", theirs);
    EXPECT_FALSE(model.saveCurrent());
    EXPECT_EQ(model.status(),
              "lead.tsuser: Preset changed outside this editor. Use Save As to preserve both versions.");
    EXPECT_EQ(fileBytes(folder() / "lead.tsuser"), theirs);
}

TEST_F(UserPresetModelTest, WithoutAFolderTheModelWorksAndEverySaveSaysWhy) {
    // With all three variables unset, no folder can be found. The status still names LOCALAPPDATA,
    // and both save and refresh fail with it.
    environment.set("LOCALAPPDATA", std::nullopt);
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("HOME", std::nullopt);
    const std::string disabled = "LOCALAPPDATA unavailable; user preset storage disabled.";
    UserPresetModel model(parameters.capture(), parameters.apply());
    EXPECT_TRUE(model.folder().empty());
    EXPECT_TRUE(model.entries().empty());
    EXPECT_EQ(model.status(), disabled);
    parameters.values[0].value = 0.0;
    EXPECT_FALSE(model.saveAs("Lead"));
    EXPECT_EQ(model.status(), disabled);
    EXPECT_FALSE(model.refresh());
    EXPECT_EQ(model.status(), disabled);
}

TEST_F(UserPresetModelTest, ADetachedModelCallsNothingAndChangesNothing) {
    writePreset("Lead", presetText("Lead", registryValues(0.25)));
    UserPresetModel model(parameters.capture(), parameters.apply());
    // After detach, changes are not reported as modifications, load and save fail without calling
    // apply or writing a file, and refresh still lists the folder.
    model.detach();
    parameters.values[0].value = 0.0;
    EXPECT_FALSE(model.isModified());
    EXPECT_FALSE(model.load(0));
    EXPECT_FALSE(model.saveAs("Other"));
    EXPECT_EQ(parameters.applies, 0);
    EXPECT_FALSE(fs::exists(folder() / "Other.tsuser"));
    EXPECT_TRUE(model.refresh()) << "the list can still be shown";
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::gui
