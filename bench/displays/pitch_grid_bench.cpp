// The pitch grid's redraw with a full history: 33 s of a singing voice in the ring, of which 30 s
// (about 900 ticks, every layer of the trace drawn) lie inside the longest history; the view
// 1200 x 342 with a skin's plate and artwork, drawn at zoom 0.75, 1 and 2 (pixels per unit) in
// both skins, with and without reduced motion, and with the 5 s history for comparison. Each
// redraw is measured two ways in one run: every layer drawn in turn on the context and the
// trace's planes drawn anew (the layers off), and with the still layers and the trace's planes
// kept between draws (the editor's way; the same history drawn again, so only the composition
// of the trace's planes is redone). "Time" is the editor thread's wall time, "CPU" that thread's
// alone, "all_threads_ms" the CPU time of every thread of the process per redraw. One telemetry
// tick of the model too.
//
// A live tick as a window lives it, for the pitch grid and the detector-gate meter at the
// editor's sizes (1188 x 326 and 462 x 30): the view's timer fires after a telemetry send, and
// what it invalidated is drawn into a picture kept between ticks (WindowTick.h), at zoom 0.75,
// 1 and 2 in both skins; and the same without telemetry (the displays waiting). "CPU" is the
// editor thread's time per tick, "all_threads_ms" every thread's, "pixels" the device pixels
// drawn per tick.

#include <benchmark/benchmark.h>

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "WindowTick.h"
#include "displays/DetectorGateMeterView.h"
#include "displays/FamilyKorvanelView.h"
#include "displays/tests/DisplayTestRig.h"
#include "ui/uidescription.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

double hzOf(double midi) {
    return 440.0 * std::exp2((midi - 69.0) / 12.0);
}

// A phrase that moves between notes with vibrato, one send per 33 ms tick.
TelemetrySend voiceAt(int tick) {
    const double t = tick * 0.033;
    const double note = 57.0 + 2.0 * std::floor(3.0 * (1.0 + std::sin(t * 0.7)));
    const double pitch = note + 0.25 * std::sin(t * 2.0 * M_PI * 5.4);
    return {hzOf(pitch), note, true, -14.0 + 4.0 * std::sin(t), -20.0, true, -24.0};
}

struct Scene {
    explicit Scene(int historySeconds, int theme = kDarkThemeId) {
        setMonotonicClock([] { return (1'000'000 + getManualRunLoop().now()) * 1'000'000; });
        description.parse();
        description.setResourceFolder(TESSIVANE_SKIN_DIR);
        view = VSTGUI::owned(new FamilyKorvanelView(CRect(0, 0, 1200, 342), rig.get(), nullptr));
        view->applyTheme(themePalette(theme), &description);
        view->setHistorySeconds(historySeconds);
        for (int i = 0; i < 1000; ++i) {
            rig.send(voiceAt(i));
            getManualRunLoop().advance(33);
        }
    }
    ~Scene() {
        view = nullptr;
        setMonotonicClock({});
    }
    ControllerRig rig;
    UIDescription description{TESSIVANE_DISPLAY_UIDESC};
    SharedPointer<FamilyKorvanelView> view;
};

using bench_support::processCpuSeconds;

enum Way { kLayersOff, kLayersKept };
const char* const kWayNames[] = {"layers off", "layers kept"};

void BM_PitchGridRedraw(benchmark::State& state) {
    const double zoom = static_cast<double>(state.range(0)) / 100.0;
    const int theme = static_cast<int>(state.range(1));
    const auto way = static_cast<Way>(state.range(2));
    Scene scene(static_cast<int>(state.range(4)), theme);
    scene.view->setReducedMotion(state.range(3) != 0);
    CLayerCache::setEnabled(way != kLayersOff);
    auto context = COffscreenContext::create(CPoint(1200, 342), zoom);
    const double processStart = processCpuSeconds();
    for (auto _ : state) {
        scene.view->draw(context);
        cairo_surface_flush(cairo_get_target(context->getCairo()));
    }
    // The work of every thread of the process, per redraw.
    state.counters["all_threads_ms"] =
        benchmark::Counter(1e3 * (processCpuSeconds() - processStart) /
                           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())));
    CLayerCache::setEnabled(true);
    char label[160];
    std::snprintf(label, sizeof label, "zoom %.2f, %s skin, %s%s, %d s history", zoom, theme == 4 ? "light" : "dark",
                  kWayNames[way], state.range(3) ? ", reduced motion" : "", static_cast<int>(state.range(4)));
    state.SetLabel(label);
}
void redrawCases(benchmark::internal::Benchmark* b) {
    for (const int zoom : {75, 100, 200})
        for (const int theme : {kDarkThemeId, kLightThemeId})
            for (const int way : {kLayersOff, kLayersKept})
                b->Args({zoom, theme, way, 0, 30});
    for (const int way : {kLayersOff, kLayersKept}) {
        b->Args({100, kDarkThemeId, way, 1, 30});
        b->Args({200, kDarkThemeId, way, 1, 30});
        b->Args({100, kDarkThemeId, way, 0, 5});
        b->Args({200, kDarkThemeId, way, 0, 5});
    }
}
BENCHMARK(BM_PitchGridRedraw)
    ->ArgNames({"zoom%", "theme", "way", "reduced", "history"})
    ->Apply(redrawCases)
    ->Unit(benchmark::kMillisecond);

