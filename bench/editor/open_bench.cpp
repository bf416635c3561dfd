// Opening the editor as the plug-in's controller makes it, on the bundle's Resources folder,
// until its first frame is drawn: the first open (no image decoded yet) and every later one,
// with the decoded images shared across editors (cache 1) and without (cache 0: every editor
// decodes all its images when it opens, as before the image cache). The memory the process
// holds after the editor closed is a counter of the later opens: "held_MiB" is the heap in use
// after the last close less the heap before the first open, "cache_MiB" the image cache's part.
//
//   editor_open_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <malloc.h>

#include "editor/ProportionalEditor.h"
#include "frame/Controller.h"
#include "testhost/hostapplication.h"
#include "ui/offscreen.h"
#include "ui/platform.h"

using namespace Steinberg;
using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;

namespace {

struct Session {
    IPtr<testhost::HostApplication> host = Steinberg::owned(new testhost::HostApplication());
    IPtr<Controller> controller = Steinberg::owned(new Controller());
    Session(bool cache, double zoom) {
        setMonitorWorkAreaSource([](void*, CRect& area) {
            area = CRect(0, 0, 3840, 2400);
            return true;
        });
        controller->initialize(static_cast<Vst::IHostApplication*>(host.get()));
        controller->resourceFolder = TESSIVANE_BUNDLE_RESOURCES;
        controller->workspace.zoom = zoom;
        ImageCache::setEnabled(cache);
        ImageCache::purgeUnused();
    }
    ~Session() {
        controller->terminate();
        setMonitorWorkAreaSource({});
        ImageCache::setEnabled(true);
        ImageCache::purgeUnused();
    }
    // Opens an editor and draws its first frame.
    IPtr<ProportionalEditor> open() {
        IPtr<ProportionalEditor> editor =
            Steinberg::owned(dynamic_cast<ProportionalEditor*>(controller->createView("editor")));
        editor->open(nullptr, PlatformType::kOffscreen);
        auto* platform = static_cast<OffscreenPlatformFrame*>(editor->getFrame()->getPlatformFrame());
        benchmark::DoNotOptimize(platform->render());
        return editor;
    }
};

double heapMiB() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1 << 20);
}

void label(benchmark::State& state) {
    state.SetLabel(std::string(state.range(0) ? "shared images" : "no cache") + ", zoom " +
                   std::to_string(state.range(1) / 100.0).substr(0, 4));
}

// range(0): the cache on (1) or off (0); range(1): the zoom in percent.
void BM_FirstOpen(benchmark::State& state) {
    Session session(state.range(0) != 0, state.range(1) / 100.0);
    const uint64_t before = ImageCache::statistics().decodes;
    for (auto _ : state) {
        state.PauseTiming();
        ImageCache::purgeUnused();  // as in a process that has not opened the editor yet
        state.ResumeTiming();
        IPtr<ProportionalEditor> editor = session.open();
        state.PauseTiming();
        editor->close();
        editor = nullptr;
        state.ResumeTiming();
    }
    state.counters["decodes"] = benchmark::Counter(static_cast<double>(ImageCache::statistics().decodes - before),
                                                   benchmark::Counter::kAvgIterations);
    label(state);
}
BENCHMARK(BM_FirstOpen)->ArgsProduct({{0, 1}, {75, 200}})->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_OpenAgain(benchmark::State& state) {
    Session session(state.range(0) != 0, state.range(1) / 100.0);
    const double heapBefore = heapMiB();
    {
        IPtr<ProportionalEditor> first = session.open();
        first->close();
    }
    const uint64_t before = ImageCache::statistics().decodes;
    for (auto _ : state) {
        IPtr<ProportionalEditor> editor = session.open();
        state.PauseTiming();
        editor->close();
        editor = nullptr;
        state.ResumeTiming();
    }
    state.counters["decodes"] = benchmark::Counter(static_cast<double>(ImageCache::statistics().decodes - before),
                                                   benchmark::Counter::kAvgIterations);
    state.counters["held_MiB"] = heapMiB() - heapBefore;
    state.counters["cache_MiB"] = static_cast<double>(ImageCache::statistics().bytes) / (1 << 20);
    label(state);
}
BENCHMARK(BM_OpenAgain)->ArgsProduct({{0, 1}, {75, 200}})->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
