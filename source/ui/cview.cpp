// Tessivane UI layer: views, containers and the frame.
#include "ui/cview.h"

#include <cstring>

namespace VSTGUI {

namespace {
// Walks the parent chain upward from v and returns true when it reaches ancestor, so a view counts
// as its own descendant; a null v returns false.
bool isSelfOrDescendant(const CView* v, const CView* ancestor) {
    for (; v; v = v->getParentView())
        if (v == ancestor)
            return true;
    return false;
}

// Default knob mode shared by every frame in the process; getKnobMode falls back to it when there
// is no editor or the editor reports a negative mode.
int32_t gDefaultKnobMode = kCircularMode;
}  // namespace

//------------------------------------------------------------------------------------------
// CView
//------------------------------------------------------------------------------------------
CView::CView(const CRect& size) : viewSize(size), mouseableArea(size) {}

// Copies geometry, background, attributes, alpha, autosize flags and the state flags; the parent
// links and the attached state are not in this list, so they keep their initial values.
CView::CView(const CView& o)
    : CBaseObject(),
      viewSize(o.viewSize),
      mouseableArea(o.mouseableArea),
      background(o.background),
      attributes(o.attributes),
      alpha(o.alpha),
      autosizeFlags(o.autosizeFlags),
      visible(o.visible),
      mouseEnabled(o.mouseEnabled),
      transparent(o.transparent),
      focusWanted(o.focusWanted) {}

CView::~CView() = default;

// Draws the background bitmap over the whole viewSize and then clears dirty; setDirty(false) does
// not invalidate.
void CView::draw(CDrawContext* context) {
    if (background)
        context->drawBitmap(background, viewSize);
    setDirty(false);
}

// updateRect is ignored: the whole view is drawn and only the clip the caller set limits what
// reaches the screen.
void CView::drawRect(CDrawContext* context, const CRect& updateRect) {
    draw(context);
    dirty = false;
}

// rect is in the parent's child coordinates, the same space as viewSize, because the parent maps
// it with fromChildCoordinates; views that are detached or whose parent is not a container
// invalidate nothing.
void CView::invalidRect(const CRect& rect) {
    if (!attachedFlag || !parentView)
        return;
    auto* container = parentView->asViewContainer();
    if (!container)
        return;
    // The first view on the way up is the one that asked (the frame's observer names it).
    CFrame* frame = parentFrame;
    // Only the call that finds no origin set becomes the origin, so the container calls further up
    // keep the first view. Example: a knob inside a container sets origin to the knob, the
    // container's own invalidRect finds it already set, and the frame's observer receives the
    // knob.
    const bool origin = frame && !frame->invalidationOrigin;
    if (origin)
        frame->invalidationOrigin = this;
    container->invalidateChildRect(rect);
    // Only the call that set the origin clears it, so the outer invalidation keeps its origin
    // while inner calls finish.
    if (origin)
        frame->invalidationOrigin = nullptr;
}

void CView::invalid() {
    dirty = false;
    invalidRect(viewSize);
}

void CView::setDirty(bool state) {
    dirty = state;
    if (state)
        invalidRect(viewSize);
}

// Invalidates both before and after the change so that the old area and the new one are both
// repainted. The mouseable area follows only while it still equals the old size: a custom
// mouseable area stays as it is.
void CView::setViewSize(const CRect& rect, bool inv) {
    if (rect == viewSize)
        return;
    if (inv)
        invalid();
    if (mouseableArea == viewSize)
        mouseableArea = rect;
    viewSize = rect;
    if (inv)
        invalid();
}

// Result is in the parent's child coordinates. The parent's visible area, which is in its own
// parent's space, is mapped into the same space and intersected with viewSize, recursing up to the
// frame, so a view scrolled partly outside its parent is cut to the part on screen.
CRect CView::getVisibleViewSize() const {
    CRect r = viewSize;
    if (parentView && parentView->asViewContainer()) {
        auto* parent = parentView->asViewContainer();
        CRect pv = parent->getVisibleViewSize();
        parent->toChildCoordinates(pv);
        r.bound(pv);
    }
    return r;
}

// Each change invalidates once, on the side where the view is still or already visible. Hiding
// also tells the frame, which drops the focus when it sits in this view or below it.
void CView::setVisible(bool state) {
    if (visible == state)
        return;
    if (!state)
        invalid();
    visible = state;
    if (state)
        invalid();
    else if (parentFrame)
        parentFrame->onViewHidden(this);
}

void CView::setAlphaValue(float a) {
    if (alpha == a)
        return;
    alpha = a;
    invalid();
}

void CView::setTransparency(bool state) {
    setAndInvalidate(transparent, state);
}

void CView::setBackground(CBitmap* bitmap) {
    setAndInvalidate(background, bitmap);
}

// A second attach returns false and changes nothing. The frame is taken from the parent, so a null
// parent leaves the view attached with no frame.
bool CView::attached(CView* parent) {
    if (attachedFlag)
        return false;
    parentView = parent;
    parentFrame = parent ? parent->getFrame() : nullptr;
    attachedFlag = true;
    return true;
}

// Clears only the attached flag and the frame; parentView stays set, and the container clears it
// separately when the view leaves its list.
bool CView::removed(CView* parent) {
    if (!attachedFlag)
        return false;
    attachedFlag = false;
    parentFrame = nullptr;
    return true;
}

// A plain view's coordinates are its parent's child coordinates, so only the parent's mapping
// applies.
CPoint& CView::localToFrame(CPoint& point) const {
    if (parentView)
        parentView->localToFrame(point);
    return point;
}

CPoint& CView::frameToLocal(CPoint& point) const {
    if (parentView)
        parentView->frameToLocal(point);
    return point;
}

// Copies inSize bytes and replaces any earlier value. A zero size with null data stores an empty
// entry; a nonzero size with null data is refused.
bool CView::setAttribute(CViewAttributeID id, uint32_t inSize, const void* inData) {
    if (inSize > 0 && !inData)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(inData);
    attributes[id] = std::vector<uint8_t>(bytes, bytes + inSize);
    return true;
}

bool CView::getAttributeSize(CViewAttributeID id, uint32_t& outSize) const {
    auto it = attributes.find(id);
    if (it == attributes.end())
        return false;
    outSize = static_cast<uint32_t>(it->second.size());
    return true;
}

// Fails when the id is absent or the buffer is smaller than the stored value. outSize is written
// only on success, and for an empty value outData is left untouched.
bool CView::getAttribute(CViewAttributeID id, uint32_t inSize, void* outData, uint32_t& outSize) const {
    auto it = attributes.find(id);
    if (it == attributes.end() || inSize < it->second.size())
        return false;
    outSize = static_cast<uint32_t>(it->second.size());
    if (outSize)
        std::memcpy(outData, it->second.data(), outSize);
    return true;
}

bool CView::removeAttribute(CViewAttributeID id) {
    return attributes.erase(id) > 0;
}

// Stored with its terminating zero (strlen + 1 bytes). A null or empty text removes the attribute
// instead of storing an empty one.
void CView::setTooltipText(UTF8StringPtr text) {
    if (!text || !*text) {
        removeAttribute(kCViewTooltipAttribute);
        return;
    }
    setAttribute(kCViewTooltipAttribute, static_cast<uint32_t>(std::strlen(text) + 1), text);
}

std::string CView::getTooltipText() const {
    auto it = attributes.find(kCViewTooltipAttribute);
    if (it == attributes.end())
        return {};
    // The attribute is set by anyone as bytes: its text ends at its zero or at its end.
    std::string text(it->second.begin(), it->second.end());
    // find returns npos when there is no zero, and substr(0, npos) keeps the whole string.
    return text.substr(0, text.find('\0'));
}

// Tests the mouseable area, which is in the parent's child coordinates; the button state is not
// used.
bool CView::hitTest(const CPoint& where, const CButtonState&) {
    return mouseableArea.pointInside(where);
}
// Default handlers report not implemented, which the container's dispatch treats like not handled,
// so the event goes on to the views below.
CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&) {
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&) {
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&) {
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseCancel() {
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseEntered(CPoint&, const CButtonState&) {
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseExited(CPoint&, const CButtonState&) {
    return kMouseEventNotImplemented;
}

//------------------------------------------------------------------------------------------
// CViewContainer
//------------------------------------------------------------------------------------------
CViewContainer::CViewContainer(const CRect& size) : CView(size) {}

// Each child is deep-copied with newCopy and added while the copy is still detached, so addView
// neither attaches nor invalidates them.
CViewContainer::CViewContainer(const CViewContainer& o)
    : CView(o), backgroundColor(o.backgroundColor), transform(o.transform), autosizing(o.autosizing) {
    for (auto* child : o.children)
        addView(child->newCopy());
}

// Each child is detached if needed, unlinked from this container and then released with forget,
// which drops the reference the container held.
CViewContainer::~CViewContainer() {
    ChildWalk walk(*this);
    for (auto* child : children) {
        if (child->isAttached())
            child->removed(this);
        child->setParentView(nullptr);
        child->forget();
    }
    children.clear();
}

bool CViewContainer::addView(CView* view) {
    return CViewContainer::addView(view, nullptr);
}

// Refuses null, the container itself and any view that already has a parent. A before that is null
// or not found makes find return end, so the view is appended on top. Only an attached container
// attaches and invalidates the new view.
bool CViewContainer::addView(CView* view, CView* before) {
    if (!view || view == this || view->getParentView())
        return false;
    auto pos = std::find(children.begin(), children.end(), before);
    children.insert(pos, view);
    view->setParentView(this);
    if (isAttached()) {
        view->attached(this);
        view->invalid();
    }
    return true;
}

// The frame is told before removed() so that focus, hover and tooltip are dropped while the parent
// chain that isSelfOrDescendant walks is still intact.
bool CViewContainer::removeView(CView* view, bool withForget) {
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false;
    if (view->isAttached()) {
        view->invalid();
        if (auto* frame = getFrame())
            frame->onViewRemoved(view);
        view->removed(this);
    }
    // Searched again because invalid, onViewRemoved and removed can run view code, such as
    // looseFocus, that changes the child list and would leave the first iterator stale.
    it = std::find(children.begin(), children.end(), view);
    children.erase(it);
    // Drops the mouse capture so a later mouse up or move is not sent to a removed view.
    if (mouseDownView == view)
        mouseDownView = nullptr;
    view->setParentView(nullptr);
    if (withForget)
        view->forget();
    return true;
}

// Removes from the back, so the topmost child goes first.
bool CViewContainer::removeAll(bool withForget) {
    while (!children.empty())
        removeView(children.back(), withForget);
    return true;
}

// newIndex is a position in the list after the view is taken out and must be below the current
// size. Example: with three children, moving the first to index 2 makes it the topmost.
bool CViewContainer::changeViewZOrder(CView* view, uint32_t newIndex) {
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end() || newIndex >= children.size())
        return false;
    children.erase(it);
    children.insert(children.begin() + newIndex, view);
    view->invalid();
    return true;
}

bool CViewContainer::isChild(CView* view, bool deep) const {
    for (auto* child : children) {
        if (child == view)
            return true;
        if (deep)
            if (auto* c = child->asViewContainer(); c && c->isChild(view, true))
                return true;
    }
    return false;
}

// where is in this container's child coordinates. Children are tried from the top of the z-order
// down, so the topmost match wins. When deep and a child container has nothing under the point,
// that container itself is returned.
CView* CViewContainer::getViewAt(const CPoint& where, bool deep, bool mustbeMouseEnabled) const {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* child = *it;
        if (!child->isVisible() || (mustbeMouseEnabled && !child->getMouseEnabled()))
            continue;
        const CRect& area = mustbeMouseEnabled ? child->getMouseableArea() : child->getViewSize();
        if (!area.pointInside(where))
            continue;
        if (deep)
            if (auto* c = child->asViewContainer()) {
                CPoint p = where;
                c->toChildCoordinates(p);
                if (CView* inner = c->getViewAt(p, true, mustbeMouseEnabled))
                    return inner;
            }
        return child;
    }
    return nullptr;
}

// Iterates over a snapshot of shared pointers, so f may add or remove children and each child
// stays alive while f runs.
void CViewContainer::forEachChild(const std::function<void(CView*)>& f) const {
    std::vector<SharedPointer<CView>> copy(children.begin(), children.end());
    for (auto& child : copy)
        f(child);
}

void CViewContainer::setBackgroundColor(const CColor& color) {
    setAndInvalidate(backgroundColor, color);
}

void CViewContainer::setTransform(const CGraphicsTransform& t) {
    setAndInvalidate(transform, t);
}

// Subtracts the container's origin and then undoes its transform. Example: with viewSize at (10,
// 20) and a scale of 2, the point (30, 40) becomes (20, 20) and then (10, 10).
CPoint& CViewContainer::toChildCoordinates(CPoint& p) const {
    p.offset(-viewSize.left, -viewSize.top);
    transform.inverse().transform(p);
    return p;
}

CRect& CViewContainer::toChildCoordinates(CRect& r) const {
    r.offset(-viewSize.left, -viewSize.top);
    transform.inverse().transform(r);
    return r;
}

// The inverse of toChildCoordinates, applied in reverse order: transform first, then the origin
// offset.
CRect& CViewContainer::fromChildCoordinates(CRect& r) const {
    transform.transform(r);
    r.offset(viewSize.left, viewSize.top);
    return r;
}

// A hidden container swallows its children's invalidations. The rect is mapped to the parent's
// space and cut to the container's bounds, and it goes up only when something remains.
void CViewContainer::invalidateChildRect(const CRect& rect) {
    if (!isVisible())
        return;
    CRect r = rect;
    fromChildCoordinates(r);
    r.bound(viewSize);
    if (!r.isEmpty())
        CView::invalidRect(r);
}

// Maps from child coordinates to the parent's space, then lets the parent carry the point on to
// the frame.
CPoint& CViewContainer::localToFrame(CPoint& point) const {
    transform.transform(point);
    point.offset(viewSize.left, viewSize.top);
    return CView::localToFrame(point);
}

// The parent chain is undone first so that this container's own mapping is applied last.
CPoint& CViewContainer::frameToLocal(CPoint& point) const {
    CView::frameToLocal(point);
    return toChildCoordinates(point);
}

void CViewContainer::draw(CDrawContext* context) {
    drawRect(context, viewSize);
}

// The fill is skipped for a fully transparent color. The bitmap is drawn over the whole viewSize,
// and the clip limits it to rect.
void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect) {
    if (backgroundColor.alpha > 0) {
        context->setFillColor(backgroundColor);
        context->drawRect(rect, kDrawFilled);
    }
    if (CBitmap* bitmap = getBackground())
        context->drawBitmap(bitmap, viewSize);
}

