// The dashboard as the plug-in's controller makes it: opening the editor until its first frame
// is drawn, a full redraw of the window at zoom 1 in both skins, and a scroll of the dashboard by
// one card (the scroll view's area drawn again, as a window redraws what was invalidated).

#include <benchmark/benchmark.h>

#include "editor/ProportionalEditor.h"
#include "editor/WorkspaceModules.h"
#include "frame/Controller.h"
#include "testhost/hostapplication.h"
#include "ui/offscreen.h"
#include "ui/platform.h"
#include "ui/scrollview.h"

using namespace Steinberg;
using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;

namespace {

struct Session {
    IPtr<testhost::HostApplication> host = Steinberg::owned(new testhost::HostApplication());
    IPtr<Controller> controller = Steinberg::owned(new Controller());
    Session() {
        setMonitorWorkAreaSource([](void*, CRect& area) {
            area = CRect(0, 0, 3840, 2400);
            return true;
        });
        controller->initialize(static_cast<Vst::IHostApplication*>(host.get()));
        controller->resourceFolder = TESSIVANE_RESOURCE_DIR;
        controller->workspace.zoom = 1.0;
    }
    ~Session() {
        controller->terminate();
        setMonitorWorkAreaSource({});
    }
    IPtr<ProportionalEditor> open() {
        IPtr<ProportionalEditor> editor =
            Steinberg::owned(dynamic_cast<ProportionalEditor*>(controller->createView("editor")));
        editor->open(nullptr, PlatformType::kOffscreen);
        return editor;
    }
};

OffscreenPlatformFrame* platformOf(ProportionalEditor& editor) {
    return static_cast<OffscreenPlatformFrame*>(editor.getFrame()->getPlatformFrame());
}

void BM_DashboardOpenToFirstFrame(benchmark::State& state) {
    Session session;
    for (auto _ : state) {
        IPtr<ProportionalEditor> editor = session.open();
        benchmark::DoNotOptimize(platformOf(*editor)->render());
        editor->close();
    }
}
BENCHMARK(BM_DashboardOpenToFirstFrame)->Unit(benchmark::kMillisecond);

// range(0): the skin, 11 or 4.
void BM_DashboardFullRedraw(benchmark::State& state) {
    Session session;
    session.controller->setEditorTheme(static_cast<int>(state.range(0)));
    IPtr<ProportionalEditor> editor = session.open();
    platformOf(*editor)->render();  // images decoded before timing
    for (auto _ : state)
        benchmark::DoNotOptimize(platformOf(*editor)->render());
    state.SetLabel(state.range(0) == 4 ? "Dual04 (light), 1536 x 1104" : "Dual11 (dark), 1536 x 1104");
    editor->close();
}
BENCHMARK(BM_DashboardFullRedraw)->Arg(11)->Arg(4)->Unit(benchmark::kMillisecond);

// One step of the navigation: the dashboard scrolls to the next card and its area is drawn.
void BM_DashboardScrollByOneCard(benchmark::State& state) {
    Session session;
    IPtr<ProportionalEditor> editor = session.open();
    CFrame* frame = editor->getFrame();
    std::vector<CScrollView*> scrolls;
    frame->getChildViewsOfType<CScrollView>(scrolls, true);
    CScrollView* dashboard = scrolls.front();
    for (CScrollView* s : scrolls)
        if (s->getContainerSize().getHeight() > dashboard->getContainerSize().getHeight())
            dashboard = s;
    // The scroll view's area in frame pixels.
    CPoint topLeft = dashboard->getViewSize().getTopLeft(), bottomRight = dashboard->getViewSize().getBottomRight();
    dashboard->getParentView()->localToFrame(topLeft);
    dashboard->getParentView()->localToFrame(bottomRight);
    const double z = frame->getZoom();
    const CRect pixels(topLeft.x * z, topLeft.y * z, bottomRight.x * z, bottomRight.y * z);
    auto context = COffscreenContext::create(CPoint(frame->getWidth(), frame->getHeight()));
    platformOf(*editor)->render();
    {
        auto probe = CRecordingDrawContext::create(CPoint(frame->getWidth(), frame->getHeight()));
        frame->platformDrawRect(probe, pixels);
        state.SetLabel(std::to_string(probe->getRecords().size()) + " drawing calls");
    }
    std::size_t next = 0;
    for (auto _ : state) {
        next = (next + 1) % gui::kWorkspaceNavigationCount;
        dashboard->setScrollOffset(CPoint(0, gui::workspaceNavigation[next].scrollY));
        frame->platformDrawRect(context, pixels);
    }
    editor->close();
}
BENCHMARK(BM_DashboardScrollByOneCard)->Unit(benchmark::kMillisecond);

}  // namespace
