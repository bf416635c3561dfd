// The editor window offscreen: opening it on the UI description until its first frame is drawn,
// and a full redraw of the window at three zooms.

#include <benchmark/benchmark.h>

#include "../../source/editor/tests/EditorHost.h"
#include "editor/ProportionalEditor.h"

using namespace Steinberg;
using namespace VSTGUI;
using morvaskelde::vudozizudiru::ProportionalEditor;

namespace {

// The test controller, fake plug frame and a 3840 x 2400 work area that the editors of both
// benchmarks are built on; one Host serves a whole benchmark run.
struct Host {
    IPtr<morvaskelde::vudozizudiru::test_support::TestController> controller =
        Steinberg::owned(new morvaskelde::vudozizudiru::test_support::TestController());
    IPtr<morvaskelde::vudozizudiru::test_support::FakePlugFrame> plugFrame =
        Steinberg::owned(new morvaskelde::vudozizudiru::test_support::FakePlugFrame());
    morvaskelde::vudozizudiru::test_support::WorkArea area{3840, 2400};
};

// Builds an editor on the "main" template of the UI description at `zoom` and hands it the shared
// plug frame; the caller opens and closes it.
IPtr<ProportionalEditor> makeEditor(Host& host, double zoom) {
    IPtr<ProportionalEditor> editor =
        Steinberg::owned(new ProportionalEditor(host.controller, "main", TESSIVANE_UIDESC, zoom));
    editor->setFrame(host.plugFrame);
    return editor;
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    Host host;
    for (auto _ : state) {
        // A new editor each iteration, so the time covers construction, open, the first render and
        // close together.
        IPtr<ProportionalEditor> editor = makeEditor(host, 0.75);
        editor->open(nullptr, PlatformType::kOffscreen);
        auto* platform = static_cast<OffscreenPlatformFrame*>(editor->getFrame()->getPlatformFrame());
        benchmark::DoNotOptimize(platform->render());
        editor->close();
        // The plug frame is taken back from the editor before it is released.
        editor->setFrame(nullptr);
    }
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_FullRedraw(benchmark::State& state) {
    Host host;
    // range(0) is the zoom in percent: the registered 75, 100 and 200 give 0.75, 1 and 2.
    const double zoom = state.range(0) / 100.0;
    IPtr<ProportionalEditor> editor = makeEditor(host, zoom);
    editor->open(nullptr, PlatformType::kOffscreen);
    auto* platform = static_cast<OffscreenPlatformFrame*>(editor->getFrame()->getPlatformFrame());
    // Opened once before the loop, so only render() is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(platform->render());
    state.SetLabel(std::to_string(static_cast<int>(editor->getFrame()->getWidth())) + " px wide");
    editor->close();
    editor->setFrame(nullptr);
}
BENCHMARK(BM_FullRedraw)->Arg(75)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