// area is in the parent's child coordinates. The container hides it only when it is visible, fully
// opaque and contains all of a nonempty area; then either its own opaque background covers it or a
// single child hides all of it.
bool CViewContainer::hidesArea(const CRect& area) const {
    CRect inside = area;
    inside.bound(viewSize);
    if (!isVisible() || !(getAlphaValue() >= 1.f) || area.isEmpty() || inside != area)
        return false;
    if (!getTransparency() && backgroundColor.alpha == 255)
        return true;
    CRect childArea = area;
    toChildCoordinates(childArea);
    for (auto* child : children)
        if (child->isVisible() && child->getAlphaValue() >= 1.f && child->hidesArea(childArea))
            return true;
    return false;
}

// Draws only the part of updateRect inside the container, clipped to that part, skipping children
// that lie wholly behind an opaque child.
void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    CRect clipped = updateRect;
    clipped.bound(viewSize);
    if (clipped.isEmpty())
        return;
    context->saveGlobalState();
    CRect clip;
    context->getClipRect(clip);
    clip.bound(clipped);
    context->setClipRect(clip);
    CRect childUpdate = clip;
    toChildCoordinates(childUpdate);
    // What lies wholly behind an opaque child is not drawn. Drawing reaches every device pixel
    // the clip touches, so the child must hide all of them: below a pixel that it covers only in
    // part, the background and the views below it are drawn, as a whole redraw draws them.
    CRect pixels = context->wholeDevicePixels(clip);
    toChildCoordinates(pixels);
    size_t first = 0;
    bool hidden = false;
    // Searches from the topmost child down and stops at the first one that hides the pixels; the
    // children below it are not drawn. The search is skipped when the global alpha is below 1,
    // because a translucent draw would let what lies behind show through.
    for (size_t i = children.size(); i-- > 0 && !hidden && context->getGlobalAlpha() >= 1.f;) {
        CView* child = children[i];
        if (child->isVisible() && child->getAlphaValue() >= 1.f && child->hidesArea(pixels)) {
            first = i;
            hidden = true;
        }
    }
    // The background is also behind the hiding child, so it is drawn only when no child hides the
    // area.
    if (!getTransparency() && !hidden)
        drawBackgroundRect(context, clipped);

    // Lets children draw in their own coordinates: the container's origin offset combined with its
    // transform.
    context->pushTransform(CGraphicsTransform(1, 0, 0, 1, viewSize.left, viewSize.top) * transform);
    const float baseAlpha = context->getGlobalAlpha();
    // Snapshot starting at the lowest child still to be drawn; it keeps the children alive if
    // drawing changes the list.
    std::vector<SharedPointer<CView>> copy(children.begin() + static_cast<std::ptrdiff_t>(first), children.end());
    for (auto& child : copy) {
        // Skips hidden children, children with alpha 0 and children outside the update area.
        if (!child->isVisible() || !(child->getAlphaValue() > 0) || !child->getViewSize().rectOverlap(childUpdate))
            continue;
        CRect childClip = child->getViewSize();
        childClip.bound(childUpdate);
        context->saveGlobalState();
        context->setClipRect(childClip);
        // Alphas multiply down the tree: a child with alpha 0.5 in a context at 0.5 draws at 0.25.
        context->setGlobalAlpha(baseAlpha * child->getAlphaValue());
        child->drawRect(context, childClip);
        context->restoreGlobalState();
    }
    context->popTransform();
    context->restoreGlobalState();
    // Clears dirty without invalidating again, since setDirty(false) does not invalidate.
    setDirty(false);
}

