// Tessivane UI layer (this project's own implementation; see base.h): views, containers and
// the frame.
//
// Coordinates: a view's size is a rectangle in its parent's child coordinates. A container's
// children are placed relative to the container's top-left corner, then mapped through the
// container's transform. The frame's own size is in pixels; its transform is its zoom, so its
// children are laid out in logical units ("frame coordinates").
#pragma once

#include "ui/platform.h"

#include <functional>
#include <map>
#include <vector>

namespace VSTGUI {

class CFrame;
class CViewContainer;

using CViewAttributeID = uint32_t;
// The tooltip text of a view (UTF-8, zero-terminated).
inline constexpr CViewAttributeID kCViewTooltipAttribute = 0x63767474;  // 'cvtt'

enum CViewAutosizing : int32_t {
    kAutosizeNone = 0,
    kAutosizeLeft = 1 << 0,
    kAutosizeTop = 1 << 1,
    kAutosizeRight = 1 << 2,
    kAutosizeBottom = 1 << 3,
    kAutosizeAll = kAutosizeLeft | kAutosizeTop | kAutosizeRight | kAutosizeBottom,
};

// Knob drag modes of frames and editors.
enum CKnobMode : int32_t { kCircularMode = 0, kRelativCircularMode, kLinearMode };

class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    CView(const CView& other);
    ~CView() override;

    //---- drawing
    virtual void draw(CDrawContext* context);
    // Draws the part of the view inside updateRect (in the view's own coordinates).
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    // Whether drawing the view covers every pixel of `area` (in the coordinates of its rectangle)
    // with opaque paint: a container then draws neither its own background nor the views below
    // it there. A view opts in by saying so; the default is no.
    virtual bool hidesArea(const CRect& area) const { return false; }
    virtual void invalidRect(const CRect& rect);
    virtual void invalid();
    // Marks the view as needing a redraw (true also invalidates it) or as drawn (false).
    virtual void setDirty(bool state = true);
    bool isDirty() const { return dirty; }

    //---- size and place
    const CRect& getViewSize() const { return viewSize; }
    virtual void setViewSize(const CRect& rect, bool invalid = true);
    CCoord getWidth() const { return viewSize.getWidth(); }
    CCoord getHeight() const { return viewSize.getHeight(); }
    const CRect& getMouseableArea() const { return mouseableArea; }
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    // The part of the view that its ancestors leave visible, in the view's coordinates.
    virtual CRect getVisibleViewSize() const;
    int32_t getAutosizeFlags() const { return autosizeFlags; }
    void setAutosizeFlags(int32_t flags) { autosizeFlags = flags; }
    virtual void parentSizeChanged() {}

    //---- state
    virtual void setVisible(bool state);
    bool isVisible() const { return visible; }
    virtual void setAlphaValue(float alpha);
    float getAlphaValue() const { return alpha; }
    virtual void setTransparency(bool state);
    bool getTransparency() const { return transparent; }
    virtual void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    virtual void setWantsFocus(bool state) { focusWanted = state; }
    virtual bool wantsFocus() const { return focusWanted; }
    // Whether the view takes every key while it is the frame's focus view (a text field being
    // edited): the frame holds the keyboard only then (CFrame::updateKeyboardNeed).
    virtual bool needsKeyboard() const { return false; }
    virtual void takeFocus() {}
    virtual void looseFocus() {}
    void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    //---- tree
    bool isAttached() const { return attachedFlag; }
    CView* getParentView() const { return parentView; }
    CFrame* getFrame() const { return parentFrame; }
    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);
    virtual CViewContainer* asViewContainer() { return nullptr; }
    void setParentView(CView* parent) { parentView = parent; }

    //---- coordinates: a point in this view's coordinates to frame coordinates and back
    virtual CPoint& localToFrame(CPoint& point) const;
    virtual CPoint& frameToLocal(CPoint& point) const;

    //---- attributes stored under four-character ids
    bool setAttribute(CViewAttributeID id, uint32_t inSize, const void* inData);
    bool getAttributeSize(CViewAttributeID id, uint32_t& outSize) const;
    bool getAttribute(CViewAttributeID id, uint32_t inSize, void* outData, uint32_t& outSize) const;
    bool removeAttribute(CViewAttributeID id);
    template <class T>
    bool setAttribute(CViewAttributeID id, const T& value) {
        return setAttribute(id, sizeof(T), &value);
    }
    template <class T>
    bool getAttribute(CViewAttributeID id, T& value) const {
        uint32_t size = 0;
        return getAttribute(id, sizeof(T), &value, size) && size == sizeof(T);
    }
    void setTooltipText(UTF8StringPtr text);
    std::string getTooltipText() const;

    //---- events; points are in the view's coordinates
    virtual bool hitTest(const CPoint& where, const CButtonState& buttons = -1);
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseCancel();
    virtual CMouseEventResult onMouseEntered(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons);
    virtual void onMouseWheelEvent(MouseWheelEvent& event) {}
    virtual void onKeyboardEvent(KeyboardEvent& event) {}

    virtual CView* newCopy() const { return new CView(*this); }

