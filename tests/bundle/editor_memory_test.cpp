// The decoded images that editors share live as long as the module: a host that closes the
// editor and unloads the bundle gets its memory back. Measured on the heap in use (glibc's
// mallinfo2), so the test runs only without sanitizers (label nosan).

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <malloc.h>

#include <filesystem>

#include "pluginterfaces/gui/iplugview.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "ui/offscreenparent.h"

using namespace Steinberg;

namespace {

const std::filesystem::path kBundle = TESSIVANE_BUNDLE;

double heapInUseMiB() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1 << 20);
}

void deliver(VSTGUI::OffscreenParent* parent, const std::uint8_t*, std::int32_t width, std::int32_t height,
             std::int32_t) {
    *static_cast<int*>(parent->hostData) = width * height;
}

// Loads the bundle, opens its editor offscreen, draws it, closes it and unloads the bundle.
// Returns the library's path, for the check that it really went.
std::filesystem::path openEditorOnce() {
    auto module = testhost::Module::load(kBundle);
    const std::filesystem::path library = module->libraryPath();
    {
        testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));
        IPtr<IPlugView> view = Steinberg::owned(plugin.controller()->createView("editor"));
        EXPECT_TRUE(view);
        if (!view)
            return library;
        int pixels = 0;
        VSTGUI::OffscreenParent parent;
        parent.deliver = &deliver;
        parent.hostData = &pixels;
        EXPECT_EQ(view->attached(&parent, VSTGUI::kPlatformTypeOffscreenParent), kResultTrue);
        EXPECT_TRUE(parent.render && parent.render(&parent));
        EXPECT_GT(pixels, 0);
        view->removed();
    }
    return library;
}

TEST(EditorMemory, TheSharedImagesGoWithTheModule) {
    // The first round leaves what the system libraries keep for the life of the process
    // (fonts, their configuration).
    const std::filesystem::path library = openEditorOnce();
    EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";

    const double before = heapInUseMiB();
    openEditorOnce();
    openEditorOnce();
    // The editor's decoded skin images take about 28 MiB at the default zoom; kept past the
    // unload, every round would leave them behind.
    EXPECT_LT(heapInUseMiB() - before, 4.0);
}

}  // namespace