// Applies the children's autosize flags when the size changes and autosizing is on.
void CViewContainer::setViewSize(const CRect& rect, bool inv) {
    CRect old = viewSize;
    CView::setViewSize(rect, inv);
    if (!autosizing || rect == old)
        return;
    ChildWalk walk(*this);
    // Children live in child coordinates, so the change in size is divided by the transform's
    // scale; a zero scale is treated as 1 to avoid dividing by zero. Example: at zoom 2, a frame
    // growing 100 wider moves its children's edges by 50.
    double sx = transform.m11 != 0 ? transform.m11 : 1, sy = transform.m22 != 0 ? transform.m22 : 1;
    double dw = (rect.getWidth() - old.getWidth()) / sx, dh = (rect.getHeight() - old.getHeight()) / sy;
    for (auto* child : children) {
        int32_t f = child->getAutosizeFlags();
        if (f == kAutosizeNone)
            continue;
        CRect r = child->getViewSize();
        // Right alone moves the child by the change; Right together with Left stretches it by the
        // change. Bottom and Top work the same way.
        if (f & kAutosizeRight) {
            r.right += dw;
            if (!(f & kAutosizeLeft))
                r.left += dw;
        }
        if (f & kAutosizeBottom) {
            r.bottom += dh;
            if (!(f & kAutosizeTop))
                r.top += dh;
        }
        child->setViewSize(r, inv);
        // The mouseable area is reset to the new rect, so a custom area is lost on autosize.
        child->setMouseableArea(r);
        child->parentSizeChanged();
    }
}

