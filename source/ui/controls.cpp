// Tessivane UI layer: controls.
#include "ui/controls.h"

#include <cstdio>

namespace VSTGUI {

namespace {
// True for UTF-8 continuation bytes, 10xxxxxx; a code point starts at any other byte.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte index of the code point before / after `i`.
size_t previousCodePoint(const std::string& s, size_t i) {
    // Index 0 stays 0. Otherwise the index steps back over continuation bytes: in "aé" (bytes 61
    // C3 A9), from 3 it stops at 1, the start of é.
    if (i == 0)
        return 0;
    --i;
    while (i > 0 && isContinuationByte(s[i]))
        --i;
    return i;
}
size_t nextCodePoint(const std::string& s, size_t i) {
    // The end of the string stays the end, so repeated calls never run past it.
    if (i >= s.size())
        return s.size();
    ++i;
    while (i < s.size() && isContinuationByte(s[i]))
        ++i;
    return i;
}

// Any modifier at all makes this false.
bool noModifiers(const KeyboardEvent& e) {
    return e.modifiers.empty();
}

CCoord widthOf(const CFontDesc* font, const std::string& s) {
    // No font or no text measures 0. This keeps the callers' arithmetic defined before a font is
    // set.
    return font && !s.empty() ? font->getStringWidth(s.c_str()) : 0;
}

// The device pixel grid of a context at its current transform (the views' transforms move and
// scale, they do not rotate). What must cover whole device pixels, such as a caret, is placed
// there and drawn back in the view's coordinates.
class DevicePixels {
public:
    // The inverse is computed once and maps device pixel edges back to view coordinates.
    explicit DevicePixels(const CDrawContext& context)
        : toDevice(context.deviceTransform()), toView(toDevice.inverse()) {}

    // Device pixels per unit across.
    double perUnit() const { return toDevice.m11; }
    // deviceX uses only m11 and dx, and deviceY only m22 and dy. This holds because the transform
    // has no rotation or shear.
    double deviceX(CCoord x) const { return toDevice.m11 * x + toDevice.dx; }
    double deviceY(CCoord y) const { return toDevice.m22 * y + toDevice.dy; }
    CCoord viewX(double x) const { return toView.m11 * x + toView.dx; }
    // The nearest pixel edge. A value half-way between two (give or take rounding noise) goes
    // down, so that a partial redraw, whose transform differs by whole pixels, makes the same
    // choice as a whole one.
    static double edge(double v) { return std::floor(v + 0.5 - 1e-6); }
    // A rectangle of device pixels in the view's coordinates.
    CRect view(double left, double top, double right, double bottom) const {
        // Opposite corners go through the inverse, and the rectangle comes back in order even for
        // a mirrored transform.
        CRect r(left, top, right, bottom);
        return toView.transform(r);
    }
    // The rectangle with its edges moved to the nearest device pixel edges.
    CRect snap(const CRect& r) const {
        // Each edge moves on its own, so the size may change by a pixel. At 1.5 pixels per unit, a
        // box from 1 to 3 is 1.5 to 4.5 in device pixels and snaps to 1 and 4.
        return view(edge(deviceX(r.left)), edge(deviceY(r.top)), edge(deviceX(r.right)), edge(deviceY(r.bottom)));
    }

private:
    CGraphicsTransform toDevice, toView;
};
}  // namespace

//------------------------------------------------------------------------------------------
// CControl
//------------------------------------------------------------------------------------------
CControl::CControl(const CRect& size, IControlListener* l, int32_t t, CBitmap* background)
    : CView(size), listener(l), tag(t) {
    if (background)
        setBackground(background);
}

// Copies the listener, tag, value, range, default and wheel step. The edit nesting count is not
// among them, so a copy starts outside any edit.
CControl::CControl(const CControl& o)
    : CView(o),
      listener(o.listener),
      tag(o.tag),
      value(o.value),
      vmin(o.vmin),
      vmax(o.vmax),
      defaultValue(o.defaultValue),
      wheelInc(o.wheelInc) {}

void CControl::setValue(float val) {
    // Non-finite values are ignored and the current value is kept.
    if (!std::isfinite(val))
        return;
    // Clamped between the smaller and the larger bound, so a range with vmin 1 and vmax 0 still
    // accepts 0.3.
    value = std::clamp(val, std::min(vmin, vmax), std::max(vmin, vmax));
}

void CControl::setValueNormalized(float val) {
    if (!std::isfinite(val))
        return;
    // The normalized value is clamped to 0..1 before scaling, and setValue clamps once more into
    // the range.
    setValue(vmin + std::clamp(val, 0.f, 1.f) * getRange());
}

float CControl::getValueNormalized() const {
    float range = getRange();
    // A zero range reads as 0 instead of dividing by zero.
    return range == 0 ? 0.f : (value - vmin) / range;
}

void CControl::bounceValue() {
    // Re-clamps the current value, for use after the bounds change.
    value = std::clamp(value, std::min(vmin, vmax), std::max(vmin, vmax));
}

void CControl::setTag(int32_t t) {
    // The listener hears both before and after, so it can re-key anything stored under the old
    // tag.
    if (listener)
        listener->controlTagWillChange(this);
    tag = t;
    if (listener)
        listener->controlTagDidChange(this);
}

void CControl::beginEdit() {
    // Nested edits are counted, and the listener hears only the outermost begin and end.
    if (++editing == 1 && listener)
        listener->controlBeginEdit(this);
}

void CControl::endEdit() {
    // An unmatched endEdit is ignored, so the count never goes below zero.
    if (editing == 0)
        return;
    if (--editing == 0 && listener)
        listener->controlEndEdit(this);
}

void CControl::valueChanged() {
    if (listener)
        listener->valueChanged(this);
}

void CControl::changeValue(float val) {
    const float old = value;
    setValue(val);
    // The comparison comes after clamping. A request outside the range that clamps to the current
    // value sends nothing and redraws nothing.
    if (value == old)
        return;
    valueChanged();
    invalid();
}

//------------------------------------------------------------------------------------------
// CParamDisplay and CTextLabel
//------------------------------------------------------------------------------------------
CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, int32_t s)
    : CControl(size, nullptr, -1, background), font(kNormalFont), style(s) {}

