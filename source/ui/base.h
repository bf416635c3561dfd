// Tessivane UI layer: this project's own implementation of the subset of an editor framework
// that its editor needs (views, drawing, fonts, bitmaps, timers, events, controls and a reader
// for UI description files), written on cairo, fontconfig/freetype and expat. Class and member
// names follow the framework names the editor code is written against (namespace VSTGUI); the
// code itself is ours. See source/ui/README.md.
//
// This header: reference counting, geometry, colours, transforms, mouse and keyboard events.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace VSTGUI {

using CCoord = double;
using UTF8StringPtr = const char*;
using IdStringPtr = const char*;
using UTF8String = std::string;

//------------------------------------------------------------------------------------------
// Reference counting and messages
//------------------------------------------------------------------------------------------
enum CMessageResult { kMessageUnknown = 0, kMessageNotified = 1 };

// Base of every reference-counted object. An object starts with one reference, owned by
// whoever created it; forget() drops a reference and deletes the object at zero.
class CBaseObject {
public:
    // A new object holds one reference, which belongs to whoever created it.
    CBaseObject() = default;
    // A copy is a new object with its own single reference; the source's count is not carried
    // over.
    CBaseObject(const CBaseObject&) : refCount(1) {}
    // Assignment copies no count, so each object keeps the references its own holders took.
    CBaseObject& operator=(const CBaseObject&) { return *this; }
    virtual ~CBaseObject() = default;

    void remember() { ++refCount; }
    // The delete runs inside this call, so the caller must not touch the object after dropping
    // what may be its last reference.
    void forget() {
        if (--refCount == 0)
            delete this;
    }
    int32_t getNbReference() const { return refCount; }

    // Default answer for any message a subclass does not handle.
    virtual CMessageResult notify(CBaseObject* sender, IdStringPtr message) { return kMessageUnknown; }

private:
    int32_t refCount{1};
};

// Intrusive shared pointer over remember()/forget().
template <class T>
class SharedPointer {
public:
    SharedPointer() = default;
    // Taking a reference is the default. Wrapping a freshly created object this way leaves its
    // count at 2: the pointer's reference plus the creator's, which the creator must still forget.
    // owned() adopts the creator's reference instead. The constructor is implicit, so a raw
    // pointer converts with a new reference.
    SharedPointer(T* p, bool takeReference = true) : ptr(p) {
        if (ptr && takeReference)
            ptr->remember();
    }
    SharedPointer(const SharedPointer& o) : SharedPointer(o.ptr) {}
    // Moving hands the reference over without touching the count and leaves the source empty.
    SharedPointer(SharedPointer&& o) noexcept : ptr(std::exchange(o.ptr, nullptr)) {}
    // Converts from a pointer to a derived type and takes a new reference on the same object.
    template <class U>
    SharedPointer(const SharedPointer<U>& o) : SharedPointer(o.get()) {}
    ~SharedPointer() {
        if (ptr)
            ptr->forget();
    }
    // Goes through the raw-pointer assignment, which leaves the count alone when both hold the
    // same object.
    SharedPointer& operator=(const SharedPointer& o) { return *this = o.ptr; }
    SharedPointer& operator=(SharedPointer&& o) noexcept {
        // The moved-from source is emptied, and the reference this pointer held before is dropped.
        if (this != &o) {
            if (ptr)
                ptr->forget();
            ptr = std::exchange(o.ptr, nullptr);
        }
        return *this;
    }
    SharedPointer& operator=(T* p) {
        // The new object is remembered before the old one is forgotten. This keeps the new object
        // alive when the old object holds the only other reference to it.
        if (p != ptr) {
            if (p)
                p->remember();
            if (ptr)
                ptr->forget();
            ptr = p;
        }
        return *this;
    }
    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    // Implicit conversion, so a SharedPointer passes wherever a raw T* is expected without
    // changing the count.
    operator T*() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

private:
    T* ptr{nullptr};
};