// Attaches itself first and then each child with this container as parent. When the container is
// already attached it returns false and leaves the children untouched.
bool CViewContainer::attached(CView* parent) {
    if (!CView::attached(parent))
        return false;
    ChildWalk walk(*this);
    for (auto* child : children)
        child->attached(this);
    return true;
}

// Releases the mouse capture and detaches the children before itself, so each child leaves while
// its parent is still attached.
bool CViewContainer::removed(CView* parent) {
    if (!isAttached())
        return false;
    mouseDownView = nullptr;
    {
        ChildWalk walk(*this);
        for (auto* child : children)
            child->removed(this);
    }
    return CView::removed(parent);
}

void CViewContainer::clearMouseDownView() {
    mouseDownView = nullptr;
}

namespace {
// p is in the container's child coordinates, the same space as the child's viewSize and mouseable
// area.
bool takesMouse(CView* child, const CPoint& p, const CButtonState& buttons) {
    return child->isVisible() && child->getMouseEnabled() && child->hitTest(p, buttons);
}
bool handled(CMouseEventResult r) {
    return r != kMouseEventNotHandled && r != kMouseEventNotImplemented;
}
}  // namespace

// Offers the click to children from the top down over a snapshot that keeps them alive. The
// capture is recorded only for the exact kMouseEventHandled result and only when the child is
// still in the list, since its handler may have removed it.
CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons) {
    CPoint p = where;
    toChildCoordinates(p);
    std::vector<SharedPointer<CView>> copy(children.rbegin(), children.rend());
    for (auto& child : copy) {
        if (!takesMouse(child, p, buttons))
            continue;
        CPoint cp = p;
        CMouseEventResult result = child->onMouseDown(cp, buttons);
        if (!handled(result))
            continue;
        if (result == kMouseEventHandled && std::find(children.begin(), children.end(), child.get()) != children.end())
            mouseDownView = child;
        return result;
    }
    return kMouseEventNotHandled;
}