void CParamDisplay::setFont(CFontDesc* f) {
    // A null font is ignored, so the display keeps its current font.
    if (f)
        setAndInvalidate(font, f);
}
void CParamDisplay::setFontColor(const CColor& c) {
    setAndInvalidate(fontColor, c);
}
void CParamDisplay::setBackColor(const CColor& c) {
    setAndInvalidate(backColor, c);
}
void CParamDisplay::setFrameColor(const CColor& c) {
    setAndInvalidate(frameColor, c);
}
void CParamDisplay::setHoriAlign(CHoriTxtAlign a) {
    setAndInvalidate(horiAlign, a);
}
void CParamDisplay::setStyle(int32_t s) {
    setAndInvalidate(style, s);
}

std::string CParamDisplay::getDisplayText() const {
    std::string s;
    // A valueToString callback that returns true supplies the text. Otherwise the value is printed
    // with precision digits after the point, so 0.5 with precision 2 shows "0.50". The const_cast
    // is needed because the callback takes a non-const view.
    if (valueToString && valueToString(value, s, const_cast<CParamDisplay*>(this)))
        return s;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(precision), static_cast<double>(value));
    return buffer;
}

void CParamDisplay::drawBack(CDrawContext* context) {
    // A transparent display draws no fill, no frame and no background bitmap.
    if (getTransparency())
        return;
    context->setDrawMode(kAntiAliasing);
    if (style & kRoundRectStyle) {
        // One path serves both the fill and the frame stroke, so both follow the same outline.
        auto path = owned(context->createGraphicsPath());
        path->addRoundRect(viewSize, roundRectRadius);
        context->setFillColor(backColor);
        context->drawGraphicsPath(path, CDrawContext::kPathFilled);
        if (!(style & kNoFrame)) {
            context->setLineWidth(frameWidth);
            context->setFrameColor(frameColor);
            context->drawGraphicsPath(path, CDrawContext::kPathStroked);
        }
    } else {
        context->setFillColor(backColor);
        context->drawRect(viewSize, kDrawFilled);
        if (!(style & kNoFrame)) {
            context->setLineWidth(frameWidth);
            context->setFrameColor(frameColor);
            context->drawRect(viewSize, kDrawStroked);
        }
    }
    // The bitmap is drawn over the fill and the frame.
    if (CBitmap* bitmap = getBackground())
        context->drawBitmap(bitmap, viewSize);
}

void CParamDisplay::drawPlatformText(CDrawContext* context, const std::string& text) {
    // Nothing is drawn for empty text or with kNoTextStyle.
    if (text.empty() || (style & kNoTextStyle))
        return;
    CRect r = viewSize;
    // textInset shrinks both sides, so an x inset of 2 takes 4 from the text width.
    r.inset(textInset.x, textInset.y);
    context->setFont(font);
    context->setFontColor(fontColor);
    context->drawString(text.c_str(), r, horiAlign);
}

void CParamDisplay::draw(CDrawContext* context) {
    if (!(style & kNoDrawStyle)) {
        // The drawing state is saved and restored so that the font, colours and draw mode set here
        // do not carry over into later drawing.
        context->saveGlobalState();
        drawBack(context);
        drawPlatformText(context, getDisplayText());
        context->restoreGlobalState();
    }
    setDirty(false);
}

CTextLabel::CTextLabel(const CRect& size, UTF8StringPtr t, CBitmap* background, int32_t s)
    : CParamDisplay(size, background, s), text(t ? t : "") {}

void CTextLabel::setText(const UTF8String& t) {
    // Setting the same text again does not redraw.
    if (t == text)
        return;
    text = t;
    invalid();
}

void CTextLabel::setTextTruncateMode(TextTruncateMode m) {
    setAndInvalidate(truncateMode, m);
}

UTF8String CTextLabel::getTruncatedText() const {
    // The width left after the inset on both sides.
    CCoord available = viewSize.getWidth() - 2 * textInset.x;
    // Text is shown as it is when it fits, when there is no truncation mode, or when there is no
    // font.
    if (truncateMode == kTruncateNone || !font || font->getStringWidth(text.c_str()) <= available)
        return text;
    const std::string dots = "..";
    // Tail mode drops whole code points from the end until the text plus ".." fits. The other mode
    // drops them from the start, with ".." in front. Each try measures the full candidate, ending
    // with ".." alone.
    if (truncateMode == kTruncateTail) {
        size_t end = text.size();
        while (end > 0) {
            end = previousCodePoint(text, end);
            std::string candidate = text.substr(0, end) + dots;
            if (font->getStringWidth(candidate.c_str()) <= available)
                return candidate;
        }
    } else {
        size_t start = 0;
        while (start < text.size()) {
            start = nextCodePoint(text, start);
            std::string candidate = dots + text.substr(start);
            if (font->getStringWidth(candidate.c_str()) <= available)
                return candidate;
        }
    }
    // Reached only when ".." alone is wider than the room; the dots are shown anyway.
    return dots;
}

