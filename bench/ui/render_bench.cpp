// Cost of a full redraw of an editor-sized view tree, and of text measuring.
#include "ui/offscreen.h"
#include "ui/optionmenu.h"
#include "ui/scrollview.h"

#include <benchmark/benchmark.h>

using namespace VSTGUI;

namespace {

// A 1536 x 1104 canvas with 24 cards of 12 knobs, labels and buttons each.
CViewContainer* makeDashboard() {
    auto* root = new CViewContainer(CRect(0, 0, 1536, 1104));
    root->setBackgroundColor(CColor(20, 25, 28));
    for (int card = 0; card < 24; ++card) {
        double x = (card % 6) * 256, y = (card / 6) * 276;
        auto* panel = new CViewContainer(CRect(x + 4, y + 4, x + 252, y + 272));
        panel->setBackgroundColor(CColor(32, 39, 43));
        for (int k = 0; k < 12; ++k) {
            double kx = (k % 4) * 60 + 6, ky = (k / 4) * 80 + 30;
            auto* knob = new CKnob(CRect(kx, ky, kx + 48, ky + 48), nullptr, k, nullptr, nullptr);
            knob->setValue(k / 11.f);
            knob->setDrawStyle(CKnob::kCoronaDrawing);
            panel->addView(knob);
            auto* label = new CTextLabel(CRect(kx - 4, ky + 50, kx + 52, ky + 64), "DEPTH \xC2\xB7 12");
            label->setTransparency(true);
            label->setFont(kNormalFontSmall);
            panel->addView(label);
        }
        panel->addView(new CTextButton(CRect(6, 4, 120, 24), nullptr, 1, "MODULE"));
        root->addView(panel);
    }
    return root;
}

void BM_FullRedraw(benchmark::State& state) {
    double scale = state.range(0) / 100.0;
    auto root = owned(makeDashboard());
    for (auto _ : state) {
        auto image = renderViewOffscreen(root, scale);
        benchmark::DoNotOptimize(image.get());
    }
    state.SetLabel("1536x1104 canvas, 24 cards of 12 knobs + labels");
}
BENCHMARK(BM_FullRedraw)->Arg(75)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_StringWidth(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(kNormalFont->getStringWidth("DRAG TO RESIZE PANELS  /  DOUBLE-CLICK RESET"));
}
BENCHMARK(BM_StringWidth)->Unit(benchmark::kMicrosecond);

}  // namespace