// Only the captured child gets the mouse up. The capture is cleared before the call, and the event
// counts as handled even when the child says it is not.
CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (!mouseDownView)
        return kMouseEventNotHandled;
    SharedPointer<CView> view = mouseDownView;
    mouseDownView = nullptr;
    CPoint p = where;
    toChildCoordinates(p);
    CMouseEventResult r = view->onMouseUp(p, buttons);
    return handled(r) ? r : kMouseEventHandled;
}

// While a child holds the capture it gets every move; kMouseMoveEventHandledButDontNeedMoreEvents
// releases it. Without a capture the move goes to the topmost child under the point that handles
// it.
CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    CPoint p = where;
    toChildCoordinates(p);
    if (mouseDownView) {
        SharedPointer<CView> view = mouseDownView;
        CMouseEventResult r = view->onMouseMoved(p, buttons);
        if (r == kMouseMoveEventHandledButDontNeedMoreEvents)
            mouseDownView = nullptr;
        return handled(r) ? r : kMouseEventHandled;
    }
    std::vector<SharedPointer<CView>> copy(children.rbegin(), children.rend());
    for (auto& child : copy) {
        if (!takesMouse(child, p, buttons))
            continue;
        CPoint cp = p;
        CMouseEventResult r = child->onMouseMoved(cp, buttons);
        if (handled(r))
            return r;
    }
    return kMouseEventNotHandled;
}

// Cancels only a captured gesture and releases the capture before telling the child.
CMouseEventResult CViewContainer::onMouseCancel() {
    if (!mouseDownView)
        return kMouseEventNotHandled;
    SharedPointer<CView> view = mouseDownView;
    mouseDownView = nullptr;
    view->onMouseCancel();
    return kMouseEventHandled;
}

// The event's position is set to child coordinates for each child and restored afterward, so the
// caller sees its own coordinates again. Dispatch stops at the first child that consumes the
// event.
void CViewContainer::onMouseWheelEvent(MouseWheelEvent& event) {
    const CPoint saved = event.mousePosition;
    CPoint p = saved;
    toChildCoordinates(p);
    std::vector<SharedPointer<CView>> copy(children.rbegin(), children.rend());
    for (auto& child : copy) {
        if (!takesMouse(child, p, CButtonState()))
            continue;
        event.mousePosition = p;
        child->onMouseWheelEvent(event);
        if (event.consumed)
            break;
    }
    event.mousePosition = saved;
}