// Adopts the creator's reference.
template <class T>
SharedPointer<T> owned(T* p) {
    // For objects from new or from a create function, whose single starting reference the pointer
    // takes over.
    return SharedPointer<T>(p, false);
}
// Takes a new reference.
template <class T>
SharedPointer<T> shared(T* p) {
    // For objects someone else already holds; the count rises by one.
    return SharedPointer<T>(p, true);
}
// Creates the object with new and adopts its initial reference, so the result holds the only
// reference and the count is 1.
template <class T, class... Args>
SharedPointer<T> makeOwned(Args&&... args) {
    return owned(new T(std::forward<Args>(args)...));
}

//------------------------------------------------------------------------------------------
// Geometry
//------------------------------------------------------------------------------------------
struct CRect;

struct CPoint {
    CCoord x{0}, y{0};
    constexpr CPoint() = default;
    constexpr CPoint(CCoord x_, CCoord y_) : x(x_), y(y_) {}

    // Moves the point in place and returns it for chaining.
    CPoint& offset(CCoord dx, CCoord dy) {
        x += dx;
        y += dy;
        return *this;
    }
    CPoint& offset(const CPoint& p) { return offset(p.x, p.y); }
    // Subtracts p, the reverse of offset(p).
    CPoint& offsetInverse(const CPoint& p) { return offset(-p.x, -p.y); }
    // The same half-open test as CRect::pointInside.
    bool isInside(const CRect& r) const;
    CPoint operator+(const CPoint& p) const { return {x + p.x, y + p.y}; }
    CPoint operator-(const CPoint& p) const { return {x - p.x, y - p.y}; }
    CPoint operator-() const { return {-x, -y}; }
    CPoint& operator+=(const CPoint& p) { return offset(p); }
    CPoint& operator-=(const CPoint& p) { return offsetInverse(p); }
    bool operator==(const CPoint& p) const { return x == p.x && y == p.y; }
    bool operator!=(const CPoint& p) const { return !(*this == p); }
};