std::string CTextLabel::getDisplayText() const {
    // Labels show the truncated text wherever the display text is used.
    return getTruncatedText();
}

//------------------------------------------------------------------------------------------
// CTextEdit
//------------------------------------------------------------------------------------------
class CTextEdit::Field : public IPlatformTextEdit {
public:
    // Editing starts with the whole text selected.
    explicit Field(std::string t) : text(std::move(t)), caret(text.size()) {}
    UTF8String getText() const override { return text; }
    bool setText(const UTF8String& t) override {
        // Replacing the text collapses the selection to the end.
        text = t;
        anchor = caret = text.size();
        return true;
    }
    // The selection runs between anchor and caret in either order. Both are byte indices on code
    // point boundaries.
    size_t selectionStart() const { return std::min(anchor, caret); }
    size_t selectionEnd() const { return std::max(anchor, caret); }
    bool hasSelection() const { return anchor != caret; }
    // Replaces the selection, or inserts at the caret when nothing is selected. Afterwards the
    // caret sits after the inserted text and nothing is selected.
    void replaceSelection(const std::string& s) {
        const size_t start = selectionStart();
        text.replace(start, selectionEnd() - start, s);
        anchor = caret = start + s.size();
    }
    std::string text;
    size_t anchor{0};  // the other end of the selection
    size_t caret;
    CCoord scroll{0};       // how far text wider than the text rectangle is moved left
    bool selecting{false};  // a press in the field moves the caret while the pointer moves
};

struct CTextEdit::EditLayout {
    CRect box;         // the text rectangle
    CCoord origin{0};  // the x of the text's start
    CCoord width{0};   // the text's width
    CCoord xOf(const CFontDesc* font, const std::string& text, size_t boundary) const {
        // The x of a boundary is the origin plus the width of the text before it.
        return origin + widthOf(font, text.substr(0, boundary));
    }
};

CTextEdit::CTextEdit(const CRect& size, IControlListener* l, int32_t t, UTF8StringPtr txt, CBitmap* background,
                     int32_t s)
    : CTextLabel(size, txt, background, s) {
    // Set here because the CParamDisplay base passes no listener and tag -1 to CControl.
    listener = l;
    tag = t;
    // Lets the field take keyboard focus.
    setWantsFocus(true);
}

// Copies only configuration. An open field (an edit in progress) is not copied.
CTextEdit::CTextEdit(const CTextEdit& o)
    : CTextLabel(o),
      stringToValue(o.stringToValue),
      placeholder(o.placeholder),
      immediateTextChange(o.immediateTextChange) {}

CTextEdit::~CTextEdit() = default;

IPlatformTextEdit* CTextEdit::getPlatformTextEdit() const {
    return platformEdit.get();
}

void CTextEdit::setText(const UTF8String& t) {
    CTextLabel::setText(t);
    // While the field is open, and finishEditing is not running, an outside setText replaces the
    // field's text, puts the caret at its end and scrolls to it.
    if (platformEdit && !finishing) {
        platformEdit->setText(t);
        followCaret();
    }
}

void CTextEdit::setValue(float val) {
    CTextLabel::setValue(val);
    // With a valueToString callback, the text follows the value.
    if (valueToString) {
        std::string s;
        if (valueToString(getValue(), s, this))
            setText(s);
    }
}

void CTextEdit::takeText(const std::string& newText) {
    // The base setters are used so the typed text stays as typed; CTextEdit::setValue would
    // replace it with valueToString's output.
    CTextLabel::setText(newText);
    float v = 0;
    // A text the callback cannot parse leaves the value unchanged, but the text is taken either
    // way.
    if (stringToValue && stringToValue(newText.c_str(), v, this))
        CTextLabel::setValue(v);
    // One begin, valueChanged and end bracket, so the listener sees a complete edit for each taken
    // text.
    beginEdit();
    valueChanged();
    endEdit();
}

CTextEdit::Selection CTextEdit::getSelection() const {
    // With no field open, the selection is the default, empty one.
    if (!platformEdit)
        return {};
    return {platformEdit->selectionStart(), platformEdit->selectionEnd(), platformEdit->caret};
}

CCoord CTextEdit::getTextScroll() const {
    // 0 when not editing.
    return platformEdit ? scrollForCaret() : 0;
}

CCoord CTextEdit::scrollForCaret() const {
    const Field& f = *platformEdit;
    CRect box = viewSize;
    box.inset(textInset.x, textInset.y);
    // The caret at the end of the text is kept inside the rectangle too.
    const CCoord room = box.getWidth() - kCaretWidth;
    const CCoord full = widthOf(font, f.text);
    // Text that fits needs no scroll, whatever was stored before.
    if (full <= room)
        return 0;
    // As little movement as shows the caret: the text stays where it was while the caret is
    // inside, and never leaves empty room at its end.
    CCoord scroll = std::clamp(f.scroll, CCoord(0), full - std::max(room, CCoord(0)));
    const CCoord caret = widthOf(font, f.text.substr(0, f.caret));
    // Example: text 150 wide in 100 units of room, previous scroll 0, caret at 120. The scroll
    // becomes 20, which puts the caret at the right edge. Moving the caret back to 60 keeps the
    // scroll at 20, since the caret is still in view.
    if (caret < scroll)
        scroll = caret;
    else if (caret > scroll + room)
        scroll = caret - room;
    return scroll;
}

