/*
 * Tests the exported entry points, with this program supplying createModuleFactory. Entries and
 * exits pair up by count, and the library handle lives from the first entry to the matching last
 * exit. GetPluginFactory shares one factory until its last release.
 */
#include "sdk/moduleentry.h"

#include <gtest/gtest.h>

using namespace Steinberg;

// This test program is the "plug-in": it supplies the factory the entry points hand out.
int factoriesBuilt = 0;
plugsdk::PluginFactory* plugsdk::createModuleFactory() {
    ++factoriesBuilt;
    return new PluginFactory(PFactoryInfo("Maker", "", "", PFactoryInfo::kUnicode));
}

namespace {

TEST(ModuleEntry, EntriesAndExitsPairUp) {
    int handle = 0;
    // An exit with no open entry is refused and changes nothing.
    EXPECT_FALSE(ModuleExit()) << "exit without entry";
    ASSERT_TRUE(ModuleEntry(&handle));
    ASSERT_TRUE(ModuleEntry(&handle));
    EXPECT_EQ(plugsdk::moduleHandle(), &handle);
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(plugsdk::moduleHandle(), &handle) << "one entry is still open";
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(plugsdk::moduleHandle(), nullptr);
    EXPECT_FALSE(ModuleExit());
    EXPECT_TRUE(InitDll());
    EXPECT_TRUE(ExitDll());
}

TEST(ModuleEntry, GetPluginFactoryBuildsANewFactoryOnlyAfterTheLastRelease) {
    factoriesBuilt = 0;
    IPluginFactory* first = GetPluginFactory();
    IPluginFactory* again = GetPluginFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(factoriesBuilt, 1);
    again->release();
    // Releasing the last reference destroys the factory, so the next call must build a second one.
    EXPECT_EQ(first->release(), 0u);

    IPluginFactory* fresh = GetPluginFactory();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(factoriesBuilt, 2);
    EXPECT_EQ(fresh->countClasses(), 0);
    EXPECT_EQ(fresh->release(), 0u);
}

}  // namespace
