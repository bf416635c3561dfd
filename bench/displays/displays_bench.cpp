// A full redraw of the graphic equaliser and of the reverb space view at zoom 1, offscreen, with
// live telemetry in the controller: the equaliser with a spectrum under its curve, the reverb
// view with both reverbs on, silent and with both tails pulsing (its busiest picture).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "ViewTestRig.h"
#include "displays/GraphicEqView.h"
#include "displays/ReverbSpaceView.h"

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

}  // namespace
