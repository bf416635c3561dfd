// Tessivane UI layer: offscreen rendering of view trees and templates.
#include "ui/offscreen.h"

namespace VSTGUI {

SharedPointer<CBitmap> renderViewOffscreen(CView* view, double scale, std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        return SharedPointer<CBitmap>();
    };
    if (!view)
        return fail("no view to render");
    if (view->getParentView())
        return fail("the view to render is already in a view tree");
    if (!(scale > 0) || !std::isfinite(scale))
        return fail("the scale must be a positive number");
    const CRect original = view->getViewSize();
    if (original.isEmpty())
        return fail("the view to render has no size");
    // Cairo's image surfaces end at 32767 pixels a side.
    if (original.getWidth() * scale > 32767 || original.getHeight() * scale > 32767)
        return fail("the view to render is too large at this scale (more than 32767 pixels a side)");

    SharedPointer<CView> keep(view);
    CRect atOrigin = original;
    atOrigin.originize();
    view->setViewSize(atOrigin, false);
    view->setMouseableArea(atOrigin);
    auto* frame = new CFrame(atOrigin);
    frame->setTransparency(true);
    frame->open(nullptr, PlatformType::kOffscreen);
    frame->addView(view);
    auto* platform = static_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame());
    SharedPointer<CBitmap> image = platform->render(scale);
    frame->removeView(view, false);
    frame->close();
    view->setViewSize(original, false);
    view->setMouseableArea(original);
    return image;
}

SharedPointer<CBitmap> renderTemplate(const UIDescription& description, const std::string& templateName,
                                      double scale, IController* controller, std::string* error)
{
    CView* view = description.createView(templateName.c_str(), controller);
    if (!view) {
        if (error)
            *error = "no views made for template \"" + templateName + "\"";
        return {};
    }
    auto image = renderViewOffscreen(view, scale, error);
    view->forget();
    return image;
}

}  // namespace VSTGUI