CTextEdit::EditLayout CTextEdit::editLayout() const {
    EditLayout l;
    l.box = viewSize;
    l.box.inset(textInset.x, textInset.y);
    l.width = widthOf(font, platformEdit->text);
    // Overflowing text ignores the alignment and is placed by the scroll. Text that fits follows
    // horiAlign, with right alignment as the fallback.
    if (l.width > l.box.getWidth() - kCaretWidth)
        l.origin = l.box.left - scrollForCaret();
    else if (horiAlign == kLeftText)
        l.origin = l.box.left;
    else if (horiAlign == kCenterText)
        l.origin = l.box.getCenter().x - l.width / 2;
    else
        l.origin = l.box.right - l.width;
    return l;
}

size_t CTextEdit::boundaryAt(CCoord x) const {
    const std::string& t = platformEdit->text;
    const EditLayout l = editLayout();
    size_t nearest = 0;
    // Starts from boundary 0 at the text's origin, so empty text returns 0.
    CCoord distance = std::fabs(x - l.origin);
    // Walks every code point boundary up to the end; i becomes 0 after the last one to stop the
    // loop. The strict < keeps the earlier boundary on a tie. Each step measures a prefix, so one
    // press costs one measurement per code point.
    for (size_t i = nextCodePoint(t, 0); i > 0; i = i < t.size() ? nextCodePoint(t, i) : 0) {
        const CCoord d = std::fabs(x - l.xOf(font, t, i));
        if (d < distance) {
            nearest = i;
            distance = d;
        }
    }
    return nearest;
}

void CTextEdit::followCaret() {
    // Storing the scroll makes the next computation start from it. That is what keeps the text
    // still while the caret stays in view.
    if (platformEdit)
        platformEdit->scroll = scrollForCaret();
    invalid();
}

void CTextEdit::takeFocus() {
    // Already editing: the open field and its selection are kept.
    if (platformEdit)
        return;
    bWasReturnPressed = false;
    // Kept for Escape with immediateTextChange, which sends this text again.
    textBeforeEditing = text;
    // The new field starts with all of its text selected.
    platformEdit = std::make_unique<Field>(text);
    if (CFrame* frame = getFrame())
        frame->updateKeyboardNeed();
    followCaret();
}

void CTextEdit::looseFocus() {
    if (platformEdit)
        finishEditing(true);
}

void CTextEdit::finishEditing(bool take) {
    if (!platformEdit || finishing)
        return;
    // Holds a reference so the view outlives the listener calls and the focus change below, even
    // if they drop the last other reference.
    SharedPointer<CTextEdit> guard(this);
    // Blocks re-entry, such as a looseFocus reached through setFocusView(nullptr) below.
    finishing = true;
    std::string edited = platformEdit->text;
    // The field is gone before takeText runs. The listener therefore sees a view that is no longer
    // editing, and setText calls reach no field.
    platformEdit.reset();
    if (take)
        takeText(edited);
    else if (immediateTextChange && text != textBeforeEditing)
        takeText(textBeforeEditing);  // the listener heard the typing: it hears the old text again
    if (CFrame* frame = getFrame()) {
        // Gives up focus only if the view still holds it, so finishing during a focus change
        // leaves the new focus alone.
        if (frame->getFocusView() == this)
            frame->setFocusView(nullptr);
        frame->updateKeyboardNeed();
    }
    finishing = false;
    invalid();
}

CMouseEventResult CTextEdit::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    if (platformEdit) {
        // In the field being edited: the caret goes to the press (with Shift the selection's
        // other end stays), and the pointer moves it until the release.
        Field& f = *platformEdit;
        f.caret = boundaryAt(where.x);
        // Shift keeps the anchor, which extends the selection from its old end to the press.
        if (!(buttons & kShift))
            f.anchor = f.caret;
        f.selecting = true;
        followCaret();
        return kMouseEventHandled;
    }
    // The press that opens the field selects its whole text, as the keyboard does.
    if (CFrame* frame = getFrame()) {
        // A change of focus is left to the frame. When the view already has focus but no field is
        // open, the field opens directly.
        if (frame->getFocusView() != this)
            frame->setFocusView(this);
        else if (!platformEdit)
            takeFocus();
    }
    // This press only opens the field: the caret is not placed and the pointer is not tracked.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CTextEdit::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    // Only a press that started inside the open field is tracked.
    if (!platformEdit || !platformEdit->selecting)
        return kMouseEventNotHandled;
    const size_t caret = boundaryAt(where.x);
    // The anchor stays at the press, so dragging selects between it and the pointer. The view
    // redraws only when the pointer reaches another boundary.
    if (caret != platformEdit->caret) {
        platformEdit->caret = caret;
        followCaret();
    }
    return kMouseEventHandled;
}

CMouseEventResult CTextEdit::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (!platformEdit || !platformEdit->selecting)
        return kMouseEventNotHandled;
    // Ends the drag; the caret and the selection stay where they are.
    platformEdit->selecting = false;
    return kMouseEventHandled;
}

CMouseEventResult CTextEdit::onMouseCancel() {
    if (!platformEdit || !platformEdit->selecting)
        return kMouseEventNotHandled;
    // A cancelled drag keeps the selection made so far.
    platformEdit->selecting = false;
    return kMouseEventHandled;
}

