// Test support: a controller that makes the skin's custom views and verifies views the way the
// plug-in's controller does (region tags, style row, theme), and an offscreen editor frame that
// shows a template of a UI description. Used by the editor's tests and benchmarks.
#pragma once

#include "editor/DashboardSplitView.h"
#include "editor/DualGuiBackdrop.h"
#include "editor/DualTheme.h"
#include "editor/ModuleIconView.h"
#include "editor/WindowGrips.h"
#include "ui/offscreen.h"
#include "ui/scrollview.h"

#include <functional>
#include <memory>
#include <string>

namespace morvaskelde::vudozizudiru::test_support {

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;

// Calls `f` on the view and every view below it, each before its children.
inline void walkViews(CView* view, const std::function<void(CView*)>& f) {
    f(view);
    if (auto* container = view->asViewContainer())
        for (uint32_t i = 0; i < container->getNbViews(); ++i)
            walkViews(container->getView(i), f);
}

// Makes the custom views of the skin and verifies every view as the controller does.
class SkinController : public IController {
public:
    explicit SkinController(DualTheme& theme) : theme(theme) {}

    CView* createView(const UIAttributes& attributes, const IUIDescription*) override {
        const std::string* name = attributes.getAttributeValue("custom-view-name");
        if (!name)
            return nullptr;
        CPoint origin, size;
        attributes.getPointAttribute("origin", origin);
        attributes.getPointAttribute("size", size);
        const CRect r(origin, size);
        if (*name == "DualGuiBackdrop")
            return new DualGuiBackdrop(r);
        if (*name == "DashboardSplit")
            return new DashboardSplitView(r);
        if (*name == "ModuleIcon") {
            const std::string* icon = attributes.getAttributeValue("module-icon");
            return new ModuleIconView(r, icon ? *icon : "system");
        }
        if (*name == "WindowResizeGrip")
            return new WindowResizeGrip(
                r, [this](double z) { return setZoom(z); }, [this] { return zoom; });
        if (*name == "WindowHeightGrip")
            return new WindowHeightGrip(
                r, [this](double px) { return setPixelHeight(px); }, [this] { return pixelHeight; },
                [this] { return zoom; });
        return nullptr;
    }

    CView* verifyView(CView* view, const UIAttributes& attributes, const IUIDescription* description) override {
        readRegionTags(view, attributes);
        DualTheme::readStyleIndex(view, attributes);
        theme.applyToView(view, description);
        const std::string* role = attributes.getAttributeValue("workspace-role");
        if (auto* scroll = dynamic_cast<CScrollView*>(view); scroll && role && *role == "dashboard-scroll")
            configureDashboardScroll(scroll);
        return view;
    }

    // What the grips' callbacks reach: the requests they made and the answer they get.
    bool setZoom(double z) {
        zoomRequests.push_back(z);
        return accept;
    }
    bool setPixelHeight(double px) {
        heightRequests.push_back(px);
        return accept;
    }

    DualTheme& theme;
    double zoom{1};
    double pixelHeight{1104};
    bool accept{true};
    std::vector<double> zoomRequests, heightRequests;
};

// An open offscreen frame of the canvas size at a zoom, showing a template of a description,
// laid out for the bar's split and themed as an opening editor is.
struct SkinFrame {
    CFrame* frame{nullptr};
    OffscreenPlatformFrame* platform{nullptr};
    CView* root{nullptr};

    SkinFrame(const UIDescription& description, const std::string& templateName, SkinController& controller,
              double zoom = 1.0, double contentHeight = 1104) {
        frame = new CFrame(CRect(0, 0, 1536, contentHeight));  // canvas units; the zoom scales it
        frame->open();
        frame->setZoom(zoom);
        platform = static_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame());
        root = description.createView(templateName.c_str(), &controller);
        if (root) {
            CRect r = root->getViewSize();
            r.setHeight(contentHeight);
            root->setViewSize(r);
            root->setMouseableArea(r);
            frame->addView(root);
        }
        relayoutSplitViews(frame);
        DualTheme::preloadSkinBitmaps(&description);
        controller.theme.applyToEditor(frame, &description);
    }
    ~SkinFrame() { frame->close(); }
    SkinFrame(const SkinFrame&) = delete;
    SkinFrame& operator=(const SkinFrame&) = delete;

    // Draws the whole frame; the image has the frame's pixel size times `scale`.
    SharedPointer<CBitmap> render(double scale = 1.0) { return platform->render(scale); }

    template <class T>
    T* find() const {
        std::vector<T*> views;
        frame->getChildViewsOfType<T>(views, true);
        return views.empty() ? nullptr : views.front();
    }
};

}  // namespace morvaskelde::vudozizudiru::test_support