//------------------------------------------------------------------------------------------
// CFrame
//------------------------------------------------------------------------------------------
CFrame::CFrame(const CRect& size, VSTGUIEditorInterface* ed) : CViewContainer(size), editor(ed) {
    // The frame's own rectangle always starts at the origin of its window.
    viewSize.moveTo(0, 0);
    // Set after the move so that the mouseable area also starts at the origin.
    mouseableArea = viewSize;
}

// The tooltip timer's callback calls into this frame, so the timer is stopped before the frame
// goes away.
CFrame::~CFrame() {
    if (tooltipTimer)
        tooltipTimer->stop();
}

// Fails when already open or when the platform frame cannot be created. Once attached, the
// children are attached under this frame and the whole frame is invalidated for a first paint.
bool CFrame::open(void* parent, PlatformType type) {
    if (platformFrame)
        return false;
    platformFrame = getPlatformFactory().createFrame(this, viewSize, parent, type);
    if (!platformFrame)
        return false;
    platformFrame->setContentScale(contentScale);
    // The frame is its own frame; attaching it attaches the whole tree.
    markAttached(this);
    ChildWalk walk(*this);
    for (auto* child : children)
        child->attached(this);
    invalid();
    return true;
}

// Focus is cleared first so that looseFocus runs while the tree is intact; then the tooltip goes,
// the children are removed and released, and the window is dropped. forget releases the frame's
// own reference, so the frame must not be used after close.
void CFrame::close() {
    setFocusView(nullptr);
    hideTooltip();
    removeAll();
    markAttached(nullptr);
    platformFrame.reset();
    forget();
}

// Zero, negative, NaN and infinite zoom are refused. The logical size is the current size divided
// by the old zoom, and autosizing is turned off during the resize so the new transform, not the
// layout, scales the children. Example: 400x300 at zoom 1 becomes 800x600 at zoom 2. zoom and the
// transform change only when the size was accepted.
bool CFrame::setZoom(double z) {
    if (!(z > 0) || !std::isfinite(z))
        return false;
    if (z == zoom)
        return true;
    const CCoord logicalWidth = getWidth() / zoom, logicalHeight = getHeight() / zoom;
    const bool autosize = getAutosizingEnabled();
    setAutosizingEnabled(false);
    bool ok = setSize(logicalWidth * z, logicalHeight * z);
    setAutosizingEnabled(autosize);
    if (!ok)
        return false;
    zoom = z;
    CViewContainer::setTransform(CGraphicsTransform(z, 0, 0, z, 0, 0));
    invalid();
    return true;
}

// An unchanged size succeeds without asking the editor; otherwise the editor may veto the new
// size.
bool CFrame::setSize(CCoord width, CCoord height) {
    CRect newSize(0, 0, width, height);
    if (newSize == viewSize)
        return true;
    if (editor && !editor->beforeSizeChange(newSize, viewSize))
        return false;
    setViewSize(newSize);
    return true;
}

// Keeps the platform window the same size as the frame's rectangle.
void CFrame::setViewSize(const CRect& rect, bool inv) {
    CViewContainer::setViewSize(rect, inv);
    if (platformFrame)
        platformFrame->setSize(viewSize);
    if (inv)
        invalid();
}

// A view whose parent chain does not reach this frame is ignored.
void CFrame::setFocusView(CView* view) {
    if (view == focusView)
        return;
    if (view && !isSelfOrDescendant(view, this))
        return;
    SharedPointer<CView> old = focusView;
    focusView = view;
    // From one text field to another the keyboard stays taken: the window hears the outcome only.
    ++focusChanges;
    if (old) {
        old->looseFocus();
        old->invalid();
    }
    // looseFocus may itself move the focus, so takeFocus runs only when this view is still the
    // focus view.
    if (focusView == view && view) {
        view->takeFocus();
        view->invalid();
    }
    --focusChanges;
    updateKeyboardNeed();
}

// Reports to the window only when the need actually changes.
void CFrame::updateKeyboardNeed() {
    if (focusChanges > 0)
        return;
    const bool need = focusView && focusView->needsKeyboard();
    if (need == keyboardNeeded)
        return;
    keyboardNeeded = need;
    if (platformFrame)
        platformFrame->setKeyboardNeeded(need);
}

void CFrame::platformOnActivate(bool state) {
    // The window lost the keyboard it held for a text field (the user or the host moved the
    // keyboard focus elsewhere): the editing ends as a click elsewhere would end it.
    if (!state && keyboardNeeded) {
        EventScope scope(*this);
        setFocusView(nullptr);
    }
}