// With apply false, nothing changes and the result only tells whether the field takes the key; key
// releases use this. Return, Enter and Escape return true so their releases are consumed, though
// their presses are handled in onKeyboardEvent.
bool CTextEdit::editKey(const KeyboardEvent& e, bool apply) {
    Field& f = *platformEdit;
    // Control and Super both count as the command key.
    const bool extend = e.modifiers.has(ModifierKey::Shift);
    const bool command = e.modifiers.has(ModifierKey::Control) || e.modifiers.has(ModifierKey::Super);
    const auto moveTo = [&](size_t to) {
        if (!apply)
            return;
        f.caret = to;
        if (!extend)
            f.anchor = to;
    };
    const auto erase = [&](bool backwards) {
        if (!apply)
            return;
        // Without a selection, the code point before or after the caret becomes the selection.
        // Back and Delete therefore remove one whole code point, such as both bytes of é.
        if (!f.hasSelection()) {
            if (backwards)
                f.anchor = previousCodePoint(f.text, f.caret);
            else
                f.anchor = nextCodePoint(f.text, f.caret);
        }
        f.replaceSelection({});
    };
    switch (e.virt) {
        case VirtualKey::Return:
        case VirtualKey::Enter:
        case VirtualKey::Escape:
            return true;  // they end the editing
        case VirtualKey::Back:
            erase(true);
            return true;
        case VirtualKey::Delete:
            erase(false);
            return true;
        case VirtualKey::Left:
            // Without Shift, a selection collapses to its start.
            moveTo(f.hasSelection() && !extend ? f.selectionStart() : previousCodePoint(f.text, f.caret));
            return true;
        case VirtualKey::Right:
            // Without Shift, a selection collapses to its end.
            moveTo(f.hasSelection() && !extend ? f.selectionEnd() : nextCodePoint(f.text, f.caret));
            return true;
        case VirtualKey::Home:
            moveTo(0);
            return true;
        case VirtualKey::End:
            moveTo(f.text.size());
            return true;
        case VirtualKey::Space:
            // Command+Space is left for others to handle.
            if (command)
                return false;
            if (apply)
                f.replaceSelection(" ");
            return true;
        case VirtualKey::None:
            break;
        default:
            return false;  // Tab moves the focus; Up, Down and the page keys are not the field's
    }
    // Control+A selects everything, with the caret at the end. With Alt or Super held as well, the
    // key falls through and is refused as a command.
    if (e.modifiers.has(ModifierKey::Control) && !e.modifiers.has(ModifierKey::Alt) &&
        !e.modifiers.has(ModifierKey::Super) && (e.character == U'a' || e.character == U'A')) {
        if (apply) {
            f.anchor = 0;
            f.caret = f.text.size();
        }
        return true;
    }
    // Control characters, DEL, the C1 range 0x80–0x9F, and anything typed with Control or Super
    // are refused. Any other code point is inserted as UTF-8 in place of the selection.
    if (e.character < 0x20 || e.character == 0x7F || (e.character >= 0x80 && e.character < 0xA0) || command)
        return false;
    if (apply)
        f.replaceSelection(toUTF8(e.character));
    return true;
}

void CTextEdit::onKeyboardEvent(KeyboardEvent& e) {
    if (!platformEdit) {
        // Without an open field, only an unmodified press of Return or Enter is used, and it opens
        // the field.
        if (e.type == EventType::KeyDown && (e.virt == VirtualKey::Return || e.virt == VirtualKey::Enter) &&
            noModifiers(e)) {
            takeFocus();
            e.consumed = true;
        }
        return;
    }
    if (e.type != EventType::KeyDown) {
        // The release of a key the field takes is the field's too.
        if (editKey(e, false))
            e.consumed = true;
        return;
    }
    switch (e.virt) {
        case VirtualKey::Return:
        case VirtualKey::Enter:
            // bWasReturnPressed tells whether the last edit ended with Return; Escape clears it.
            bWasReturnPressed = true;
            e.consumed = true;
            // Return and Enter take the text, while Escape drops it.
            finishEditing(true);
            return;
        case VirtualKey::Escape:
            bWasReturnPressed = false;
            e.consumed = true;
            finishEditing(false);
            return;
        default:
            break;
    }
    // Copied to see whether the key changed the text.
    const std::string before = platformEdit->text;
    if (!editKey(e, true))
        return;
    e.consumed = true;
    // With immediateTextChange, the listener hears each change while typing. Caret and selection
    // moves send nothing.
    if (immediateTextChange && platformEdit->text != before) {
        // A copy, so the text passed on does not change if a callback sets the field's text in the
        // meantime.
        std::string current = platformEdit->text;
        takeText(current);
    }
    // Runs for every key the field takes, so caret moves scroll too.
    followCaret();
}

void CTextEdit::draw(CDrawContext* context) {
    context->saveGlobalState();
    drawBack(context);
    CRect r = viewSize;
    r.inset(textInset.x, textInset.y);
    context->setFont(font);
    if (platformEdit) {
        drawEditedText(context, r);
    } else if (text.empty() && !placeholder.empty()) {
        // The placeholder shows only while the field is closed and the text is empty, at half the
        // font colour's alpha.
        CColor c = fontColor;
        c.alpha = static_cast<uint8_t>(c.alpha / 2);
        context->setFontColor(c);
        context->drawString(placeholder.c_str(), r, horiAlign);
    } else {
        context->setFontColor(fontColor);
        // A closed field shows the truncated text, as the label does.
        context->drawString(getTruncatedText().c_str(), r, horiAlign);
    }
    context->restoreGlobalState();
    setDirty(false);
}

