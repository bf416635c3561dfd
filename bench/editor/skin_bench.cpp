// Cost of drawing the skinned editor canvas (the regions layout of the UI description with both
// skins' images) and of switching the skin of an open editor.
#include "SkinFixture.h"

#include <benchmark/benchmark.h>

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

const UIDescription& description() {
    static UIDescription* d = [] {
        auto* desc = new UIDescription(TESSIVANE_RESOURCE_DIR "/Tessivane.uidesc");
        if (!desc->parse())
            std::abort();
        desc->setResourceFolder(TESSIVANE_SKIN_DIR);
        return desc;
    }();
    return *d;
}

// A full redraw of the 1536 x 1104 canvas: range(0) the skin (11 or 4), range(1) the zoom in %.
void BM_FullRedraw(benchmark::State& state) {
    DualTheme theme;
    theme.setTheme(static_cast<int>(state.range(0)));
    SkinController controller(theme);
    const double zoom = state.range(1) / 100.0;
    SkinFrame frame(description(), "main", controller, zoom);
    frame.render();  // images decoded and cached before timing
    for (auto _ : state) {
        auto image = frame.render();
        benchmark::DoNotOptimize(image.get());
    }
    state.SetLabel(state.range(0) == 4 ? "Dual04 (light)" : "Dual11 (dark)");
}
BENCHMARK(BM_FullRedraw)
    ->Args({11, 100})
    ->Args({4, 100})
    ->Args({11, 200})
    ->Args({4, 200})
    ->Unit(benchmark::kMillisecond);

// Switching the skin of an open editor: every view re-themed, then the frame redrawn.
void BM_SkinSwitch(benchmark::State& state) {
    DualTheme theme;
    SkinController controller(theme);
    SkinFrame frame(description(), "main", controller);
    frame.render();
    int id = 11;
    for (auto _ : state) {
        id = id == 11 ? 4 : 11;
        theme.setTheme(id);
        theme.applyToEditor(frame.frame, &description());
        auto image = frame.render();
        benchmark::DoNotOptimize(image.get());
    }
}
BENCHMARK(BM_SkinSwitch)->Unit(benchmark::kMillisecond);

}  // namespace