void BM_PitchGridTick(benchmark::State& state) {
    Scene scene(30);
    int tick = 1000;
    for (auto _ : state) {
        scene.rig.send(voiceAt(tick++));
        getManualRunLoop().advance(33);
    }
}
BENCHMARK(BM_PitchGridTick)->Unit(benchmark::kMicrosecond);

using bench_support::WindowStandIn;

// The pitch grid in a window at a zoom and skin, with 1000 ticks of a voice (or of nothing) in
// its history and its picture drawn.
struct WindowScene {
    WindowScene(double zoom, int theme, int historySeconds, bool live) : zoom(zoom), live(live) {
        setMonotonicClock([] { return (1'000'000 + getManualRunLoop().now()) * 1'000'000; });
        description.parse();
        description.setResourceFolder(TESSIVANE_SKIN_DIR);
        window = VSTGUI::owned(new WindowStandIn(CRect(0, 0, 1188, 326)));
        view = new FamilyKorvanelView(CRect(0, 0, 1188, 326), rig.get(), nullptr);
        window->addView(view);
        view->applyTheme(themePalette(theme), &description);
        view->setHistorySeconds(historySeconds);
        context = COffscreenContext::create(CPoint(1188, 326), zoom);
        while (tick < 1000)
            step(false);
        window->invalid.clear();
        window->drawRect(context, window->getViewSize());
    }
    ~WindowScene() {
        window = nullptr;
        setMonotonicClock({});
    }
    // One tick: a send (when live), the timer and (unless warming up) the window's draw; the
    // device pixels drawn.
    double step(bool draw = true) {
        if (live)
            rig.send(voiceAt(tick));
        ++tick;
        getManualRunLoop().advance(FamilyKorvanelView::kTimerMs);
        if (!draw)
            window->invalid.clear();
        return draw ? window->drawInvalid(*context, zoom) : 0.0;
    }
    double zoom;
    bool live;
    int tick = 0;
    ControllerRig rig;
    UIDescription description{TESSIVANE_DISPLAY_UIDESC};
    SharedPointer<WindowStandIn> window;
    FamilyKorvanelView* view = nullptr;
    SharedPointer<COffscreenContext> context;
};

void BM_PitchGridWindowTick(benchmark::State& state) {
    const double zoom = static_cast<double>(state.range(0)) / 100.0;
    const int theme = static_cast<int>(state.range(1));
    const bool live = state.range(2) != 0;
    const int history = static_cast<int>(state.range(3));
    WindowScene scene(zoom, theme, history, live);
    bench_support::timeTicks(state, [&] { return scene.step(); });
    char label[160];
    std::snprintf(label, sizeof label, "zoom %.2f, %s skin, %s, %d s history", zoom, theme == 4 ? "light" : "dark",
                  live ? "a voice live" : "waiting", history);
    state.SetLabel(label);
}
void windowTickCases(benchmark::internal::Benchmark* b) {
    for (const int zoom : {75, 100, 200})
        for (const int theme : {kDarkThemeId, kLightThemeId})
            b->Args({zoom, theme, 1, 5});
    for (const int zoom : {75, 100, 200})
        b->Args({zoom, kDarkThemeId, 1, 30});
    for (const int zoom : {75, 100, 200})
        b->Args({zoom, kDarkThemeId, 0, 5});
}
BENCHMARK(BM_PitchGridWindowTick)
    ->ArgNames({"zoom%", "theme", "live", "history"})
    ->Apply(windowTickCases)
    ->Unit(benchmark::kMillisecond);

// The detector-gate meter in a window: a send every 50 ms with a moving gate level (or none).
void BM_GateMeterWindowTick(benchmark::State& state) {
    const double zoom = static_cast<double>(state.range(0)) / 100.0;
    const int theme = static_cast<int>(state.range(1));
    const bool live = state.range(2) != 0;
    setMonotonicClock([] { return (1'000'000 + getManualRunLoop().now()) * 1'000'000; });
    {
        ControllerRig rig;
        auto window = VSTGUI::owned(new WindowStandIn(CRect(0, 0, 462, 30)));
        auto* view = new DetectorGateMeterView(CRect(0, 0, 462, 30), rig.get());
        window->addView(view);
        view->applyTheme(themePalette(theme), nullptr);
        auto context = COffscreenContext::create(CPoint(462, 30), zoom);
        int tick = 0;
        const auto step = [&] {
            if (live)
                rig.send({0, -1, true, -90, -90, tick % 7 != 0, -40.0 + 10.0 * std::sin(tick * 0.3)});
            ++tick;
            getManualRunLoop().advance(DetectorGateMeterView::kTimerMs);
            return window->drawInvalid(*context, zoom);
        };
        bench_support::timeWindowTicks(state, *window, *context, step);
    }
    setMonotonicClock({});
    char label[120];
    std::snprintf(label, sizeof label, "zoom %.2f, %s skin, %s", zoom, theme == 4 ? "light" : "dark",
                  live ? "a moving gate level" : "waiting");
    state.SetLabel(label);
}
void gateTickCases(benchmark::internal::Benchmark* b) {
    for (const int zoom : {75, 100, 200})
        for (const int theme : {kDarkThemeId, kLightThemeId})
            b->Args({zoom, theme, 1});
    for (const int zoom : {75, 100, 200})
        b->Args({zoom, kDarkThemeId, 0});
}
BENCHMARK(BM_GateMeterWindowTick)
    ->ArgNames({"zoom%", "theme", "live"})
    ->Apply(gateTickCases)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