void CTextEdit::drawEditedText(CDrawContext* context, const CRect& textRect) {
    const Field& f = *platformEdit;
    const std::string& t = f.text;
    const DevicePixels device(*context);
    // Everything stays inside the text rectangle, taken to whole device pixels.
    const CRect box = device.snap(textRect);
    CRect clip;
    context->getClipRect(clip);
    // Drawing is limited to the part of the snapped box inside the current clip. When the two do
    // not meet, nothing is drawn.
    clip.bound(box);
    if (clip.isEmpty())
        return;
    context->setClipRect(clip);
    EditLayout l = editLayout();
    // The text starts on a device pixel (as drawString would put it); the selection and the
    // caret are measured from there.
    l.origin = device.viewX(DevicePixels::edge(device.deviceX(l.origin)));
    // The font size, or 12 without a font, sets the height of the highlight and the caret, centred
    // on the middle of the text rectangle.
    const CCoord h = font ? font->getSize() : 12;
    const CCoord y = textRect.getCenter().y;
    if (f.hasSelection()) {
        // What typing will replace: the font colour, faint, behind the text.
        CColor highlight = fontColor;
        // A quarter of the font colour's alpha: 255 gives 63.
        highlight.alpha = static_cast<uint8_t>(fontColor.alpha * 0.25);
        context->setFillColor(highlight);
        // The highlight reaches one unit above and below the font size and is snapped to device
        // pixels.
        context->drawRect(device.snap(CRect(l.xOf(font, t, f.selectionStart()), y - h / 2 - 1,
                                            l.xOf(font, t, f.selectionEnd()), y + h / 2 + 1)),
                          kDrawFilled);
    }
    context->setFontColor(fontColor);
    // Drawn left-aligned from the snapped origin, in a rectangle exactly as wide as the text, so
    // the text starts where the caret and selection are measured from.
    context->drawString(t.c_str(), CRect(l.origin, textRect.top, l.origin + l.width, textRect.bottom), kLeftText);
    // No caret is drawn while text is selected.
    if (f.hasSelection())
        return;
    // The caret: whole device pixels, at least one column, kept inside the text rectangle.
    const double columns = std::max(1.0, std::round(kCaretWidth * std::fabs(device.perUnit())));
    const double boxLeft = DevicePixels::edge(device.deviceX(box.left));
    const double boxRight = DevicePixels::edge(device.deviceX(box.right));
    // The caret is centred on the boundary's x, so 2 columns start one column to its left, rounded
    // to a pixel edge. It is then clamped so every column stays between the box's edges; a caret
    // at the end of text that fills the box moves left into it.
    double left = DevicePixels::edge(device.deviceX(l.xOf(font, t, f.caret)) - columns / 2);
    left = std::max(boxLeft, std::min(left, boxRight - columns));
    const double top = DevicePixels::edge(device.deviceY(y - h / 2));
    // At least one pixel tall, even for a tiny font.
    const double bottom = std::max(top + 1, DevicePixels::edge(device.deviceY(y + h / 2)));
    // Aliased so the caret's edges land exactly on pixel edges without blending.
    context->setDrawMode(kAliasing);
    context->setFillColor(fontColor);
    context->drawRect(device.view(left, top, left + columns, bottom), kDrawFilled);
}

//------------------------------------------------------------------------------------------
// CKnob
//------------------------------------------------------------------------------------------
CKnob::CKnob(const CRect& size, IControlListener* l, int32_t t, CBitmap* background, CBitmap* handle, const CPoint& off,
             int32_t style)
    : CControl(size, l, t, background),
      handleBitmap(handle),
      offset(off),
      drawStyle(style),
      startAngle(static_cast<float>(3 * M_PI / 4)),
      rangeAngle(static_cast<float>(3 * M_PI / 2)) {}

// Angles are radians from +x with y pointing down, so they increase clockwise on screen. The
// default sweep starts at 3π/4, lower left, and runs 3π/2 clockwise through the top to π/4, lower
// right. The handle point lies on a circle of half the shorter side less insetValue.
CPoint CKnob::valueToPoint() const {
    double a = startAngle + rangeAngle * std::clamp(getValueNormalized(), 0.f, 1.f);
    CPoint c = viewSize.getCenter();
    double r = std::min(viewSize.getWidth(), viewSize.getHeight()) / 2 - insetValue;
    return CPoint(c.x + r * std::cos(a), c.y + r * std::sin(a));
}

void CKnob::draw(CDrawContext* context) {
    if (CBitmap* bitmap = getBackground())
        context->drawBitmap(bitmap, viewSize, offset);
    if (drawStyle & kCoronaDrawing)
        drawCorona(context);
    // A handle bitmap is always drawn. Without one, kSkipHandleDrawing hides the drawn handle.
    if (handleBitmap || !(drawStyle & kSkipHandleDrawing))
        drawHandle(context);
    setDirty(false);
}

void CKnob::drawCorona(CDrawContext* context) {
    context->saveGlobalState();
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    CRect r = viewSize;
    r.inset(coronaInset, coronaInset);
    double v = std::clamp(getValueNormalized(), 0.f, 1.f);
    if (drawStyle & kCoronaInverted)
        v = 1 - v;
    // The arc runs from the start of the sweep to the value. With kCoronaFromCenter it runs from
    // the middle of the sweep instead, so values below the middle give from > to and the swap puts
    // the ends in order. kCoronaInverted measures the value from the other end first.
    double from = startAngle, to = startAngle + rangeAngle * v;
    if (drawStyle & kCoronaFromCenter) {
        from = startAngle + rangeAngle / 2;
        to = startAngle + rangeAngle * v;
    }
    if (from > to)
        std::swap(from, to);
    // The corona is twice as thick as the handle's line.
    context->setLineWidth(handleLineWidth * 2);
    context->setLineStyle(
        CLineStyle((drawStyle & kCoronaLineCapButt) ? CLineStyle::kLineCapButt : CLineStyle::kLineCapRound));
    context->setFrameColor(coronaColor);
    auto path = owned(context->createGraphicsPath());
    // addArc takes degrees, hence the conversion from radians.
    path->addArc(r, from * 180 / M_PI, to * 180 / M_PI, true);
    context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    context->restoreGlobalState();
}

