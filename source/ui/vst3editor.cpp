// Tessivane UI layer: the VST 3 editor binding.
#include "ui/vst3editor.h"

#include "ui/hostrunloop.h"
#include "ui/offscreenparent.h"
#include "ui/optionmenu.h"
#include "ui/scrollview.h"

#include "base/source/updatehandler.h"
#include "pluginterfaces/base/ustring.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <typeinfo>

namespace VSTGUI {

using namespace Steinberg;
using Steinberg::Vst::Parameter;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

namespace {

// Virtual key codes and modifier bits of IPlugView::onKeyDown / onKeyUp.
enum HostKey : int16 {
    // Only the key codes listed here are turned into virtual keys; virtualKeyOf answers
    // VirtualKey::None for any other code, and forwardHostKey then looks at the character instead.
    kHostKeyBack = 1,
    kHostKeyTab = 2,
    kHostKeyReturn = 4,
    kHostKeyEscape = 6,
    kHostKeySpace = 7,
    kHostKeyEnd = 9,
    kHostKeyHome = 10,
    kHostKeyLeft = 11,
    kHostKeyUp = 12,
    kHostKeyRight = 13,
    kHostKeyDown = 14,
    kHostKeyPageUp = 15,
    kHostKeyPageDown = 16,
    kHostKeyEnter = 19,
    kHostKeyDelete = 22,
};
// Host modifier flags as bits, so several can be set in one value; modifiersOf tests each bit on
// its own.
enum HostModifier : int16 { kHostShift = 1 << 0, kHostAlt = 1 << 1, kHostCommand = 1 << 2, kHostControl = 1 << 3 };

VirtualKey virtualKeyOf(int16 code) {
    switch (code) {
        case kHostKeyBack:
            return VirtualKey::Back;
        case kHostKeyTab:
            return VirtualKey::Tab;
        case kHostKeyReturn:
            return VirtualKey::Return;
        case kHostKeyEscape:
            return VirtualKey::Escape;
        case kHostKeySpace:
            return VirtualKey::Space;
        case kHostKeyEnd:
            return VirtualKey::End;
        case kHostKeyHome:
            return VirtualKey::Home;
        case kHostKeyLeft:
            return VirtualKey::Left;
        case kHostKeyUp:
            return VirtualKey::Up;
        case kHostKeyRight:
            return VirtualKey::Right;
        case kHostKeyDown:
            return VirtualKey::Down;
        case kHostKeyPageUp:
            return VirtualKey::PageUp;
        case kHostKeyPageDown:
            return VirtualKey::PageDown;
        case kHostKeyEnter:
            return VirtualKey::Enter;
        case kHostKeyDelete:
            return VirtualKey::Delete;
        default:
            return VirtualKey::None;
    }
}

// Builds the frame's modifier set from the host bits. For example, bits 0b1101 (Shift, Command and
// Control) give Shift plus a single Control.
Modifiers modifiersOf(int16 bits) {
    Modifiers m;
    if (bits & kHostShift)
        m.add(ModifierKey::Shift);
    if (bits & kHostAlt)
        m.add(ModifierKey::Alt);
    // Command and Control both become ModifierKey::Control, because the frame's set has no
    // separate Command key.
    if (bits & (kHostCommand | kHostControl))
        m.add(ModifierKey::Control);
    return m;
}

// The virtual key a host may send as a character instead of a key code.
VirtualKey virtualKeyOfCharacter(char16 key) {
    // Both carriage return and line feed count as Return, so a host that sends either character is
    // handled the same way.
    switch (key) {
        case u'\b':
            return VirtualKey::Back;
        case u'\t':
            return VirtualKey::Tab;
        case u'\r':
        case u'\n':
            return VirtualKey::Return;
        case 0x1B:
            return VirtualKey::Escape;
        case u' ':
            return VirtualKey::Space;
        case 0x7F:
            return VirtualKey::Delete;
        default:
            return VirtualKey::None;
    }
}

// A key the host forwards (many hosts keep keys from an embedded window) as a key event of the
// frame. The answer is kResultTrue only when a view used the key, so that the host runs its own
// shortcut for every other key. A key with neither a virtual code nor a character (or half of a
// UTF-16 pair) is not handled.
tresult forwardHostKey(CFrame* frame, EventType type, char16 key, int16 keyCode, int16 modifiers) {
    // With no open frame there is no view to take the key, so the host keeps it.
    if (!frame)
        return kResultFalse;
    KeyboardEvent event;
    event.type = type;
    // The key code wins over the character, and the character is tried only when the code is
    // unknown. For example, keyCode 0 with key 'a' (0x61) gives None both times, so the key is
    // sent as character 0x61.
    event.virt = virtualKeyOf(keyCode);
    if (event.virt == VirtualKey::None)
        event.virt = virtualKeyOfCharacter(key);
    if (event.virt == VirtualKey::None) {
        // A zero character, or any UTF-16 unit from 0xD800 to 0xDFFF, cannot stand for a code
        // point on its own, so the host gets kResultFalse.
        if (key == 0 || (key >= 0xD800 && key < 0xE000))
            return kResultFalse;
        event.character = static_cast<char32_t>(key);
    }
    event.modifiers = modifiersOf(modifiers);
    frame->platformOnKeyboardEvent(event);
    // consumed is set by whichever view used the event; only then does the host skip its own
    // handling of the key.
    return event.consumed ? kResultTrue : kResultFalse;
}

// A host string (UTF-16, at most 128 units) as UTF-8.
std::string hostStringToUtf8(const Vst::String128 s) {
    // Reading stops at the first zero unit or after 128 units, whichever comes first, so an
    // unterminated String128 still ends inside the array.
    std::string out;
    for (size_t i = 0; i < 128 && s[i]; ++i) {
        char32_t c = s[i];
        // A high surrogate is joined with the next unit only when that unit is a low surrogate
        // still inside the 128. For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, and i moves past both units.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < 128 && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        // Any lone surrogate has already become U+FFFD at this point, so toUTF8 only ever gets
        // valid code points.
        out += toUTF8(c);
    }
    return out;
}

// Keeps a bad scale out of the zoom product. NaN, infinity, 0 or -2 become 1.0, while 2.0 stays
// 2.0.
double sane(double s) {
    return std::isfinite(s) && s > 0 ? s : 1.0;
}

// The offscreen parents that are attached right now, kept as a function-local static. Every lookup
// that follows pluginData first checks this set, so a parent that was removed or never attached
// reaches no editor.
std::set<OffscreenParent*>& offscreenParents() {
    static std::set<OffscreenParent*> parents;
    return parents;
}

// Returns false without calling deliver when there is no bitmap or it is not loaded. Otherwise the
// surface is flushed first, so drawing still pending in cairo is in memory before the host reads
// the pixels of image 0.
bool deliverBitmap(OffscreenParent* parent, const SharedPointer<CBitmap>& bitmap) {
    if (!bitmap || !bitmap->isLoaded())
        return false;
    cairo_surface_t* image = bitmap->getImage(0);
    cairo_surface_flush(image);
    parent->deliver(parent, cairo_image_surface_get_data(image), cairo_image_surface_get_width(image),
                    cairo_image_surface_get_height(image), cairo_image_surface_get_stride(image));
    return true;
}

// Null when the parent is not registered, its pluginData was cleared, there is no frame, or the
// frame's platform frame is not an OffscreenPlatformFrame.
OffscreenPlatformFrame* offscreenPlatformOf(OffscreenParent* parent) {
    if (!parent || !offscreenParents().count(parent))
        return nullptr;
    auto* editor = static_cast<VST3Editor*>(parent->pluginData);
    CFrame* frame = editor ? editor->getFrame() : nullptr;
    return frame ? dynamic_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame()) : nullptr;
}

// The clock of a window-less host's time: from the first advance on, the monotonic clock moves
// only with the manual run loop, starting where the real clock stood.
bool& offscreenClockInstalled() {
    // Shared by every offscreen parent, so the clock is put in place once and taken away only when
    // the last parent goes (see removed).
    static bool installed = false;
    return installed;
}
// Pins the monotonic clock to the manual loop. If the loop later advances by 16, the clock reads
// base + 16 * 1,000,000. Real time passing between advances no longer moves it, so timers and
// animations follow only advance calls.
void installOffscreenClock() {
    if (offscreenClockInstalled())
        return;
    const uint64_t base = monotonicNanos();
    const uint64_t loopStart = getManualRunLoop().now();
    setMonotonicClock([base, loopStart] { return base + (getManualRunLoop().now() - loopStart) * 1'000'000; });
    offscreenClockInstalled() = true;
}
// Passing an empty function clears the installed clock; the flag lets install work again for a
// later parent.
void removeOffscreenClock() {
    if (!offscreenClockInstalled())
        return;
    setMonotonicClock({});
    offscreenClockInstalled() = false;
}

// Draws what was invalidated and tells a version 4 host each rectangle drawn.
void drawOffscreenInvalid(OffscreenParent* parent, OffscreenPlatformFrame* platform) {
    // Drawing always happens first. Reporting the drawn rectangles only goes to parents of version
    // 4 or later that set a drawn callback.
    platform->drawInvalid();
    if (parent->version < 4 || !parent->drawn)
        return;
    for (const CRect& r : platform->getLastDrawnRects())
        parent->drawn(parent, static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                      static_cast<int32_t>(r.getWidth()), static_cast<int32_t>(r.getHeight()));
}

// The class of a view as a version 4 host is told it.
std::string viewTypeName(const CView& view) {
    // Demangled through the C++ ABI when that works, with the raw typeid name as fallback.
    // std::free is given the demangled pointer even when it is null, which does nothing.
    const char* mangled = typeid(view).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

// Refused unless the frame is offscreen and the program runs on the manual run loop, since
// advancing a loop that is not in use would move nothing. The clock is installed before the first
// advance so that time and timers move together.
bool advanceOffscreenParent(OffscreenParent* parent, uint32_t ms) {
    OffscreenPlatformFrame* platform = offscreenPlatformOf(parent);
    if (!platform || &getRunLoop() != &getManualRunLoop())
        return false;
    installOffscreenClock();
    getManualRunLoop().advance(ms);
    drawOffscreenInvalid(parent, platform);
    return true;
}

// A complete left click: the pointer position is set, then down and up are sent at one point, then
// what changed is drawn. Non-finite coordinates are refused.
bool clickOffscreenParent(OffscreenParent* parent, double x, double y) {
    OffscreenPlatformFrame* platform = offscreenPlatformOf(parent);
    if (!platform || !std::isfinite(x) || !std::isfinite(y))
        return false;
    // The static_cast is backed up by offscreenPlatformOf, which succeeded only for a registered
    // parent whose pluginData holds the editor.
    CFrame* frame = static_cast<VST3Editor*>(parent->pluginData)->getFrame();
    CPoint where(x, y);
    platform->setMousePosition(where);
    // where is built again before the up event, so the up arrives at the requested point even if
    // the down call changed the point it was handed.
    frame->platformOnMouseDown(where, kLButton);
    where = CPoint(x, y);
    frame->platformOnMouseUp(where, kLButton);
    drawOffscreenInvalid(parent, platform);
    return true;
}

// Unlike click, the answer is whether a view took the wheel event, not just whether it was
// delivered.
bool wheelOffscreenParent(OffscreenParent* parent, double x, double y, double deltaX, double deltaY,
                          uint32_t modifiers) {
    OffscreenPlatformFrame* platform = offscreenPlatformOf(parent);
    if (!platform || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(deltaX) || !std::isfinite(deltaY))
        return false;
    CFrame* frame = static_cast<VST3Editor*>(parent->pluginData)->getFrame();
    MouseWheelEvent event;
    event.mousePosition = CPoint(x, y);
    event.deltaX = deltaX;
    event.deltaY = deltaY;
    // Maps the host's wheel modifier bits to frame modifiers; each set bit adds its key on its
    // own.
    const std::pair<uint32_t, ModifierKey> keys[] = {{OffscreenParent::kWheelShift, ModifierKey::Shift},
                                                     {OffscreenParent::kWheelAlt, ModifierKey::Alt},
                                                     {OffscreenParent::kWheelControl, ModifierKey::Control}};
    for (const auto& [bit, key] : keys)
        if (modifiers & bit)
            event.modifiers.add(key);
    platform->setMousePosition(event.mousePosition);
    frame->platformOnMouseWheel(event);
    drawOffscreenInvalid(parent, platform);
    return event.consumed;
}

// Renders the whole frame at scale 1.0 and hands it to the host. False when there is no deliver
// callback or no offscreen frame.
bool renderOffscreenParent(OffscreenParent* parent) {
    if (!parent || !parent->deliver)
        return false;
    OffscreenPlatformFrame* platform = offscreenPlatformOf(parent);
    if (!platform)
        return false;
    return deliverBitmap(parent, platform->render(1.0));
}

// Like offscreenPlatformOf, but it does not need the platform frame to be offscreen.
CFrame* offscreenParentFrame(OffscreenParent* parent) {
    if (!parent || !offscreenParents().count(parent))
        return nullptr;
    auto* editor = static_cast<VST3Editor*>(parent->pluginData);
    return editor ? editor->getFrame() : nullptr;
}

// Pre-order and depth-first: a container comes before its children, and the frame itself is first
// in the list.
void collectViews(CView* view, std::vector<CView*>& out) {
    out.push_back(view);
    if (auto* container = view->asViewContainer())
        for (uint32_t i = 0; i < container->getNbViews(); ++i)
            collectViews(container->getView(i), out);
}

// Only the first control found in pre-order with the tag is pressed. The calls follow a user's
// edit (begin, set, valueChanged, end), so a listener such as the editor sees one whole gesture.
// The SharedPointer keeps the control alive while its listener reacts.
bool pressOffscreenControl(OffscreenParent* parent, int32_t tag, float value) {
    CFrame* frame = offscreenParentFrame(parent);
    if (!frame || !std::isfinite(value))
        return false;
    std::vector<CView*> views;
    collectViews(frame, views);
    for (CView* view : views) {
        auto* control = dynamic_cast<CControl*>(view);
        if (!control || control->getTag() != tag)
            continue;
        SharedPointer<CControl> guard(control);
        control->beginEdit();
        control->setValue(value);
        control->valueChanged();
        control->endEdit();
        return true;
    }
    return false;
}

// Chooses the scroll view with the tallest content; on equal heights the first one found is kept.
// False when there is none or the host gave no deliver callback.
bool renderOffscreenScrollContent(OffscreenParent* parent) {
    CFrame* frame = offscreenParentFrame(parent);
    if (!frame || !parent->deliver)
        return false;
    std::vector<CView*> views;
    collectViews(frame, views);
    CScrollView* tallest = nullptr;
    for (CView* view : views)
        if (auto* scroll = dynamic_cast<CScrollView*>(view))
            if (!tallest || scroll->getContainerSize().getHeight() > tallest->getContainerSize().getHeight())
                tallest = scroll;
    if (!tallest)
        return false;
    // The scroll container's children, in content coordinates, drawn as the container draws
    // them but over the whole content instead of the part the scroll view shows.
    const double zoom = frame->getZoom();
    // The bitmap is sized in pixels, rounding up. For example, content 300 x 1000.5 at zoom 2
    // gives a 600 x 2001 context.
    const CRect area = tallest->getContainerSize();
    auto context =
        COffscreenContext::create(CPoint(std::ceil(area.getWidth() * zoom), std::ceil(area.getHeight() * zoom)));
    if (!context || !context->getBitmap() || !context->getBitmap()->isLoaded())
        return false;
    context->setFillColor(frame->getBackgroundColor());
    context->drawRect(CRect(0, 0, area.getWidth() * zoom, area.getHeight() * zoom), kDrawFilled);
    // Shifts the content's top-left to the bitmap origin and scales by zoom, so children draw in
    // their own content coordinates.
    context->pushTransform(CGraphicsTransform().scale(zoom, zoom) *
                           CGraphicsTransform().translate(-area.left, -area.top));
    // Only the direct children of the scroll container are drawn; each child draws its own
    // subviews.
    CViewContainer* content = tallest->getScrollContainer();
    for (uint32_t i = 0; i < content->getNbViews(); ++i) {
        CView* child = content->getView(i);
        // Writing !(alpha > 0) also skips a NaN alpha, not only zero or negative values.
        if (!child->isVisible() || !(child->getAlphaValue() > 0))
            continue;
        // Each child is clipped to the content area, and a child lying wholly outside it is
        // skipped.
        CRect clip = child->getViewSize();
        clip.bound(area);
        if (clip.isEmpty())
            continue;
        // Saving and restoring around each child keeps one child's clip and alpha from leaking
        // into the next child.
        context->saveGlobalState();
        context->setClipRect(clip);
        context->setGlobalAlpha(child->getAlphaValue());
        child->drawRect(context, clip);
        context->restoreGlobalState();
    }
    context->popTransform();
    // The bitmap is held here so that it outlives the context, which is dropped before delivery.
    SharedPointer<CBitmap> bitmap = context->getBitmap();
    context = nullptr;  // flushes the image
    return deliverBitmap(parent, bitmap);
}
}  // namespace

// Gives the host's work area for registered offscreen parents. False for unknown parents, or when
// either dimension is zero or negative.
bool offscreenParentWorkArea(void* parent, CRect& workArea) {
    auto* p = static_cast<OffscreenParent*>(parent);
    if (!p || !offscreenParents().count(p) || p->workAreaWidth <= 0 || p->workAreaHeight <= 0)
        return false;
    workArea = CRect(0, 0, p->workAreaWidth, p->workAreaHeight);
    return true;
}

// Null and unknown strings set known to false. The kOffscreen then returned has no meaning, and
// every caller checks known first.
PlatformType platformTypeFromString(FIDString type, bool& known) {
    known = true;
    if (type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0)
        return PlatformType::kX11EmbedWindowID;
    if (type && std::strcmp(type, kPlatformTypeOffscreenParent) == 0)
        return PlatformType::kOffscreen;
    known = false;
    return PlatformType::kOffscreen;
}

//------------------------------------------------------------------------------------------
// Parameter binding: the controls bound to one parameter follow its value.
//------------------------------------------------------------------------------------------
class VST3Editor::ParameterBinding : public FObject {
public:
    // Holds a reference on the parameter and joins its dependents. The destructor undoes both in
    // reverse order, so a binding never outlives its hold on the parameter.
    explicit ParameterBinding(Parameter* p) : parameter(p) {
        parameter->addRef();
        parameter->addDependent(this);
    }
    ~ParameterBinding() override {
        parameter->removeDependent(this);
        parameter->release();
    }
    // A control already present is not stored twice, but it is still shown, so adding always
    // brings the control to the parameter's current value.
    void add(CControl* control) {
        if (std::find(controls.begin(), controls.end(), control) == controls.end())
            controls.push_back(VSTGUI::shared(control));
        show(control);
    }
    // Removes every entry of the control. An empty binding is left for the caller to erase.
    void remove(CControl* control) {
        controls.erase(std::remove(controls.begin(), controls.end(), control), controls.end());
    }
    bool empty() const { return controls.empty(); }
    size_t size() const { return controls.size(); }

