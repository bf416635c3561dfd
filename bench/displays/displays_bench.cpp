// A full redraw of the graphic equaliser and of the reverb space view at zoom 1, offscreen, with
// live telemetry in the controller: the equaliser with a spectrum under its curve, the reverb
// view with both reverbs on, silent and with both tails pulsing (its busiest picture).
//
// A live tick of each as a window lives it, at the editor's sizes (1464 x 336 and 1464 x 680):
// the view's timer fires after telemetry arrived (a new spectrum every 75 ms, the reverb tick
// every 33 ms with both reverbs sounding), and what it invalidated is drawn into a picture kept
// between ticks (WindowTick.h), at zoom 0.75, 1 and 2 in both skins; and the same without
// telemetry. "CPU" is the editor thread's time per tick, "all_threads_ms" every thread's,
// "pixels" the device pixels drawn per tick.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "ViewTestRig.h"
#include "WindowTick.h"
#include "displays/GraphicEqView.h"
#include "displays/ReverbSpaceView.h"
#include "editor/ThemeAware.h"
#include "editor/WorkspaceDisplay.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

void BM_GraphicEqRedraw(benchmark::State& state) {
    RunLoopClock clock;
    ControllerRig rig;
    const CRect size(0, 0, 1188, 430);
    ViewFrame frame(size);
    auto* view = frame.add(new GraphicEqView(size, rig.get()));
    rig.set(1040, plainToNormalized(1040, 6));
    rig.set(1042, plainToNormalized(1042, -4));
    view->setActive(true);
    for (int count = 1; count < 8; ++count) {
        rig.set(3300, count / 65536.0);
        for (int band = 0; band < 64; ++band)
            rig.set(3000 + static_cast<std::uint32_t>(band), std::clamp(0.75 - std::abs(band - 30) * 0.012, 0.0, 1.0));
        clock.advance(75);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.render());
    state.SetLabel("1188 x 430");
}
BENCHMARK(BM_GraphicEqRedraw)->Unit(benchmark::kMillisecond);

void BM_ReverbSpaceRedraw(benchmark::State& state) {
    ControllerRig rig;
    const CRect size(0, 0, 1500, 600);
    ViewFrame frame(size);
    auto* view = frame.add(new ReverbSpaceView(size, rig.get()));
    const bool pulsing = state.range(0) != 0;
    rig.set(1071, 1);
    rig.set(1125, 1);
    rig.set(905, pulsing ? 0.7 : 0.0);
    rig.set(906, pulsing ? 0.5 : 0.0);
    for (int i = 0; i < 12; ++i) {
        rig.set(908, i % 2);
        view->tick();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.render());
    state.SetLabel(pulsing ? "1500 x 600, both tails pulsing" : "1500 x 600, both reverbs on, silent");
}
BENCHMARK(BM_ReverbSpaceRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

using bench_support::WindowStandIn;

// Runs ticks of `view` in a window at the state's zoom: `send` delivers the telemetry of a tick
// (when live), then the timer fires and the window draws.
void windowTicks(benchmark::State& state, const CRect& size, CView* view, std::uint32_t timerMs,
                 const std::function<void(int)>& send) {
    const double zoom = static_cast<double>(state.range(0)) / 100.0;
    const int theme = static_cast<int>(state.range(1));
    const bool live = state.range(2) != 0;
    auto window = VSTGUI::owned(new WindowStandIn(size));
    window->addView(view);
    if (auto* themed = dynamic_cast<gui::ThemeAware*>(view))
        themed->applyTheme(themePalette(theme), nullptr);
    if (auto* display = dynamic_cast<gui::WorkspaceDisplay*>(view))
        display->setActive(true);
    auto context = COffscreenContext::create(CPoint(size.right, size.bottom), zoom);
    int tick = 0;
    const auto step = [&] {
        if (live)
            send(tick);
        ++tick;
        getManualRunLoop().advance(timerMs);
        return window->drawInvalid(*context, zoom);
    };
    bench_support::timeWindowTicks(state, *window, *context, step);
    if (auto* display = dynamic_cast<gui::WorkspaceDisplay*>(view))
        display->setActive(false);
    char label[120];
    std::snprintf(label, sizeof label, "zoom %.2f, %s skin, %s", zoom, theme == 4 ? "light" : "dark",
                  live ? "live" : "waiting");
    state.SetLabel(label);
}

void BM_GraphicEqWindowTick(benchmark::State& state) {
    RunLoopClock clock;
    ControllerRig rig;
    const CRect size(0, 0, 1464, 336);
    rig.set(1040, plainToNormalized(1040, 6));
    rig.set(1042, plainToNormalized(1042, -4));
    windowTicks(state, size, new GraphicEqView(size, rig.get()), GraphicEqView::kTimerMs, [&](int tick) {
        rig.set(3300, (tick + 1) / 65536.0);
        for (int band = 0; band < 64; ++band)
            rig.set(3000 + static_cast<std::uint32_t>(band),
                    std::clamp(0.75 - std::abs(band - 30 - 8 * std::sin(tick * 0.4)) * 0.012, 0.0, 1.0));
    });
}

void BM_ReverbSpaceWindowTick(benchmark::State& state) {
    RunLoopClock clock;
    ControllerRig rig;
    const CRect size(0, 0, 1464, 680);
    rig.set(1071, 1);
    rig.set(1125, 1);
    windowTicks(state, size, new ReverbSpaceView(size, rig.get()), ReverbSpaceView::kTimerMs, [&](int tick) {
        rig.set(905, 0.6 + 0.1 * std::sin(tick * 0.2));
        rig.set(906, 0.5);
        rig.set(908, tick % 2);
    });
}

void windowTickCases(benchmark::internal::Benchmark* b) {
    for (const int zoom : {75, 100, 200})
        for (const int theme : {kDarkThemeId, kLightThemeId})
            b->Args({zoom, theme, 1});
    for (const int zoom : {75, 100, 200})
        b->Args({zoom, kDarkThemeId, 0});
}
BENCHMARK(BM_GraphicEqWindowTick)
    ->ArgNames({"zoom%", "theme", "live"})
    ->Apply(windowTickCases)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverbSpaceWindowTick)
    ->ArgNames({"zoom%", "theme", "live"})
    ->Apply(windowTickCases)
    ->Unit(benchmark::kMillisecond);

}  // namespace