void CKnob::drawHandle(CDrawContext* context) {
    CPoint p = valueToPoint();
    if (handleBitmap) {
        CPoint s = handleBitmap->getSize();
        // The bitmap is centred on the handle point, at its own size.
        context->drawBitmap(handleBitmap, CRect(p.x - s.x / 2, p.y - s.y / 2, p.x + s.x / 2, p.y + s.y / 2));
        return;
    }
    context->saveGlobalState();
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    if (drawStyle & kHandleCircleDrawing) {
        // Radius of twice the line width, but at least 2.
        CCoord r = std::max<CCoord>(2, handleLineWidth * 2);
        context->setFillColor(colorHandle);
        context->setFrameColor(colorShadowHandle);
        context->setLineWidth(handleLineWidth);
        context->drawEllipse(CRect(p.x - r, p.y - r, p.x + r, p.y + r), kDrawFilledAndStroked);
    } else {
        CPoint c = viewSize.getCenter();
        context->setLineWidth(handleLineWidth);
        context->setLineStyle(CLineStyle(CLineStyle::kLineCapRound));
        context->setFrameColor(colorShadowHandle);
        // The shadow line is drawn first, one unit right and down, and the handle line goes over
        // it.
        context->drawLine(CPoint(c.x + 1, c.y + 1), CPoint(p.x + 1, p.y + 1));
        context->setFrameColor(colorHandle);
        context->drawLine(c, p);
    }
    context->restoreGlobalState();
}

int32_t CKnob::knobMode() const {
    // The frame's setting wins; a knob that is not yet in a frame uses the default mode.
    if (CFrame* frame = getFrame())
        return frame->getKnobMode();
    return CFrame::getDefaultKnobMode();
}

float CKnob::valueFromPoint(const CPoint& where) const {
    CPoint c = viewSize.getCenter();
    // atan2 with y pointing down matches the angles used by valueToPoint.
    double a = std::atan2(where.y - c.y, where.x - c.x);
    double rel = a - startAngle;
    double range = rangeAngle;
    // Bring the angle into the knob's sweep, measured in the sweep's direction.
    double full = 2 * M_PI;
    if (range >= 0) {
        // rel is brought into 0..2π, measured in the sweep's direction. A point in the gap past
        // the end snaps to whichever end is nearer by angle. With the default sweep, a point
        // straight below is 45° from each end and the tie goes to the start, vmin. A point at 80°
        // is 35° from the end and gives vmax.
        rel = std::fmod(std::fmod(rel, full) + full, full);
        if (rel > range)
            rel = (rel - range) < (full - rel) ? range : 0;
    } else {
        // The same for a sweep that runs anticlockwise, with negative angles.
        rel = -std::fmod(std::fmod(-rel, full) + full, full);
        if (rel < range)
            rel = (range - rel) < (full + rel) ? range : 0;
    }
    // A zero sweep maps every point to vmin.
    double norm = range == 0 ? 0 : rel / range;
    return static_cast<float>(vmin + norm * getRange());
}

CMouseEventResult CKnob::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // The whole drag is one edit, closed by onMouseUp or onMouseCancel.
    beginEdit();
    dragging = true;
    firstPoint = where;
    // Kept for linear dragging and for restoring on cancel.
    startValue = value;
    // In circular mode the value jumps to the pressed angle at once.
    if (knobMode() == kCircularMode)
        changeValue(valueFromPoint(where));
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!dragging)
        return kMouseEventNotHandled;
    if (knobMode() == kLinearMode) {
        // Moving up and moving right both increase the value. 10 units up and 5 right give diff
        // 15, which moves the value by 15 / kLinearDragRange of the range. With Shift, the range
        // is multiplied by zoomFactor.
        CCoord diff = (firstPoint.y - where.y) + (where.x - firstPoint.x);
        CCoord range = kLinearDragRange * ((buttons & kShift) ? zoomFactor : 1.0);
        changeValue(static_cast<float>(startValue + diff / range * getRange()));
    } else {
        changeValue(valueFromPoint(where));
    }
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (!dragging)
        return kMouseEventNotHandled;
    dragging = false;
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseCancel() {
    if (!dragging)
        return kMouseEventNotHandled;
    dragging = false;
    // A cancelled drag puts the value back as it was at the press.
    changeValue(startValue);
    endEdit();
    return kMouseEventHandled;
}

void CKnob::onMouseWheelEvent(MouseWheelEvent& event) {
    if (event.deltaY == 0)
        return;
    // wheelInc is a step in normalized units per wheel unit; Shift takes a tenth of it.
    float step = wheelInc * static_cast<float>(event.deltaY);
    if (event.modifiers.has(ModifierKey::Shift))
        step *= 0.1f;
    beginEdit();
    // Clamped by setValueNormalized. valueChanged is sent even when the value stays at a bound.
    setValueNormalized(getValueNormalized() + step);
    valueChanged();
    endEdit();
    invalid();
    event.consumed = true;
}