struct CRect {
    CCoord left{0}, top{0}, right{0}, bottom{0};
    constexpr CRect() = default;
    // Takes edges, not origin and size: CRect(10, 20, 30, 25) is 20 wide and 5 high.
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}
    // Takes origin and size: CRect(CPoint(10, 20), CPoint(20, 5)) equals CRect(10, 20, 30, 25).
    constexpr CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y) {}

    CCoord getWidth() const { return right - left; }
    CCoord getHeight() const { return bottom - top; }
    // Keeps left and moves right; setHeight likewise keeps top and moves bottom.
    CRect& setWidth(CCoord w) {
        right = left + w;
        return *this;
    }
    CRect& setHeight(CCoord h) {
        bottom = top + h;
        return *this;
    }
    CPoint getTopLeft() const { return {left, top}; }
    CPoint getTopRight() const { return {right, top}; }
    CPoint getBottomLeft() const { return {left, bottom}; }
    CPoint getBottomRight() const { return {right, bottom}; }
    // The midpoint, not rounded: for CRect(0, 0, 5, 5) the centre is (2.5, 2.5).
    CPoint getCenter() const { return {left + getWidth() / 2., top + getHeight() / 2.}; }
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    CRect& setTopLeft(const CPoint& p) {
        left = p.x;
        top = p.y;
        return *this;
    }
    CRect& setSize(const CPoint& s) {
        right = left + s.x;
        bottom = top + s.y;
        return *this;
    }
    CRect& offset(CCoord dx, CCoord dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect& offset(const CPoint& p) { return offset(p.x, p.y); }
    CRect& offsetInverse(const CPoint& p) { return offset(-p.x, -p.y); }
    // Keeps the size: CRect(10, 10, 20, 20).moveTo(0, 5) gives (0, 5, 10, 15).
    CRect& moveTo(CCoord x, CCoord y) { return offset(x - left, y - top); }
    CRect& moveTo(const CPoint& p) { return moveTo(p.x, p.y); }
    // Positive values shrink both sides: inset(2, 1) takes 4 from the width and 2 from the height.
    // extend does the reverse.
    CRect& inset(CCoord dx, CCoord dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    CRect& extend(CCoord dx, CCoord dy) { return inset(-dx, -dy); }
    // Moves the rectangle so its top-left is (0, 0), keeping the size.
    CRect& originize() { return offset(-left, -top); }
    // Swaps edges that are in the wrong order, as after a transform with a negative scale.
    CRect& normalize() {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
        return *this;
    }
    // Written with negations so that a rectangle with zero or negative size, or with NaN edges,
    // counts as empty.
    bool isEmpty() const { return !(right > left) || !(bottom > top); }
    // Half-open: the left and top edges are inside, the right and bottom edges are not.
    bool pointInside(const CPoint& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    // The comparisons are strict, so rectangles that only share an edge do not overlap.
    bool rectOverlap(const CRect& r) const {
        return r.right > left && r.left < right && r.bottom > top && r.top < bottom;
    }
    // Intersection with another rectangle (empty rectangles stay in place with zero size).
    CRect& bound(const CRect& r) {
        left = std::max(left, r.left);
        top = std::max(top, r.top);
        // Clamped so that an empty intersection keeps right ≥ left. CRect(0, 0, 10,
        // 10).bound(CRect(20, 0, 30, 10)) gives left 20 and right max(20, 10) = 20, an empty
        // rectangle at x 20.
        right = std::max(left, std::min(right, r.right));
        bottom = std::max(top, std::min(bottom, r.bottom));
        return *this;
    }
    CRect& unite(const CRect& r) {
        // An empty side contributes nothing. Uniting with an empty rectangle at (100, 100) does
        // not stretch the union towards that point.
        if (isEmpty())
            return *this = r;
        if (r.isEmpty())
            return *this;
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
        return *this;
    }
    CRect& makeIntegral() {
        // Rounds outwards, so the result covers every pixel the original touches: (0.5, 0.5, 9.2,
        // 9.8) becomes (0, 0, 10, 10).
        left = std::floor(left);
        top = std::floor(top);
        right = std::ceil(right);
        bottom = std::ceil(bottom);
        return *this;
    }
    bool operator==(const CRect& r) const {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const CRect& r) const { return !(*this == r); }
};

inline bool CPoint::isInside(const CRect& r) const {
    return r.pointInside(*this);
}

//------------------------------------------------------------------------------------------
// Colour: 8 bits per channel, straight (not premultiplied) alpha.
//------------------------------------------------------------------------------------------
struct CColor {
    uint8_t red{0}, green{0}, blue{0}, alpha{255};
    constexpr CColor() = default;
    constexpr CColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) : red(r), green(g), blue(b), alpha(a) {}
    // Divides as T, so 127 gives about 0.498 and 255 gives exactly 1.
    template <class T = double>
    T normRed() const {
        return static_cast<T>(red) / 255;
    }
    template <class T = double>
    T normGreen() const {
        return static_cast<T>(green) / 255;
    }
    template <class T = double>
    T normBlue() const {
        return static_cast<T>(blue) / 255;
    }
    template <class T = double>
    T normAlpha() const {
        return static_cast<T>(alpha) / 255;
    }
    constexpr bool operator==(const CColor& c) const {
        return red == c.red && green == c.green && blue == c.blue && alpha == c.alpha;
    }
    constexpr bool operator!=(const CColor& c) const { return !(*this == c); }
};

// Equality compares all four channels, so this is not equal to black with zero alpha.
inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
inline constexpr CColor kYellowCColor{255, 255, 0, 255};
inline constexpr CColor kCyanCColor{0, 255, 255, 255};
inline constexpr CColor kMagentaCColor{255, 0, 255, 255};

//------------------------------------------------------------------------------------------
// Affine transform: x' = m11 x + m12 y + dx, y' = m21 x + m22 y + dy.
//------------------------------------------------------------------------------------------
struct CGraphicsTransform {
    double m11{1}, m12{0}, m21{0}, m22{1}, dx{0}, dy{0};

    CGraphicsTransform() = default;
    CGraphicsTransform(double a11, double a12, double a21, double a22, double tx, double ty)
        : m11(a11), m12(a12), m21(a21), m22(a22), dx(tx), dy(ty) {}
    // this = this after t (t applies first).
    CGraphicsTransform operator*(const CGraphicsTransform& t) const {
        // Matrix product with (this * t)(p) = this(t(p)). The translation of t goes through this
        // transform's linear part before this transform's own translation is added.
        return {m11 * t.m11 + m12 * t.m21, m11 * t.m12 + m12 * t.m22,    m21 * t.m11 + m22 * t.m21,
                m21 * t.m12 + m22 * t.m22, m11 * t.dx + m12 * t.dy + dx, m21 * t.dx + m22 * t.dy + dy};
    }
    // The new operation applies after the existing ones.
    CGraphicsTransform& translate(double x, double y) {
        *this = CGraphicsTransform(1, 0, 0, 1, x, y) * *this;
        return *this;
    }
    CGraphicsTransform& translate(const CPoint& p) { return translate(p.x, p.y); }
    // Pre-multiplied like translate, so operations apply in call order. scale(2, 2) followed by
    // translate(10, 0) maps (1, 0) to (2, 0) and then to (12, 0); in the other order the result is
    // (22, 0).
    CGraphicsTransform& scale(double sx, double sy) {
        *this = CGraphicsTransform(sx, 0, 0, sy, 0, 0) * *this;
        return *this;
    }
    CGraphicsTransform& rotate(double degrees) {
        // Converts degrees to radians. With y pointing down, a positive angle turns clockwise on
        // screen: rotate(90) maps (1, 0) to (0, 1).
        double a = degrees * M_PI / 180.0;
        *this = CGraphicsTransform(std::cos(a), -std::sin(a), std::sin(a), std::cos(a), 0, 0) * *this;
        return *this;
    }
    CPoint& transform(CPoint& p) const {
        double x = m11 * p.x + m12 * p.y + dx;
        double y = m21 * p.x + m22 * p.y + dy;
        p.x = x;
        p.y = y;
        return p;
    }
    // Transforms the rectangle's two corners (exact for translations and scales).
    CRect& transform(CRect& r) const {
        CPoint a = r.getTopLeft(), b = r.getBottomRight();
        transform(a);
        transform(b);
        // Normalised because a negative scale swaps the corners: scale(-1, 1) turns (0, 0, 10, 5)
        // into (-10, 0, 0, 5).
        r = CRect(a.x, a.y, b.x, b.y).normalize();
        return r;
    }
    CGraphicsTransform inverse() const {
        double det = m11 * m22 - m12 * m21;
        // A singular transform has no inverse, and the identity is returned in its place.
        if (det == 0)
            return {};
        double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
        // The inverse translation is minus the translation taken through the inverse linear part.
        // translate(5, 3) inverts to dx -5 and dy -3. Scale 2 with dx 10 inverts to scale 0.5 and
        // dx -5.
        return {i11, i12, i21, i22, -(i11 * dx + i12 * dy), -(i21 * dx + i22 * dy)};
    }
    // Exact comparison, so a transform that only rounds back to the identity does not count as
    // invariant.
    bool isInvariant() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0; }
    bool operator==(const CGraphicsTransform& t) const {
        return m11 == t.m11 && m12 == t.m12 && m21 == t.m21 && m22 == t.m22 && dx == t.dx && dy == t.dy;
    }
};

