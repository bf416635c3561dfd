// Tessivane UI layer (this project's own implementation; see base.h): rendering view trees
// and description templates into images without a display.
#pragma once

#include "ui/uidescription.h"

#include <string>

namespace VSTGUI {

// Draws a view that has no parent (with everything in it) into a new bitmap of the view's
// size at `scale` pixels per unit; the view is placed at the origin of a new offscreen frame
// for the drawing and handed back unchanged. Null, with the reason in `error`, for a view that
// already has a parent or is empty.
SharedPointer<CBitmap> renderViewOffscreen(CView* view, double scale = 1.0, std::string* error = nullptr);

// Makes the views of a template (with the controller, which may be null) and draws them.
SharedPointer<CBitmap> renderTemplate(const UIDescription& description, const std::string& templateName,
                                      double scale = 1.0, IController* controller = nullptr,
                                      std::string* error = nullptr);

}  // namespace VSTGUI