    // The host (or anyone) changed the parameter.
    void PLUGIN_API update(FUnknown* changedUnknown, int32 message) override {
        // Only kChanged updates the controls; other messages are ignored.
        if (message != IDependent::kChanged)
            return;
        // Works on a copy, so that a control added or removed while values are shown does not
        // disturb the loop.
        auto copy = controls;
        for (auto& c : copy)
            show(c);
    }

    OBJ_METHODS(ParameterBinding, FObject)

private:
    // Compares as float and skips equal values, so that an unchanged control is not redrawn.
    void show(CControl* control) {
        const float v = static_cast<float>(parameter->getNormalized());
        if (control->getValueNormalized() == v)
            return;
        control->setValueNormalized(v);
        control->invalid();
    }
    Parameter* parameter;
    std::vector<SharedPointer<CControl>> controls;
};

//------------------------------------------------------------------------------------------
// VST3Editor
//------------------------------------------------------------------------------------------
VST3Editor::VST3Editor(Vst::EditController* c, UTF8StringPtr tmpl, UTF8StringPtr xmlFile)
    : EditorView(c), templateName(tmpl ? tmpl : "") {
    // Parameters tell their dependents of changes through the process's update handler.
    UpdateHandler::instance();
    // The delegate is the controller only when the controller also implements VST3EditorDelegate,
    // and null otherwise. The file is parsed only when a path was given. templateSize takes the
    // template's "size" when present, so "400, 300" gives an initial rect of 400 x 300.
    installWindowPlatform();
    delegate = dynamic_cast<VST3EditorDelegate*>(c);
    description = std::make_unique<UIDescription>(xmlFile ? xmlFile : "");
    descriptionRead = xmlFile && description->parse();
    if (descriptionRead)
        if (const UIAttributes* a = description->getTemplateAttributes(templateName.c_str()))
            a->getPointAttribute("size", templateSize);
    rect = ViewRect(0, 0, static_cast<int32>(std::lround(templateSize.x)),
                    static_cast<int32>(std::lround(templateSize.y)));
}

// The qualified call runs this class's close even during destruction. The run loop is released
// only after the frame has gone.
VST3Editor::~VST3Editor() {
    if (frame)
        VST3Editor::close();
    runLoop.reset();
}

// Refuses a second open, and refuses when there is no readable description.
bool VST3Editor::open(void* parent, const PlatformType& type) {
    if (frame || !descriptionRead)
        return false;
    CView* view = description->createView(templateName.c_str(), this);
    // verifyView may already have bound controls while the views were made, so failure clears
    // those bindings too.
    if (!view) {
        bindings.clear();
        return false;
    }
    CRect logical(0, 0, view->getWidth(), view->getHeight());
    // A root view with no size takes the template size, at least 1 x 1.
    if (logical.isEmpty())
        logical = CRect(0, 0, std::max<CCoord>(1, templateSize.x), std::max<CCoord>(1, templateSize.y));
    view->setViewSize(logical, false);
    view->setMouseableArea(logical);

    frame = new CFrame(logical, this);
    // Counts as a host resize while zoom and open run, so that size changes made during setup are
    // accepted in beforeSizeChange instead of being sent back to the host.
    ++hostResizeDepth;
    frame->setZoom(zoomFactor * sane(contentScaleFactor));
    frame->setContentScale(contentScaleFactor);
    frame->addView(view);
    frame->enableTooltips(tooltips, tooltipDelay);
    const bool ok = frame->open(parent, type);
    --hostResizeDepth;
    if (!ok) {
        // frame is cleared before close, so that anything called back during close sees the editor
        // as closed.
        CFrame* f = frame;
        frame = nullptr;
        f->close();
        bindings.clear();
        return false;
    }
    parentHandle = parent;
    parentType = type;
    // The reported rect is taken after opening, so it includes the zoom and content scale.
    const CRect size = frame->getViewSize();
    rect = ViewRect(0, 0, static_cast<int32>(std::lround(size.getWidth())),
                    static_cast<int32>(std::lround(size.getHeight())));
    frameOpened(frame);
    if (delegate)
        delegate->didOpen(this);
    return true;
}

void VST3Editor::close() {
    if (!frame)
        return;
    if (delegate)
        delegate->willClose(this);
    // A gesture still open when the window goes is ended for the host.
    auto gestures = std::move(openGestures);
    // The gestures are moved out and the map is emptied first, so an endEdit that reaches
    // controlEndEdit finds nothing to end a second time.
    openGestures.clear();
    for (const auto& [control, id] : gestures)
        if (controller)
            controller->endEdit(id);
    bindings.clear();
    // As in open, frame is null before f->close() runs.
    CFrame* f = frame;
    frame = nullptr;
    f->close();
    parentHandle = nullptr;
}

// Values that are not finite and positive are ignored. The frame zoom is the product of the factor
// and the content scale, so 1.5 at scale 2 gives 3.
void VST3Editor::setZoomFactor(double factor) {
    if (!std::isfinite(factor) || !(factor > 0))
        return;
    zoomFactor = factor;
    if (frame)
        frame->setZoom(factor * sane(contentScaleFactor));
}

// Only stored here; canResize and checkSizeConstraint read the values.
void VST3Editor::setEditorSizeConstrains(const CPoint& minS, const CPoint& maxS) {
    minSize = minS;
    maxSize = maxS;
}

void VST3Editor::getEditorSizeConstrains(CPoint& minS, CPoint& maxS) const {
    minS = minSize;
    maxS = maxSize;
}

void VST3Editor::enableTooltips(bool state, uint32_t delayMs) {
    tooltips = state;
    tooltipDelay = delayMs;
    if (frame)
        frame->enableTooltips(state, delayMs);
}

// Needs the host's plug frame. The size is rounded (399.6 becomes 400), and sizes below 1 or not
// finite are refused. True only when the host accepts.
bool VST3Editor::requestResize(const CPoint& newSize) {
    if (!plugFrame || !std::isfinite(newSize.x) || !std::isfinite(newSize.y) || !(newSize.x >= 1) || !(newSize.y >= 1))
        return false;
    ViewRect r(0, 0, static_cast<int32>(std::lround(newSize.x)), static_cast<int32>(std::lround(newSize.y)));
    return plugFrame->resizeView(this, &r) == kResultTrue;
}

// Counts entries per binding, so a control held by two bindings is counted twice.
size_t VST3Editor::boundControlCount() const {
    size_t n = 0;
    for (const auto& [id, b] : bindings)
        n += b->size();
    return n;
}

//---- IPlugView
tresult PLUGIN_API VST3Editor::isPlatformTypeSupported(FIDString type) {
    bool known = false;
    platformTypeFromString(type, known);
    return known ? kResultTrue : kResultFalse;
}

// Refuses unknown types and a second attach. An offscreen parent is registered before open so that
// registry lookups work while the frame opens, and it is removed again if open fails.
tresult PLUGIN_API VST3Editor::attached(void* parent, FIDString type) {
    bool known = false;
    const PlatformType platformType = platformTypeFromString(type, known);
    if (!known)
        return kResultFalse;
    if (frame || isAttached())
        return kResultFalse;
    auto* offscreen = platformType == PlatformType::kOffscreen ? static_cast<OffscreenParent*>(parent) : nullptr;
    if (platformType == PlatformType::kOffscreen && !offscreen)
        return kInvalidArgument;
    if (offscreen)
        offscreenParents().insert(offscreen);
    // With an X11 window, the host's Linux run loop is borrowed when the plug frame offers one.
    if (platformType == PlatformType::kX11EmbedWindowID && plugFrame) {
        FUnknownPtr<Linux::IRunLoop> hostLoop(plugFrame);
        if (hostLoop)
            runLoop = HostRunLoop::instance().lend(hostLoop);
    }
    if (!open(parent, platformType)) {
        if (offscreen)
            offscreenParents().erase(offscreen);
        runLoop.reset();
        return kResultFalse;
    }
    // Callbacks are set only after a successful open, and in tiers by version: 1 gets render; 2
    // adds press, scroll content, advance and click; 3 adds wheel; 4 adds invalidation reports.
    if (offscreen) {
        offscreen->pluginData = this;
        offscreen->render = &renderOffscreenParent;
        if (offscreen->version >= 2) {
            offscreen->pressControl = &pressOffscreenControl;
            offscreen->renderScrollContent = &renderOffscreenScrollContent;
            offscreen->advance = &advanceOffscreenParent;
            offscreen->click = &clickOffscreenParent;
        }
        if (offscreen->version >= 3)
            offscreen->wheel = &wheelOffscreenParent;
        if (offscreen->version >= 4)
            frame->setInvalidationObserver([offscreen](CView* origin, const CRect& r) {
                if (offscreen->invalidated)
                    offscreen->invalidated(offscreen, viewTypeName(*origin).c_str(), static_cast<int32_t>(r.left),
                                           static_cast<int32_t>(r.top), static_cast<int32_t>(r.getWidth()),
                                           static_cast<int32_t>(r.getHeight()));
            });
    }
    return EditorView::attached(parent, type);
}

tresult PLUGIN_API VST3Editor::removed() {
    auto* offscreen = parentType == PlatformType::kOffscreen ? static_cast<OffscreenParent*>(parentHandle) : nullptr;
    // The offscreen pointer is read before close, because close clears parentHandle.
    if (frame)
        frame->setInvalidationObserver({});  // the host hears nothing of the views going
    close();
    // Clears the same version tiers that attached set, then unregisters the parent; the last
    // parent to go also removes the shared clock.
    if (offscreen) {
        offscreen->render = nullptr;
        offscreen->pluginData = nullptr;
        if (offscreen->version >= 2) {
            offscreen->pressControl = nullptr;
            offscreen->renderScrollContent = nullptr;
            offscreen->advance = nullptr;
            offscreen->click = nullptr;
        }
        if (offscreen->version >= 3)
            offscreen->wheel = nullptr;
        offscreenParents().erase(offscreen);
        if (offscreenParents().empty())
            removeOffscreenClock();
    }
    // Timers and handlers are off the host's loop once the frame is gone; then the loop goes.
    runLoop.reset();
    return EditorView::removed();
}

tresult PLUGIN_API VST3Editor::onWheel(float distance) {
    if (!frame || !frame->getPlatformFrame() || !std::isfinite(distance))
        return kResultFalse;
    MouseWheelEvent event;
    CPoint where;
    // The host gives only a distance, so the point comes from the platform frame; without one the
    // event is refused. The distance is sent only as vertical movement.
    if (!frame->getPlatformFrame()->getCurrentMousePosition(where))
        return kResultFalse;
    event.mousePosition = where;
    event.deltaY = distance;
    frame->platformOnMouseWheel(event);
    return event.consumed ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API VST3Editor::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
    return forwardHostKey(frame, EventType::KeyDown, key, keyCode, modifiers);
}

tresult PLUGIN_API VST3Editor::onKeyUp(char16 key, int16 keyCode, int16 modifiers) {
    return forwardHostKey(frame, EventType::KeyUp, key, keyCode, modifiers);
}

// With a frame open, the size comes from the frame; otherwise the last stored rect is returned.
tresult PLUGIN_API VST3Editor::getSize(ViewRect* size) {
    if (!size)
        return kInvalidArgument;
    if (frame) {
        const CRect s = frame->getViewSize();
        rect = ViewRect(0, 0, static_cast<int32>(std::lround(s.getWidth())),
                        static_cast<int32>(std::lround(s.getHeight())));
    }
    *size = rect;
    return kResultTrue;
}

// Without a frame the size is only stored. With one, the resize is marked as the host's own, so
// beforeSizeChange does not ask the host again, and rect changes only when setSize succeeds.
tresult VST3Editor::baseOnSize(ViewRect* newSize) {
    if (!newSize)
        return kInvalidArgument;
    if (!frame) {
        rect = *newSize;
        return kResultTrue;
    }
    ++hostResizeDepth;
    const bool ok = frame->setSize(newSize->getWidth(), newSize->getHeight());
    --hostResizeDepth;
    if (!ok)
        return kResultFalse;
    rect = *newSize;
    return kResultTrue;
}

tresult PLUGIN_API VST3Editor::onSize(ViewRect* newSize) {
    return baseOnSize(newSize);
}

// Always answers kResultTrue, with or without a frame.
tresult PLUGIN_API VST3Editor::onFocus(TBool state) {
    if (frame)
        frame->platformOnActivate(state != 0);
    return kResultTrue;
}

tresult PLUGIN_API VST3Editor::setFrame(IPlugFrame* f) {
    return EditorView::setFrame(f);
}

tresult PLUGIN_API VST3Editor::canResize() {
    // Fixed only when a max is set and min equals max. For example, min = max = (400, 300) gives
    // kResultFalse, while a max of (0, 0) means no limit.
    const bool fixed = maxSize.x > 0 && maxSize.y > 0 && minSize == maxSize;
    return fixed ? kResultFalse : kResultTrue;
}

tresult PLUGIN_API VST3Editor::checkSizeConstraint(ViewRect* r) {
    if (!r)
        return kInvalidArgument;
    // Min is applied before max, so max wins when the two conflict. For example, 1000 x 200 with
    // min 300 x 300 and max 800 x 600 becomes 800 x 300; left and top are kept.
    int32 w = r->getWidth(), h = r->getHeight();
    w = std::max(w, static_cast<int32>(minSize.x));
    h = std::max(h, static_cast<int32>(minSize.y));
    if (maxSize.x > 0)
        w = std::min(w, static_cast<int32>(maxSize.x));
    if (maxSize.y > 0)
        h = std::min(h, static_cast<int32>(maxSize.y));
    r->right = r->left + w;
    r->bottom = r->top + h;
    return kResultTrue;
}

tresult PLUGIN_API VST3Editor::setContentScaleFactor(ScaleFactor factor) {
    if (!std::isfinite(factor) || !(factor > 0))
        return kInvalidArgument;
    // The scale is stored before the zoom is set, so that setZoomFactor computes the same product
    // later.
    setContentScaleFactorValue(factor);
    if (frame)
        frame->setZoom(zoomFactor * factor);
    return kResultTrue;
}

void VST3Editor::setContentScaleFactorValue(double s) {
    contentScaleFactor = s;
    if (frame)
        frame->setContentScale(s);
}

bool VST3Editor::beforeSizeChange(const CRect& newSize, const CRect& oldSize) {
    // A resize the host started is always accepted; any other resize goes ahead only if the host
    // agrees to it.
    if (inHostResize())
        return true;
    return requestResize(newSize.getSize());
}

//---- IController
CView* VST3Editor::createView(const UIAttributes& attributes, const IUIDescription* d) {
    // Only elements with custom-view-name, and only when a delegate exists; otherwise the factory
    // makes the standard class.
    const std::string* name = attributes.getAttributeValue("custom-view-name");
    if (!name || !delegate)
        return nullptr;
    return delegate->createCustomView(name->c_str(), attributes, d, this);
}

CView* VST3Editor::verifyView(CView* view, const UIAttributes& attributes, const IUIDescription* d) {
    // The delegate may return a different view. Binding looks at the returned view, and only at
    // controls whose listener is this editor.
    CView* verified = delegate ? delegate->verifyView(view, attributes, d, this) : view;
    if (auto* control = dynamic_cast<CControl*>(verified); control && control->getListener() == this)
        bindControl(control);
    return verified;
}

//---- binding
Parameter* VST3Editor::parameterOf(const CControl* control) const {
    // A negative tag means no parameter; any other tag is used directly as the ParamID.
    if (!controller || !control || control->getTag() < 0)
        return nullptr;
    return controller->getParameterObject(static_cast<ParamID>(control->getTag()));
}

ParamID VST3Editor::paramIdOf(const CControl* control) const {
    return static_cast<ParamID>(control->getTag());
}

void VST3Editor::bindControl(CControl* control) {
    Parameter* p = parameterOf(control);
    if (!p)
        return;
    const ParamID id = paramIdOf(control);
    // A stepped parameter fills the menu with stepCount + 1 entries, taken at normalized i /
    // steps. For example, steps 2 gives texts for 0, 0.5 and 1, with min 0 and max 2.
    if (auto* menu = dynamic_cast<COptionMenu*>(control)) {
        const int32 steps = p->getInfo().stepCount;
        if (steps > 0) {
            menu->removeAllEntry();
            for (int32 i = 0; i <= steps; ++i) {
                Vst::String128 text{};
                p->toString(static_cast<ParamValue>(i) / steps, text);
                menu->addEntry(hostStringToUtf8(text));
            }
            menu->setMin(0);
            menu->setMax(static_cast<float>(steps));
        }
    }
    // Only plain value displays are covered: text labels and option menus are left out even though
    // they are CParamDisplays.
    if (auto* display = dynamic_cast<CParamDisplay*>(control);
        display && !dynamic_cast<CTextLabel*>(control) && !dynamic_cast<COptionMenu*>(control)) {
        // A value display shows the parameter's own text of its value.
        IPtr<Parameter> parameter(p);
        // The IPtr keeps the parameter alive for as long as the display keeps the function. The
        // value is normalized against the display's own range, so min 0, max 10 and v 2.5 give
        // 0.25; a range of 0 gives 0.
        display->setValueToStringFunction([parameter](float v, std::string& out, CParamDisplay* d) {
            const double range = d->getRange();
            const ParamValue normalized = range != 0 ? std::clamp((v - d->getMin()) / range, 0.0, 1.0) : 0.0;
            Vst::String128 text{};
            parameter->toString(normalized, text);
            out = hostStringToUtf8(text);
            return true;
        });
    }
    // The parameter's normalized default mapped into the control's range. For example, 0.5 with
    // min 0 and max 10 gives 5.
    control->setDefaultValue(
        static_cast<float>(control->getMin() + p->getInfo().defaultNormalizedValue * control->getRange()));
    // One binding per parameter ID; later controls with the same tag join the existing one.
    auto& binding = bindings[id];
    if (!binding)
        binding = Steinberg::owned(new ParameterBinding(p));
    binding->add(control);
}

void VST3Editor::unbindControl(CControl* control) {
    // Removes the control from every binding and erases bindings left empty, which releases their
    // parameter.
    for (auto it = bindings.begin(); it != bindings.end();) {
        it->second->remove(control);
        it = it->second->empty() ? bindings.erase(it) : std::next(it);
    }
}

void VST3Editor::controlBeginEdit(CControl* control) {
    // Ignored for unbound tags and for a control whose gesture is already open, so repeated begins
    // give one beginEdit.
    if (!parameterOf(control) || openGestures.count(control))
        return;
    const ParamID id = paramIdOf(control);
    openGestures[control] = id;
    controller->beginEdit(id);
}

void VST3Editor::valueChanged(CControl* control) {
    if (!parameterOf(control))
        return;
    const ParamID id = paramIdOf(control);
    const ParamValue value = control->getValueNormalized();
    // A change with no open gesture is wrapped in its own begin and end, so the host always sees
    // edits inside a gesture.
    const bool ownGesture = !openGestures.count(control);
    if (ownGesture)
        controller->beginEdit(id);
    controller->setParamNormalized(id, value);
    controller->performEdit(id, value);
    if (ownGesture)
        controller->endEdit(id);
}

void VST3Editor::controlEndEdit(CControl* control) {
    auto it = openGestures.find(control);
    if (it == openGestures.end())
        return;
    // Ends the gesture under the ID stored when it began, even if the tag has changed since.
    const ParamID id = it->second;
    openGestures.erase(it);
    controller->endEdit(id);
}

void VST3Editor::controlTagWillChange(CControl* control) {
    // The gesture is ended and the control unbound under the old tag; controlTagDidChange binds it
    // again under the new one.
    controlEndEdit(control);
    unbindControl(control);
}

void VST3Editor::controlTagDidChange(CControl* control) {
    // As in verifyView, only controls whose listener is this editor are bound.
    if (control->getListener() == this)
        bindControl(control);
}

tresult PLUGIN_API VST3Editor::queryInterface(const TUID iid, void** obj) {
    // Adds the content-scale interface; every other ID is left to EditorView.
    QUERY_INTERFACE(iid, obj, IPlugViewContentScaleSupport::iid, IPlugViewContentScaleSupport)
    return EditorView::queryInterface(iid, obj);
}

}  // namespace VSTGUI