//------------------------------------------------------------------------------------------
// Mouse buttons and modifiers of the point-and-buttons mouse interface
//------------------------------------------------------------------------------------------
enum CButton : int32_t {
    // Bit flags that share one int32_t with the modifiers below. Bits 0 and 8 are not used here.
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kDoubleClick = 1 << 9,
};

class CButtonState {
public:
    CButtonState(int32_t s = 0) : state(s) {}
    // Only the three button bits, without the modifiers or the double-click flag.
    int32_t getButtonState() const { return state & (kLButton | kMButton | kRButton); }
    // Only the four modifier bits.
    int32_t getModifierState() const { return state & (kShift | kControl | kAlt | kApple); }
    bool isLeftButton() const { return state & kLButton; }
    bool isRightButton() const { return state & kRButton; }
    bool isMiddleButton() const { return state & kMButton; }
    bool isDoubleClick() const { return state & kDoubleClick; }
    // The raw bits, buttons and modifiers together.
    int32_t operator()() const { return state; }
    CButtonState& operator|=(int32_t s) {
        state |= s;
        return *this;
    }
    bool operator==(const CButtonState& b) const { return state == b.state; }
    bool operator!=(const CButtonState& b) const { return state != b.state; }
    // Tests any bits, as in buttons & kShift.
    int32_t operator&(int32_t s) const { return state & s; }

private:
    int32_t state;
};