void CKnob::onKeyboardEvent(KeyboardEvent& event) {
    if (event.type != EventType::KeyDown)
        return;
    float step = wheelInc * (event.modifiers.has(ModifierKey::Shift) ? 0.1f : 1.f);
    float target;
    switch (event.virt) {
        case VirtualKey::Up:
        case VirtualKey::Right:
            // Arrow keys step the normalized value by wheelInc, a tenth with Shift, clamped to
            // 0..1. Home and End go to vmin and vmax.
            target = vmin + std::clamp(getValueNormalized() + step, 0.f, 1.f) * getRange();
            break;
        case VirtualKey::Down:
        case VirtualKey::Left:
            target = vmin + std::clamp(getValueNormalized() - step, 0.f, 1.f) * getRange();
            break;
        case VirtualKey::Home:
            target = vmin;
            break;
        case VirtualKey::End:
            target = vmax;
            break;
        default:
            return;
    }
    beginEdit();
    setValue(target);
    valueChanged();
    endEdit();
    invalid();
    event.consumed = true;
}

//------------------------------------------------------------------------------------------
// CTextButton
//------------------------------------------------------------------------------------------
CTextButton::CTextButton(const CRect& size, IControlListener* l, int32_t t, UTF8StringPtr ttl, Style s)
    : CControl(size, l, t), title(ttl ? ttl : ""), font(kSystemFont), style(s) {
    // The default gradients run from a light grey to a darker one, and darker still when
    // highlighted. owned adopts each created gradient, so the button holds its only reference.
    gradient = owned(CGradient::create(0, 1, CColor(220, 220, 220), CColor(180, 180, 180)));
    gradientHighlighted = owned(CGradient::create(0, 1, CColor(180, 180, 180), CColor(100, 100, 100)));
    setWantsFocus(true);
}

void CTextButton::setTitle(const UTF8String& t) {
    setAndInvalidate(title, t);
}
void CTextButton::setFont(CFontDesc* f) {
    if (f)
        setAndInvalidate(font, f);
}
void CTextButton::setTextColor(const CColor& c) {
    setAndInvalidate(textColor, c);
}
void CTextButton::setTextColorHighlighted(const CColor& c) {
    setAndInvalidate(textColorHighlighted, c);
}
void CTextButton::setGradient(CGradient* g) {
    setAndInvalidate(gradient, g);
}
void CTextButton::setGradientHighlighted(CGradient* g) {
    setAndInvalidate(gradientHighlighted, g);
}
void CTextButton::setFrameColor(const CColor& c) {
    setAndInvalidate(frameColor, c);
}
void CTextButton::setFrameColorHighlighted(const CColor& c) {
    setAndInvalidate(frameColorHighlighted, c);
}
void CTextButton::setFrameWidth(CCoord w) {
    setAndInvalidate(frameWidth, w);
}
void CTextButton::setRoundRadius(CCoord r) {
    setAndInvalidate(roundRadius, r);
}

void CTextButton::draw(CDrawContext* context) {
    // isOn decides the highlighted look.
    const bool highlight = isOn();
    context->saveGlobalState();
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    CRect r = viewSize;
    // Inset by half the frame width so the stroke, centred on the path, stays inside the view.
    r.inset(frameWidth / 2, frameWidth / 2);
    auto path = owned(context->createGraphicsPath());
    path->addRoundRect(r, roundRadius);
    // The gradient runs from top to bottom.
    if (CGradient* g = highlight ? gradientHighlighted.get() : gradient.get())
        context->fillLinearGradient(path, *g, r.getTopLeft(), r.getBottomLeft());
    if (frameWidth > 0) {
        context->setLineWidth(frameWidth);
        context->setFrameColor(highlight ? frameColorHighlighted : frameColor);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    }
    if (!title.empty()) {
        CRect textRect = viewSize;
        // The text keeps clear of the frame and of the rounded corners.
        textRect.inset(std::max<CCoord>(frameWidth, roundRadius / 2), 0);
        context->setFont(font);
        context->setFontColor(highlight ? textColorHighlighted : textColor);
        context->drawString(title.c_str(), textRect, textAlignment);
    }
    context->restoreGlobalState();
    setDirty(false);
}

CMouseEventResult CTextButton::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // Kept so that a cancel restores the value from before the press.
    entryValue = value;
    beginEdit();
    // A kick button goes to vmax while pressed, while a toggle changes only on release.
    if (style == kKickStyle) {
        value = vmax;
        valueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!isEditing())
        return kMouseEventNotHandled;
    if (style == kKickStyle) {
        // Dragging off a pressed kick button releases it and dragging back presses it again, and
        // each change notifies the listener.
        changeValue(getViewSize().pointInside(where) ? vmax : vmin);
    }
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (!isEditing())
        return kMouseEventNotHandled;
    // A kick button returns to vmin. A toggle flips only when released inside; released outside,
    // it keeps its value, though the edit still closes.
    if (style == kKickStyle) {
        changeValue(vmin);
    } else if (getViewSize().pointInside(where)) {
        // Set directly, with valueChanged sent without the unchanged-value check of changeValue.
        value = isOn() ? vmin : vmax;
        valueChanged();
    }
    invalid();
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseCancel() {
    if (!isEditing())
        return kMouseEventNotHandled;
    changeValue(entryValue);
    endEdit();
    return kMouseEventHandled;
}

void CTextButton::onKeyboardEvent(KeyboardEvent& event) {
    // Only unmodified presses of Return, Enter or Space act, and key releases are ignored.
    if (event.type != EventType::KeyDown || !noModifiers(event) ||
        (event.virt != VirtualKey::Return && event.virt != VirtualKey::Enter && event.virt != VirtualKey::Space))
        return;
    beginEdit();
    if (style == kKickStyle) {
        // A kick button sends a press and a release, vmax then vmin, within one edit.
        value = vmax;
        valueChanged();
        value = vmin;
        valueChanged();
    } else {
        value = isOn() ? vmin : vmax;
        valueChanged();
    }
    endEdit();
    invalid();
    event.consumed = true;
}

}  // namespace VSTGUI
