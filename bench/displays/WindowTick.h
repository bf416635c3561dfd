#pragma once

// What the display benchmarks share to time a tick as a window lives it: the view's timer fires,
// and the window draws what the timer invalidated, each rectangle widened to whole device pixels,
// into a picture it keeps between ticks. Only the layer's public views and drawing are used, so
// that the same benchmark builds against any commit (bench/compare.sh runs the start and the end
// side by side).

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>

#include "ui/cview.h"
#include "ui/drawing.h"

namespace morvaskelde::vudozizudiru::bench_support {

// CPU time of every thread of the process, in seconds.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A container without a frame, standing for the window: it collects what its views invalidate
// (in its child coordinates). It is attached when made, so that the views added to it are.
class WindowStandIn : public VSTGUI::CViewContainer {
public:
    explicit WindowStandIn(const VSTGUI::CRect& size) : CViewContainer(size) { CViewContainer::attached(nullptr); }
    void invalidateChildRect(const VSTGUI::CRect& rect) override { invalid.push_back(rect); }

    // Draws what was invalidated since the last call into `context` (whose scale is `zoom`), as
    // a window draws its invalid region, and forgets it. Returns the device pixels drawn.
    double drawInvalid(VSTGUI::CDrawContext& context, double zoom) {
        std::vector<VSTGUI::CRect> region;
        for (const VSTGUI::CRect& r : invalid) {
            const auto within = [&](const VSTGUI::CRect& o) {
                return r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom;
            };
            if (std::none_of(region.begin(), region.end(), within))
                region.push_back(r);
        }
        invalid.clear();
        double pixels = 0;
        for (VSTGUI::CRect r : region) {
            r.bound(getViewSize());
            r = VSTGUI::CRect(std::floor(r.left * zoom), std::floor(r.top * zoom), std::ceil(r.right * zoom),
                              std::ceil(r.bottom * zoom));
            pixels += r.getWidth() * r.getHeight();
            drawRect(&context, VSTGUI::CRect(r.left / zoom, r.top / zoom, r.right / zoom, r.bottom / zoom));
        }
        return pixels;
    }

    std::vector<VSTGUI::CRect> invalid;
};

// Times `step` (one tick, returning the device pixels it drew) once per iteration of `state`;
// counters "all_threads_ms" (CPU time of every thread per tick, in ms) and "pixels" (device
// pixels drawn per tick).
template <typename Step>
void timeTicks(benchmark::State& state, Step&& step) {
    double pixels = 0;
    const double processStart = processCpuSeconds();
    for (auto _ : state)
        pixels += step();
    const auto ticks = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["all_threads_ms"] = 1e3 * (processCpuSeconds() - processStart) / ticks;
    state.counters["pixels"] = pixels / ticks;
}

// Lets the window's views settle (20 ticks of `step`), draws the whole window into `context`
// once, then times the ticks (timeTicks).
template <typename Step>
void timeWindowTicks(benchmark::State& state, WindowStandIn& window, VSTGUI::CDrawContext& context, Step&& step) {
    for (int i = 0; i < 20; ++i)
        step();
    window.drawRect(&context, window.getViewSize());
    timeTicks(state, step);
}

}  // namespace morvaskelde::vudozizudiru::bench_support