enum CMouseEventResult {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled,
    kMouseEventNotHandled,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents,
    kMouseMoveEventHandledButDontNeedMoreEvents,
};

//------------------------------------------------------------------------------------------
// Wheel and keyboard events
//------------------------------------------------------------------------------------------
enum class ModifierKey : uint32_t { Shift = 1 << 0, Alt = 1 << 1, Control = 1 << 2, Super = 1 << 3 };

class Modifiers {
public:
    Modifiers() = default;
    Modifiers(ModifierKey k) : data(static_cast<uint32_t>(k)) {}
    bool has(ModifierKey k) const { return data & static_cast<uint32_t>(k); }
    // Exact match: Shift+Control has Shift but is not Shift.
    bool is(ModifierKey k) const { return data == static_cast<uint32_t>(k); }
    bool empty() const { return data == 0; }
    // add and remove change one key's bit and leave the others alone.
    void add(ModifierKey k) { data |= static_cast<uint32_t>(k); }
    void remove(ModifierKey k) { data &= ~static_cast<uint32_t>(k); }
    void clear() { data = 0; }

private:
    uint32_t data{0};
};

// Whether a view has used an event; assigning true marks it used.
struct EventConsumeState {
    bool value{false};
    // Lets handlers write event.consumed = true; the state converts back to bool for tests.
    EventConsumeState& operator=(bool b) {
        value = b;
        return *this;
    }
    operator bool() const { return value; }
};

enum class EventType { Unknown, MouseWheel, KeyDown, KeyUp };

struct MouseWheelEvent {
    EventType type{EventType::MouseWheel};
    CPoint mousePosition;
    Modifiers modifiers;
    CCoord deltaX{0};
    CCoord deltaY{0};  // positive: towards the top of the content
    EventConsumeState consumed;
};

// Non-character keys. A character key arrives as None, with its code point in character.
enum class VirtualKey : uint32_t {
    None = 0,
    Back,
    Tab,
    Return,
    Escape,
    Space,
    End,
    Home,
    Left,
    Up,
    Right,
    Down,
    PageUp,
    PageDown,
    Enter,
    Delete,
};

struct KeyboardEvent {
    EventType type{EventType::KeyDown};
    char32_t character{0};  // the typed character for character keys, 0 for virtual keys
    VirtualKey virt{VirtualKey::None};
    Modifiers modifiers;
    // True for auto-repeated presses of a held key.
    bool isRepeat{false};
    EventConsumeState consumed;
};

// Encodes a code point as UTF-8 (used by text entry).
std::string toUTF8(char32_t c);

}  // namespace VSTGUI
