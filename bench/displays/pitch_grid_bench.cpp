// The pitch grid's redraw with a full history: 33 s of a singing voice in the ring, of which 30 s
// (about 900 ticks, every layer of the trace drawn) lie inside the longest history; the view
// 1200 x 342 with the dark skin's plate and artwork, drawn at zoom 1 and 2 (pixels per unit),
// with and without reduced motion, and with the 5 s history for comparison. One telemetry tick
// of the model too.

#include <benchmark/benchmark.h>

#include <cmath>

#include "displays/FamilyKorvanelView.h"
#include "displays/tests/DisplayTestRig.h"
#include "ui/uidescription.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

double hzOf(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

// A phrase that moves between notes with vibrato, one send per 33 ms tick.
TelemetrySend voiceAt(int tick) {
    const double t = tick * 0.033;
    const double note = 57.0 + 2.0 * std::floor(3.0 * (1.0 + std::sin(t * 0.7)));
    const double pitch = note + 0.25 * std::sin(t * 2.0 * M_PI * 5.4);
    return {hzOf(pitch), note, true, -14.0 + 4.0 * std::sin(t), -20.0, true, -24.0};
}

struct Scene {
    explicit Scene(int historySeconds) {
        setMonotonicClock([] { return (1'000'000 + getManualRunLoop().now()) * 1'000'000; });
        description.parse();
        description.setResourceFolder(TESSIVANE_SKIN_DIR);
        view = VSTGUI::owned(new FamilyKorvanelView(CRect(0, 0, 1200, 342), rig.get(), nullptr));
        view->applyTheme(themePalette(kDarkThemeId), &description);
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
    UIDescription description {TESSIVANE_DISPLAY_UIDESC};
    SharedPointer<FamilyKorvanelView> view;
};

void BM_PitchGridRedraw(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(2)));
    const double zoom = static_cast<double>(state.range(0));
    scene.view->setReducedMotion(state.range(1) != 0);
    auto context = COffscreenContext::create(CPoint(1200, 342), zoom);
    for (auto _ : state) {
        scene.view->draw(context);
        cairo_surface_flush(cairo_get_target(context->getCairo()));
    }
    state.SetLabel(std::to_string(state.range(2)) + " s history, zoom " + std::to_string(state.range(0)) +
                   (state.range(1) ? ", reduced motion" : ""));
}
BENCHMARK(BM_PitchGridRedraw)
    ->ArgNames({"zoom", "reduced", "history"})
    ->Args({1, 0, 30})
    ->Args({2, 0, 30})
    ->Args({1, 1, 30})
    ->Args({2, 1, 30})
    ->Args({1, 0, 5})
    ->Args({2, 0, 5})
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

} // namespace