// Collects candidates depth-first in z-order, each container before its children. A hidden view
// and everything below it is skipped. Example: with 3 candidates, forward from index 2 gives
// (2+1)%3 = 0 and reverse from 0 gives (0+2)%3 = 2; an unknown old focus starts at the first or
// last candidate.
bool CFrame::advanceNextFocusView(CView* oldFocus, bool reverse) {
    std::vector<CView*> candidates;
    std::function<void(const CViewContainer*)> collect = [&](const CViewContainer* c) {
        for (uint32_t i = 0; i < c->getNbViews(); ++i) {
            CView* child = c->getView(i);
            if (!child->isVisible())
                continue;
            if (child->wantsFocus() && child->getMouseEnabled())
                candidates.push_back(child);
            if (auto* cc = child->asViewContainer())
                collect(cc);
        }
    };
    collect(this);
    // With no candidates nothing changes and false is returned, so Tab stays the host's.
    if (candidates.empty())
        return false;
    auto it = std::find(candidates.begin(), candidates.end(), oldFocus);
    size_t n = candidates.size();
    size_t next = it == candidates.end() ? (reverse ? n - 1 : 0)
                                         : (static_cast<size_t>(it - candidates.begin()) + (reverse ? n - 1 : 1)) % n;
    setFocusView(candidates[next]);
    return true;
}

// A scale that is not finite and positive becomes 1.0.
void CFrame::setContentScale(double scale) {
    contentScale = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    if (platformFrame)
        platformFrame->setContentScale(contentScale);
}

void CFrame::enableTooltips(bool state, uint32_t delayTimeInMs) {
    tooltips = state;
    tooltipDelay = delayTimeInMs;
    if (!state)
        hideTooltip();
}

// An empty function is ignored. During event processing the task is queued for the end of the
// outermost event; otherwise it runs at once.
void CFrame::doAfterEventProcessing(std::function<void()>&& f) {
    if (!f)
        return;
    if (inEventProcessing())
        afterEvent.push_back(std::move(f));
    else
        f();
}

// Depth is held at 1 so that tasks queued while the tasks run are queued, not run inline. The loop
// repeats until no task remains.
void CFrame::runAfterEventTasks() {
    eventDepth = 1;
    while (!afterEvent.empty()) {
        auto tasks = std::move(afterEvent);
        afterEvent.clear();
        for (auto& t : tasks)
            t();
    }
    eventDepth = 0;
}

CFrame::EventScope::EventScope(CFrame& f) : frame(f), guard(&f) {
    ++frame.eventDepth;
}

// Only the outermost scope runs the queued tasks.
CFrame::EventScope::~EventScope() {
    if (--frame.eventDepth == 0)
        frame.runAfterEventTasks();
}

// A negative mode from the editor, or no editor at all, falls back to the shared default.
int32_t CFrame::getKnobMode() const {
    int32_t m = editor ? editor->getKnobMode() : -1;
    return m >= 0 ? m : gDefaultKnobMode;
}
void CFrame::setDefaultKnobMode(int32_t mode) {
    gDefaultKnobMode = mode;
}
int32_t CFrame::getDefaultKnobMode() {
    return gDefaultKnobMode;
}

// The platform position is in window pixels; mapping to child coordinates removes the zoom.
bool CFrame::getCurrentMouseLocation(CPoint& where) const {
    if (!platformFrame || !platformFrame->getCurrentMousePosition(where))
        return false;
    toChildCoordinates(where);
    return true;
}

bool CFrame::getCurrentMouseButtons(CButtonState& buttons) const {
    return platformFrame && platformFrame->getCurrentMouseButtons(buttons);
}

// Focus is dropped directly: the view gets looseFocus but no invalidation, and no other view takes
// the focus. The hover view is forgotten without an exit event.
void CFrame::onViewRemoved(CView* view) {
    if (focusView && isSelfOrDescendant(focusView, view)) {
        CView* old = focusView;
        focusView = nullptr;
        old->looseFocus();
        updateKeyboardNeed();
    }
    if (mouseOverView && isSelfOrDescendant(mouseOverView, view))
        mouseOverView = nullptr;
    if (tooltipView && isSelfOrDescendant(tooltipView, view))
        hideTooltip();
}

void CFrame::onViewHidden(CView* view) {
    if (focusView && isSelfOrDescendant(focusView, view))
        setFocusView(nullptr);
}

// fromChildCoordinates applies the zoom, so the rect handed on is in window pixels.
void CFrame::invalidateChildRect(const CRect& rect) {
    CRect r = rect;
    fromChildCoordinates(r);
    r.makeIntegral();
    invalidRect(r);
}

// Cut to the frame, and skipped when there is no window or nothing remains. The observer receives
// the first view that asked, or the frame itself when the frame invalidated directly.
void CFrame::invalidRect(const CRect& rect) {
    CRect r = rect;
    r.bound(viewSize);
    if (!platformFrame || r.isEmpty())
        return;
    if (invalidationObserver) {
        CRect pixels = r;
        invalidationObserver(invalidationOrigin ? invalidationOrigin : this, pixels.makeIntegral());
    }
    platformFrame->invalidRect(r);
}

void CFrame::platformDrawRect(CDrawContext* context, const CRect& rect) {
    drawRect(context, rect);
}

