// Loads the built bundle the way a Linux host does and checks what its factory says and makes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "testhost/module.h"

using namespace Steinberg;
using Bytes = std::array<std::uint8_t, 16>;

namespace {

// The bundle's root folder comes from the build through the TESSIVANE_BUNDLE macro; Module::load
// finds the library inside it, as the first test's expected path shows.
const std::filesystem::path kBundle = TESSIVANE_BUNDLE;

// The processor's and the controller's class ids as 16 raw bytes; the tests compare ids by passing
// both sides through testhost::classIdText.
const Bytes kProcessorCid = {0xE3, 0xD2, 0xFE, 0xD8, 0x72, 0xD0, 0x24, 0x46,
                             0x83, 0x13, 0xA1, 0x9C, 0xF5, 0x58, 0x59, 0xBC};
const Bytes kControllerCid = {0x61, 0x50, 0x5D, 0xBD, 0x88, 0x2A, 0x1D, 0x4B,
                              0xAA, 0xEB, 0xB5, 0x9E, 0x07, 0x5B, 0x95, 0x57};

// Reads a reference count without changing it: addRef raises the count by one, and release lowers
// it again and returns the remaining count. For example, a count of 1 goes to 2 and back to 1, and
// 1 is returned.
uint32 referenceCount(FUnknown* object) {
    object->addRef();
    return object->release();
}

// Each TEST_F gets its own Module, loaded in SetUp before the test body runs; a load that fails
// throws a LoadError out of SetUp.
class Bundle : public ::testing::Test {
protected:
    void SetUp() override { module = testhost::Module::load(kBundle); }
    std::unique_ptr<testhost::Module> module;
};

// The library sits in Contents/x86_64-linux of the .vst3 folder, so going two parents up from the
// library reaches Contents, where Resources must be.
TEST_F(Bundle, LibraryAndResourcesAreWhereHostsLook) {
    EXPECT_TRUE(module->libraryPath().string().ends_with("/Tessivane.vst3/Contents/x86_64-linux/Tessivane.so"))
        << module->libraryPath();
    EXPECT_TRUE(std::filesystem::is_directory(module->libraryPath().parent_path().parent_path() / "Resources"));
}

// The UI description and the skin images that the build draws ship beside the module.
TEST_F(Bundle, ResourcesHoldTheUIDescriptionAndSkinImages) {
    const std::filesystem::path resources = module->libraryPath().parent_path().parent_path() / "Resources";
    std::vector<std::string> files = {"Tessivane.uidesc", "V25LAYOUTARTWORK.PNG", "V25PITCHARTWORK.PNG",
                                      "KORVANELFAMILYPLATE.PNG"};
    // Two skins times six parts times two resolutions gives 24 names, such as DUAL11SHELL.PNG and
    // DUAL11SHELL#2.0X.PNG; with the four fixed files that makes 28 files to check.
    for (const char* skin : {"11", "04"})
        for (const char* part : {"SHELL", "PITCHFRAME", "KNOB56", "KNOB64", "KNOB72", "KNOB80"})
            for (const char* suffix : {".PNG", "#2.0X.PNG"})
                files.push_back(std::string("DUAL") + skin + part + suffix);
    for (const std::string& file : files)
        EXPECT_TRUE(std::filesystem::is_regular_file(resources / file)) << file;
}

TEST_F(Bundle, FactoryInformation) {
    const testhost::FactoryInfo info = module->factoryInfo();
    EXPECT_EQ(info.vendor, "Morvaskelde");
    EXPECT_FALSE(info.url.empty());
    EXPECT_EQ(info.email, "");
    EXPECT_EQ(info.flags, 16);
}

// The factory lists its classes in registration order, so index 0 must be the processor and index
// 1 its controller.
TEST_F(Bundle, ClassInformationInRegistrationOrder) {
    struct Expected {
        Bytes cid;
        const char* category;
        const char* name;
        uint32 classFlags;
        const char* subCategories;
    };
    const Expected expected[] = {
        {kProcessorCid, "Audio Module Class", "Morvaskelde Talquen", 1, "Fx|Pitch Shift|Spatial|Reverb|Dynamics"},
        {kControllerCid, "Component Controller Class", "Morvaskelde Talquen Controller", 0, ""},
    };
    const auto infos = module->classInfos();
    // An ASSERT ends the test here, so the loop below never indexes past a shorter list.
    ASSERT_EQ(infos.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const testhost::ClassInfo& c = infos[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        // Each field is checked twice, once in the plain class info and once in its Unicode form,
        // and both forms must give the same expected value.
        ASSERT_TRUE(c.hasInfo2);
        ASSERT_TRUE(c.hasUnicode);
        for (const Bytes& cid : {c.cid, c.unicodeCid})
            EXPECT_EQ(testhost::classIdText(cid), testhost::classIdText(e.cid));
        for (int32 cardinality : {c.cardinality, c.unicodeCardinality})
            EXPECT_EQ(cardinality, 0x7FFFFFFF);
        for (const std::string& category : {c.category, c.unicodeCategory})
            EXPECT_EQ(category, e.category);
        for (const std::string& name : {c.name, c.unicodeName})
            EXPECT_EQ(name, e.name);
        for (uint32 flags : {c.classFlags, c.unicodeClassFlags})
            EXPECT_EQ(flags, e.classFlags);
        for (const std::string& sub : {c.subCategories, c.unicodeSubCategories})
            EXPECT_EQ(sub, e.subCategories);
        for (const std::string& vendor : {c.vendor, c.unicodeVendor})
            EXPECT_EQ(vendor, "");
        for (const std::string& version : {c.version, c.unicodeVersion})
            EXPECT_EQ(version, "0.3.0");
        for (const std::string& sdk : {c.sdkVersion, c.unicodeSdkVersion})
            EXPECT_EQ(sdk, "VST 3.8.1");
    }
}

TEST_F(Bundle, CreatesProcessorAndTheControllerItNames) {
    auto processor = module->createInstance<Vst::IAudioProcessor>(kProcessorCid);
    ASSERT_TRUE(processor);
    FUnknownPtr<Vst::IComponent> component(processor);
    ASSERT_TRUE(component);
    // initialize gets no host context, and the component must still accept it.
    ASSERT_EQ(component->initialize(nullptr), kResultOk);

    // The controller is created from the id the processor reports, not from the constant, so this
    // checks that the processor names the registered controller.
    TUID named{};
    ASSERT_EQ(component->getControllerClassId(named), kResultTrue);
    Bytes controllerCid{};
    std::memcpy(controllerCid.data(), named, 16);
    EXPECT_EQ(testhost::classIdText(controllerCid), testhost::classIdText(kControllerCid));

    auto controller = module->createInstance<Vst::IEditController>(controllerCid);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->initialize(nullptr), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
}

TEST_F(Bundle, UnknownClassOrInterfaceGivesANullObject) {
    Bytes unknown = kProcessorCid;
    // Flipping every bit of the last byte gives an id that neither registered class has.
    unknown[15] ^= 0xFF;
    // The out-pointer starts non-null, so the following check shows that createRaw sets it to null
    // on failure rather than leaving it untouched.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_NE(module->createRaw(unknown, FUnknown::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_FALSE(module->createInstance<Vst::IAudioProcessor>(unknown));
    // A known class asked for an interface it does not implement must also yield no object.
    EXPECT_FALSE(module->createInstance<Vst::IEditController>(kProcessorCid)) << "a processor is no controller";
    EXPECT_FALSE(module->createInstance<Vst::IAudioProcessor>(kControllerCid)) << "a controller is no processor";
}

TEST_F(Bundle, RepeatedGetPluginFactoryReturnsTheSameFactoryWithOneMoreReference) {
    // GetPluginFactory is called directly, beside module->factory(), which holds the reference
    // taken at load.
    auto getFactory = reinterpret_cast<GetFactoryProc>(module->symbol("GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    IPluginFactory* held = module->factory();
    const uint32 before = referenceCount(held);

    // Each call must return the same factory with one more reference; the test gives that
    // reference back with release, and the count returns to its earlier value.
    IPluginFactory* again = getFactory();
    EXPECT_EQ(again, held);
    EXPECT_EQ(referenceCount(held), before + 1);
    again->release();
    EXPECT_EQ(referenceCount(held), before);
}

// A host may release the factory after scanning and ask for it again later; the module must
// then build a new factory rather than hand back the destroyed one.
TEST_F(Bundle, FactoryIsRebuiltAfterTheHostReleasedIt) {
    // After loading, the host's reference is the only one. releaseFactory drops it to zero, so the
    // next factory() call must build a new factory starting at one reference that still reports
    // the vendor, lists both classes and creates a processor.
    EXPECT_EQ(referenceCount(module->factory()), 1u) << "the host's reference is the only one";
    module->releaseFactory();

    IPluginFactory* fresh = module->factory();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(referenceCount(fresh), 1u);
    EXPECT_EQ(module->factoryInfo().vendor, "Morvaskelde");
    EXPECT_EQ(module->classInfos().size(), 2u);
    EXPECT_TRUE(module->createInstance<Vst::IAudioProcessor>(kProcessorCid));
}

TEST(BundleLoading, LoadFailuresAreReportedByName) {
    // The process id in the folder name keeps test runs that happen at the same time from sharing
    // the scratch directory.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("tessivane-bundle-loading-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const std::filesystem::path notALibrary = scratch / "NotAModule.so";
    // A file that exists and ends in .so but holds plain text makes the load fail at loading, not
    // at finding the library.
    std::ofstream(notALibrary) << "not an ELF file\n";

    struct Case {
        std::filesystem::path path;
        const char* message;
    };
    // For a missing bundle the message must name "Missing.so", the stem plus ".so"; for the text
    // file it must name "NotAModule.so".
    const Case cases[] = {
        {kBundle.parent_path() / "Missing.vst3", "no module library at "},
        {notALibrary, "cannot load "},
    };
    for (const Case& c : cases) {
        try {
            testhost::Module::load(c.path);
            // Reaching this line means the load returned an object; the expected path is the
            // LoadError caught below, and any other exception type leaves the test.
            ADD_FAILURE() << "loading " << c.path << " succeeded";
        } catch (const testhost::LoadError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            EXPECT_NE(what.find(c.path.stem().string() + ".so"), std::string::npos) << what;
        }
    }
    std::filesystem::remove_all(scratch);
}

}  // namespace