protected:
    // Stores a value that the view draws and asks for a redraw.
    template <class T, class V>
    void setAndInvalidate(T& member, V&& value) {
        member = std::forward<V>(value);
        invalid();
    }
    // Used by the frame, which is its own frame and has no parent.
    void markAttached(CFrame* frame) {
        attachedFlag = frame != nullptr;
        parentFrame = frame;
    }

    CRect viewSize;
    CRect mouseableArea;

private:
    CView* parentView{nullptr};
    CFrame* parentFrame{nullptr};
    SharedPointer<CBitmap> background;
    std::map<CViewAttributeID, std::vector<uint8_t>> attributes;
    float alpha{1.f};
    int32_t autosizeFlags{kAutosizeNone};
    bool visible{true};
    bool mouseEnabled{true};
    bool transparent{false};
    bool focusWanted{false};
    bool dirty{false};
    bool attachedFlag{false};
};

class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);
    CViewContainer(const CViewContainer& other);
    ~CViewContainer() override;

    // The container takes over the caller's reference to the view.
    virtual bool addView(CView* view);
    virtual bool addView(CView* view, CView* before);
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    bool changeViewZOrder(CView* view, uint32_t newIndex);
    uint32_t getNbViews() const { return static_cast<uint32_t>(children.size()); }
    CView* getView(uint32_t index) const { return index < children.size() ? children[index] : nullptr; }
    bool isChild(CView* view, bool deep = false) const;
    // The topmost child at a point in child coordinates.
    CView* getViewAt(const CPoint& where, bool deep = false, bool mustbeMouseEnabled = false) const;
    void forEachChild(const std::function<void(CView*)>& f) const;
    template <class T>
    uint32_t getChildViewsOfType(std::vector<T*>& result, bool deep = false) const {
        for (auto* child : children) {
            if (auto* t = dynamic_cast<T*>(child))
                result.push_back(t);
            if (deep)
                if (auto* c = child->asViewContainer())
                    c->getChildViewsOfType<T>(result, deep);
        }
        return static_cast<uint32_t>(result.size());
    }

    virtual void setBackgroundColor(const CColor& color);
    CColor getBackgroundColor() const { return backgroundColor; }
    void setAutosizingEnabled(bool state) { autosizing = state; }
    bool getAutosizingEnabled() const { return autosizing; }
    void setTransform(const CGraphicsTransform& t);
    const CGraphicsTransform& getTransform() const { return transform; }

    // A rectangle in child coordinates needs a redraw.
    virtual void invalidateChildRect(const CRect& rect);
    // Converts between the container's own coordinates (its parent's) and its child coordinates.
    CPoint& toChildCoordinates(CPoint& p) const;
    CRect& toChildCoordinates(CRect& r) const;
    CRect& fromChildCoordinates(CRect& r) const;

    void draw(CDrawContext* context) override;
    // Draws the children that the update rectangle touches, from the topmost one that hides all
    // of it (hidesArea) up, over the container's background unless such a child hides it.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // An opaque background colour hides the area, and so does a child that hides it.
    bool hidesArea(const CRect& area) const override;
    // Draws the background colour and bitmap in the container's own rectangle.
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);
    void setViewSize(const CRect& rect, bool invalid = true) override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    CViewContainer* asViewContainer() override { return this; }
    CPoint& localToFrame(CPoint& point) const override;
    CPoint& frameToLocal(CPoint& point) const override;

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    void onMouseWheelEvent(MouseWheelEvent& event) override;

    CView* newCopy() const override { return new CViewContainer(*this); }

    // The child that receives the mouse until the button is released, or null.
    CView* getMouseDownView() const { return mouseDownView; }
    void clearMouseDownView();

    // Whether the container is walking its list of children to attach, detach, resize or
    // destroy them. A child called from such a walk must not add or remove views of this
    // container (it may only drop its own references to them).
    bool isIteratingChildren() const { return childWalks > 0; }

protected:
    // Counts a walk over the children for the life of the object.
    struct ChildWalk {
        explicit ChildWalk(CViewContainer& c) : container(c) { ++container.childWalks; }
        ~ChildWalk() { --container.childWalks; }
        CViewContainer& container;
    };

    std::vector<CView*> children;
    CColor backgroundColor{kBlackCColor};
    CGraphicsTransform transform;
    bool autosizing{true};
    CView* mouseDownView{nullptr};
    int childWalks{0};
};

// What the frame asks of the editor that owns it.
class VSTGUIEditorInterface {
public:
    virtual ~VSTGUIEditorInterface() = default;
    // The knob mode of this editor; a negative value means the global default.
    virtual int32_t getKnobMode() const { return -1; }
    // Asked before the frame changes its size; false refuses the change.
    virtual bool beforeSizeChange(const CRect& newSize, const CRect& oldSize) { return true; }
};

class CFrame : public CViewContainer, public IPlatformFrameCallback {
public:
    CFrame(const CRect& size, VSTGUIEditorInterface* editor = nullptr);
    ~CFrame() override;