CMouseEventResult CFrame::platformOnMouseDown(CPoint& where, const CButtonState& buttons) {
    EventScope scope(*this);
    hideTooltip();
    // A click elsewhere takes the focus away (a text field being edited takes its text), so
    // that the keys are the host's again.
    if (focusView) {
        // Maps from window pixels into the focus view's parent space, where its viewSize lives, so
        // the containment test below compares like with like.
        CPoint p = where;
        toChildCoordinates(p);
        focusView->frameToLocal(p);
        if (!focusView->getViewSize().pointInside(p))
            setFocusView(nullptr);
    }
    CPoint p = where;
    return onMouseDown(p, buttons);
}

// The hover state is updated before the move is dispatched.
CMouseEventResult CFrame::platformOnMouseMoved(CPoint& where, const CButtonState& buttons) {
    EventScope scope(*this);
    updateMouseOver(where, buttons);
    CPoint p = where;
    return onMouseMoved(p, buttons);
}

CMouseEventResult CFrame::platformOnMouseUp(CPoint& where, const CButtonState& buttons) {
    EventScope scope(*this);
    CPoint p = where;
    // Dispatched before the hover update, so the hover reflects the state after the button is
    // released.
    CMouseEventResult r = onMouseUp(p, buttons);
    updateMouseOver(where, buttons);
    return r;
}

CMouseEventResult CFrame::platformOnMouseExited(CPoint& where, const CButtonState& buttons) {
    EventScope scope(*this);
    hideTooltip();
    CPoint p = where;
    toChildCoordinates(p);
    leaveMouseOverView(p, buttons);
    return kMouseEventHandled;
}

void CFrame::platformOnMouseCancel() {
    EventScope scope(*this);
    onMouseCancel();
}

void CFrame::platformOnMouseWheel(MouseWheelEvent& event) {
    EventScope scope(*this);
    hideTooltip();
    onMouseWheelEvent(event);
}

// Offers the key to the focus view and then to each of its parents up to, but not including, the
// frame, stopping once a view consumes it.
void CFrame::platformOnKeyboardEvent(KeyboardEvent& event) {
    EventScope scope(*this);
    SharedPointer<CView> v = focusView;
    while (v && v.get() != this && !event.consumed) {
        v->onKeyboardEvent(event);
        v = v->getParentView();
    }
    // Tab moves the focus; when no view wants it, Tab is the host's like every other key.
    if (!event.consumed && event.type == EventType::KeyDown && event.virt == VirtualKey::Tab)
        event.consumed = advanceNextFocusView(focusView, event.modifiers.has(ModifierKey::Shift));
}

// Considers only visible, mouse-enabled views. The old hover view gets its exit event before the
// new one gets its enter event, and the tooltip is hidden in between.
void CFrame::updateMouseOver(const CPoint& framePixels, const CButtonState& buttons) {
    CPoint p = framePixels;
    toChildCoordinates(p);
    CView* view = getViewAt(p, true, true);
    if (view == mouseOverView)
        return;
    hideTooltip();
    leaveMouseOverView(p, buttons);
    mouseOverView = view;
    if (view) {
        CPoint lp = p;
        view->frameToLocal(lp);
        view->onMouseEntered(lp, buttons);
    }
    // onMouseEntered may change the hover view, so the tooltip is armed only while this view is
    // still under the mouse. The timer is created once and gets a fresh delay each time.
    if (view && view == mouseOverView && tooltipsEnabled() && !view->getTooltipText().empty()) {
        tooltipView = view;
        if (!tooltipTimer)
            tooltipTimer = owned(new CVSTGUITimer([this](CVSTGUITimer*) { showTooltipNow(); }, tooltipDelay, false));
        tooltipTimer->setFireTime(tooltipDelay);
        tooltipTimer->start();
    }
}

// The hover view is cleared before onMouseExited, so a handler that reads it already finds no
// hover view.
void CFrame::leaveMouseOverView(const CPoint& where, const CButtonState& buttons) {
    SharedPointer<CView> old = mouseOverView;
    if (!old)
        return;
    mouseOverView = nullptr;
    CPoint p = where;
    old->frameToLocal(p);
    old->onMouseExited(p, buttons);
}

void CFrame::showTooltipNow() {
    if (tooltipTimer)
        tooltipTimer->stop();
    if (!tooltipView || !platformFrame)
        return;
    // The part of the view on screen (a view in a scroll view may lie partly outside it).
    CRect r = tooltipView->getVisibleViewSize();
    CPoint a = r.getTopLeft(), b = r.getBottomRight();
    tooltipView->localToFrame(a);
    tooltipView->localToFrame(b);
    CRect pixels(a.x, a.y, b.x, b.y);
    fromChildCoordinates(pixels);
    platformFrame->showTooltip(pixels, tooltipView->getTooltipText().c_str());
}

// The platform is asked to hide only when a tooltip view was set; the timer is stopped either way.
void CFrame::hideTooltip() {
    if (tooltipTimer)
        tooltipTimer->stop();
    if (tooltipView && platformFrame)
        platformFrame->hideTooltip();
    tooltipView = nullptr;
}

}  // namespace VSTGUI