    // Creates the platform frame through the platform factory (offscreen by default).
    bool open(void* parent = nullptr, PlatformType type = PlatformType::kDefaultNative);
    // Removes all views, closes the platform frame and releases the creator's reference.
    void close();
    IPlatformFrame* getPlatformFrame() const { return platformFrame.get(); }
    VSTGUIEditorInterface* getEditor() const { return editor; }

    // Zoom: frame pixels per logical unit. Refused for values that are not finite and
    // positive, and when the editor refuses the new size.
    bool setZoom(double zoom);
    double getZoom() const { return zoom; }
    // The host's content scale (2 on a high-density screen; not finite or not above 0: 1). The
    // zoom holds it for the frame's own pixels; the window's tooltips follow it.
    void setContentScale(double scale);
    double getContentScale() const { return contentScale; }
    // Sets the size in pixels; false when the editor refuses it.
    bool setSize(CCoord width, CCoord height);

    // The view that keys go to first. A click makes no view the focus view (only a text field
    // that opens for editing takes it itself); Tab and setFocusView do. A click outside the focus
    // view, hiding it or removing it takes the focus away.
    CView* getFocusView() const { return focusView; }
    void setFocusView(CView* view);
    bool advanceNextFocusView(CView* oldFocus, bool reverse = false);
    // Asks the window for the keyboard while the focus view needs it (CView::needsKeyboard) and
    // gives it back once it does not; a view whose need changes while it keeps the focus calls it.
    void updateKeyboardNeed();
    // Adds a view on top of all others (popups, overlays), in frame coordinates.
    bool addOverlayView(CView* view) { return addView(view); }

    void enableTooltips(bool state, uint32_t delayTimeInMs = 1000);
    bool tooltipsEnabled() const { return tooltipDelay > 0 && tooltips; }

    // Runs `f` once the event being processed is done (at once outside event processing).
    void doAfterEventProcessing(std::function<void()>&& f);
    bool inEventProcessing() const { return eventDepth > 0; }

    int32_t getKnobMode() const;
    static void setDefaultKnobMode(int32_t mode);
    static int32_t getDefaultKnobMode();

    bool getCurrentMouseLocation(CPoint& where) const;
    bool getCurrentMouseButtons(CButtonState& buttons) const;

    // Called by containers when a view leaves the tree, so that the frame forgets it.
    void onViewRemoved(CView* view);
    // Called by a view that is hidden: the focus leaves it.
    void onViewHidden(CView* view);

    // For tests and tools that count what the frame is asked to redraw: told every invalidation
    // that reaches the frame, in frame pixels (whole), with the view that asked for it (the
    // frame for its own). An empty function stops it.
    using InvalidationObserver = std::function<void(CView* origin, const CRect& pixels)>;
    void setInvalidationObserver(InvalidationObserver observer) { invalidationObserver = std::move(observer); }

    CPoint& localToFrame(CPoint& point) const override { return point; }
    CPoint& frameToLocal(CPoint& point) const override { return point; }
    void invalidateChildRect(const CRect& rect) override;
    void invalidRect(const CRect& rect) override;
    void setViewSize(const CRect& rect, bool invalid = true) override;

    // IPlatformFrameCallback: events and drawing from the window, in frame pixels.
    void platformDrawRect(CDrawContext* context, const CRect& rect) override;
    CMouseEventResult platformOnMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseExited(CPoint& where, const CButtonState& buttons) override;
    void platformOnMouseCancel() override;
    void platformOnMouseWheel(MouseWheelEvent& event) override;
    void platformOnKeyboardEvent(KeyboardEvent& event) override;
    void platformOnActivate(bool state) override;

private:
    friend class CView;  // names itself as the origin of the invalidation it passes on
    struct EventScope {
        explicit EventScope(CFrame& f);
        ~EventScope();
        CFrame& frame;
        SharedPointer<CFrame> guard;
    };
    void runAfterEventTasks();
    void updateMouseOver(const CPoint& framePixels, const CButtonState& buttons);
    // Tells the view under the pointer that the pointer left it; `where` in frame coordinates.
    void leaveMouseOverView(const CPoint& where, const CButtonState& buttons);
    void hideTooltip();
    void showTooltipNow();

    VSTGUIEditorInterface* editor;
    std::unique_ptr<IPlatformFrame> platformFrame;
    double zoom{1.0};
    double contentScale{1.0};
    CView* focusView{nullptr};
    bool keyboardNeeded{false};  // what the window was last told
    int focusChanges{0};         // setFocusView calls under way: the window is told once at the end
    CView* mouseOverView{nullptr};
    SharedPointer<CVSTGUITimer> tooltipTimer;
    CView* tooltipView{nullptr};
    uint32_t tooltipDelay{1000};
    bool tooltips{false};
    int eventDepth{0};
    std::vector<std::function<void()>> afterEvent;
    InvalidationObserver invalidationObserver;
    CView* invalidationOrigin{nullptr};  // the view whose invalidation is passed up the tree
};

}  // namespace VSTGUI
