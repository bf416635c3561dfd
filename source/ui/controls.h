// Tessivane UI layer (this project's own implementation; see base.h): controls.
#pragma once

#include "ui/cview.h"

#include <functional>

namespace VSTGUI {

class CControl;

class IControlListener {
public:
    virtual ~IControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual void controlBeginEdit(CControl* control) {}
    virtual void controlEndEdit(CControl* control) {}
    virtual void controlTagWillChange(CControl* control) {}
    virtual void controlTagDidChange(CControl* control) {}
};

// A view with a value in min..max, a tag and a listener. Edits are bracketed by
// beginEdit/endEdit; nested brackets are counted and the listener hears only the outermost.
class CControl : public CView {
public:
    CControl(const CRect& size, IControlListener* listener = nullptr, int32_t tag = 0, CBitmap* background = nullptr);
    CControl(const CControl& other);

    virtual void setValue(float val);
    float getValue() const { return value; }
    virtual void setValueNormalized(float val);
    float getValueNormalized() const;
    virtual void setMin(float v) { vmin = v; }
    float getMin() const { return vmin; }
    virtual void setMax(float v) { vmax = v; }
    float getMax() const { return vmax; }
    float getRange() const { return vmax - vmin; }
    void setDefaultValue(float v) { defaultValue = v; }
    float getDefaultValue() const { return defaultValue; }
    void setWheelInc(float v) { wheelInc = v; }
    float getWheelInc() const { return wheelInc; }
    // Clamps the value into min..max.
    void bounceValue();

    virtual void setTag(int32_t tag);
    int32_t getTag() const { return tag; }
    void setListener(IControlListener* l) { listener = l; }
    IControlListener* getListener() const { return listener; }

    virtual void beginEdit();
    virtual void endEdit();
    bool isEditing() const { return editing > 0; }
    int32_t getEditing() const { return editing; }
    // Tells the listener that the value changed.
    virtual void valueChanged();

protected:
    // Sets the value and, when that changes it, tells the listener and redraws.
    void changeValue(float val);

    IControlListener* listener;
    int32_t tag;
    float value{0.f};
    float vmin{0.f};
    float vmax{1.f};
    float defaultValue{0.5f};
    float wheelInc{0.1f};
    int32_t editing{0};
};

// A control that shows its value as text in a box.
class CParamDisplay : public CControl {
public:
    enum Style : int32_t {
        kShadowText = 1 << 0,
        k3DIn = 1 << 1,
        k3DOut = 1 << 2,
        kNoTextStyle = 1 << 3,
        kNoDrawStyle = 1 << 4,
        kRoundRectStyle = 1 << 5,
        kNoFrame = 1 << 6,
    };
    using ValueToStringFunction = std::function<bool(float value, std::string& result, CParamDisplay* display)>;

    CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32_t style = 0);
    CParamDisplay(const CParamDisplay& other) = default;

    void setFont(CFontDesc* font);
    CFontDesc* getFont() const { return font; }
    void setFontColor(const CColor& c);
    CColor getFontColor() const { return fontColor; }
    void setBackColor(const CColor& c);
    CColor getBackColor() const { return backColor; }
    void setFrameColor(const CColor& c);
    CColor getFrameColor() const { return frameColor; }
    void setHoriAlign(CHoriTxtAlign a);
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    void setStyle(int32_t s);
    int32_t getStyle() const { return style; }
    void setRoundRectRadius(CCoord r) { roundRectRadius = r; }
    CCoord getRoundRectRadius() const { return roundRectRadius; }
    void setFrameWidth(CCoord w) { frameWidth = w; }
    CCoord getFrameWidth() const { return frameWidth; }
    void setTextInset(const CPoint& p) { textInset = p; }
    CPoint getTextInset() const { return textInset; }
    void setPrecision(uint8_t p) { precision = p; }
    uint8_t getPrecision() const { return precision; }
    void setValueToStringFunction(ValueToStringFunction f) { valueToString = std::move(f); }

    void draw(CDrawContext* context) override;
    CView* newCopy() const override { return new CParamDisplay(*this); }

protected:
    void drawBack(CDrawContext* context);
    void drawPlatformText(CDrawContext* context, const std::string& text);
    virtual std::string getDisplayText() const;

    SharedPointer<CFontDesc> font;
    CColor fontColor{kWhiteCColor};
    CColor backColor{kBlackCColor};
    CColor frameColor{kBlackCColor};
    CHoriTxtAlign horiAlign{kCenterText};
    int32_t style;
    CCoord roundRectRadius{6};
    CCoord frameWidth{1};
    CPoint textInset;
    uint8_t precision{2};
    ValueToStringFunction valueToString;
};

// Static text, optionally shortened with ".." at its head or tail to fit its width.
class CTextLabel : public CParamDisplay {
public:
    enum TextTruncateMode { kTruncateNone = 0, kTruncateHead, kTruncateTail };

    CTextLabel(const CRect& size, UTF8StringPtr text = nullptr, CBitmap* background = nullptr, int32_t style = 0);
    CTextLabel(const CTextLabel& other) = default;

    virtual void setText(const UTF8String& text);
    const UTF8String& getText() const { return text; }
    void setTextTruncateMode(TextTruncateMode m);
    TextTruncateMode getTextTruncateMode() const { return truncateMode; }
    // The text as drawn in the label's width with its font.
    UTF8String getTruncatedText() const;

    CView* newCopy() const override { return new CTextLabel(*this); }

protected:
    std::string getDisplayText() const override;
    UTF8String text;
    TextTruncateMode truncateMode{kTruncateNone};
};

// The edit field of a text edit while it is being edited.
class IPlatformTextEdit {
public:
    virtual ~IPlatformTextEdit() = default;
    virtual UTF8String getText() const = 0;
    virtual bool setText(const UTF8String& text) = 0;
};

// A text field edited inside the frame. Editing starts when the field takes the keyboard
// focus (a click on it, Tab, setFocusView, or Return while focused) with its whole text
// selected, so that typing replaces it, and ends with Return or Enter (the text is taken),
// Escape (the text it had when editing began comes back) or a loss of focus (the text is
// taken). While editing, the frame holds the keyboard and the field takes: every printable
// character and Space (replacing the selection), Backspace and Delete (the selection, else one
// character), Left/Right and Home/End (with Shift they extend the selection), Control+A
// (select all), Escape, Return and Enter; it leaves every other key to the frame's parents
// and the host. The listener hears valueChanged when the text is taken, and at every change
// of the text with immediate text change.
//
// While editing, the mouse works in the text too: a press places the caret at the nearest
// character boundary (UTF-8 code points), a drag selects from there, and Shift+press moves the
// selection's end (the caret) to the press. The press that opens the field only opens it, with
// the whole text selected, as the keyboard does.
//
// The edited text is drawn in the text rectangle (the view inset by the text inset) and clipped
// to it. Text wider than that scrolls sideways, as little as needed to keep the caret inside:
// Home shows its start, End its end. The caret is a filled rectangle in the font colour, at
// least one device pixel and about one unit wide, with its edges on whole device pixels (so it
// shows at every zoom, and a partial redraw draws it as a whole one does); it is drawn while
// nothing is selected and does not blink. A field that is not being edited shows its text as a
// label does (truncated as its truncate mode says) or its placeholder.
class CTextEdit : public CTextLabel {
public:
    using StringToValueFunction = std::function<bool(UTF8StringPtr text, float& result, CTextEdit* textEdit)>;

    CTextEdit(const CRect& size, IControlListener* listener, int32_t tag, UTF8StringPtr text = nullptr,
              CBitmap* background = nullptr, int32_t style = 0);
    CTextEdit(const CTextEdit& other);
    ~CTextEdit() override;

    void setStringToValueFunction(StringToValueFunction f) { stringToValue = std::move(f); }
    void setImmediateTextChange(bool state) { immediateTextChange = state; }
    bool getImmediateTextChange() const { return immediateTextChange; }
    void setPlaceholderString(const UTF8String& s) { placeholder = s; }
    const UTF8String& getPlaceholderString() const { return placeholder; }
    void setText(const UTF8String& text) override;
    void setValue(float val) override;

    // The edit field while editing, or null.
    IPlatformTextEdit* getPlatformTextEdit() const;
    bool isTextEditing() const { return platformEdit != nullptr; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    void onKeyboardEvent(KeyboardEvent& event) override;
    void takeFocus() override;
    void looseFocus() override;
    bool needsKeyboard() const override { return isTextEditing(); }
    CView* newCopy() const override { return new CTextEdit(*this); }

    // While editing: the selected byte range of the edited text (start == end: none; the caret
    // is at `caret`, one end of the range).
    struct Selection {
        size_t start{0}, end{0}, caret{0};
    };
    Selection getSelection() const;
    // While editing: how far text wider than the text rectangle is moved to the left (units;
    // 0 while it fits), so that the caret stays inside the rectangle.
    CCoord getTextScroll() const;

    // The caret's width in units (it covers at least one device pixel whatever the zoom), and
    // the room kept for it at the right end of the text rectangle.
    static constexpr CCoord kCaretWidth = 1;

    // True when the last editing ended with Return.
    bool bWasReturnPressed{false};

private:
    class Field;
    // Where the edited text lies: the text rectangle, the x of the text's start (aligned, or
    // scrolled when the text is wider) and its width.
    struct EditLayout;
    EditLayout editLayout() const;
    // The scroll that keeps the caret in the text rectangle, starting from the one kept.
    CCoord scrollForCaret() const;
    // The boundary nearest to an x of the view's coordinates.
    size_t boundaryAt(CCoord x) const;
    // Keeps the scroll that shows the caret and redraws the field.
    void followCaret();
    void drawEditedText(CDrawContext* context, const CRect& textRect);
    void finishEditing(bool takeText);
    void takeText(const std::string& newText);
    // Applies an editing key to the field; false for a key the field leaves alone.
    bool editKey(const KeyboardEvent& e, bool apply);

    std::unique_ptr<Field> platformEdit;
    StringToValueFunction stringToValue;
    UTF8String placeholder;
    UTF8String textBeforeEditing;
    bool immediateTextChange{false};
    bool finishing{false};
};

// A rotary control drawn with a line or circle handle, a corona, or bitmaps.
class CKnob : public CControl {
public:
    enum DrawStyle : int32_t {
        kLegacyHandleLineDrawing = 0,
        kHandleCircleDrawing = 1 << 0,
        kCoronaDrawing = 1 << 1,
        kCoronaFromCenter = 1 << 2,
        kCoronaInverted = 1 << 3,
        kCoronaLineDashDot = 1 << 4,
        kCoronaOutline = 1 << 5,
        kCoronaLineCapButt = 1 << 6,
        kSkipHandleDrawing = 1 << 7,
    };
    // Pixels of linear drag for the whole range; Shift divides the speed by the zoom factor.
    static constexpr CCoord kLinearDragRange = 200;

    CKnob(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* background, CBitmap* handle,
          const CPoint& offset = CPoint(0, 0), int32_t drawStyle = kLegacyHandleLineDrawing);
    CKnob(const CKnob& other) = default;

    // Angles in radians, growing clockwise on screen; the default runs from lower left (135
    // degrees) through the top to lower right (270 degrees of range).
    void setStartAngle(float a) { startAngle = a; }
    float getStartAngle() const { return startAngle; }
    void setRangeAngle(float a) { rangeAngle = a; }
    float getRangeAngle() const { return rangeAngle; }
    void setDrawStyle(int32_t s) { drawStyle = s; }
    int32_t getDrawStyle() const { return drawStyle; }
    void setColorHandle(const CColor& c) { colorHandle = c; }
    CColor getColorHandle() const { return colorHandle; }
    void setColorShadowHandle(const CColor& c) { colorShadowHandle = c; }
    CColor getColorShadowHandle() const { return colorShadowHandle; }
    void setCoronaColor(const CColor& c) { coronaColor = c; }
    CColor getCoronaColor() const { return coronaColor; }
    void setHandleLineWidth(CCoord w) { handleLineWidth = w; }
    CCoord getHandleLineWidth() const { return handleLineWidth; }
    void setCoronaInset(CCoord i) { coronaInset = i; }
    void setInsetValue(CCoord i) { insetValue = i; }
    void setZoomFactor(float f) { zoomFactor = f; }
    void setHandleBitmap(CBitmap* b) { handleBitmap = b; }
    CBitmap* getHandleBitmap() const { return handleBitmap; }

    // The point on the handle's circle for the current value, in view coordinates.
    CPoint valueToPoint() const;

    void draw(CDrawContext* context) override;
    virtual void drawHandle(CDrawContext* context);
    virtual void drawCorona(CDrawContext* context);
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    void onMouseWheelEvent(MouseWheelEvent& event) override;
    void onKeyboardEvent(KeyboardEvent& event) override;
    CView* newCopy() const override { return new CKnob(*this); }

protected:
    int32_t knobMode() const;
    float valueFromPoint(const CPoint& where) const;

    SharedPointer<CBitmap> handleBitmap;
    CPoint offset;
    int32_t drawStyle;
    float startAngle;
    float rangeAngle;
    CColor colorHandle{kWhiteCColor};
    CColor colorShadowHandle{kGreyCColor};
    CColor coronaColor{kWhiteCColor};
    CCoord handleLineWidth{1};
    CCoord coronaInset{0};
    CCoord insetValue{3};
    float zoomFactor{1.5f};
    // drag state
    CPoint firstPoint;
    float startValue{0};
    bool dragging{false};
};

// A push button (kick: value max while pressed, min on release) or a toggle (on/off), drawn
// as a rounded gradient box with a frame and a title.
class CTextButton : public CControl {
public:
    enum Style { kKickStyle = 0, kOnOffStyle };

    CTextButton(const CRect& size, IControlListener* listener = nullptr, int32_t tag = -1,
                UTF8StringPtr title = nullptr, Style style = kKickStyle);
    CTextButton(const CTextButton& other) = default;

    void setTitle(const UTF8String& t);
    const UTF8String& getTitle() const { return title; }
    void setFont(CFontDesc* f);
    CFontDesc* getFont() const { return font; }
    void setTextColor(const CColor& c);
    CColor getTextColor() const { return textColor; }
    void setTextColorHighlighted(const CColor& c);
    CColor getTextColorHighlighted() const { return textColorHighlighted; }
    void setGradient(CGradient* g);
    CGradient* getGradient() const { return gradient; }
    void setGradientHighlighted(CGradient* g);
    CGradient* getGradientHighlighted() const { return gradientHighlighted; }
    void setFrameColor(const CColor& c);
    CColor getFrameColor() const { return frameColor; }
    void setFrameColorHighlighted(const CColor& c);
    CColor getFrameColorHighlighted() const { return frameColorHighlighted; }
    void setFrameWidth(CCoord w);
    CCoord getFrameWidth() const { return frameWidth; }
    void setRoundRadius(CCoord r);
    CCoord getRoundRadius() const { return roundRadius; }
    void setStyle(Style s) { style = s; }
    Style getStyle() const { return style; }
    void setTextAlignment(CHoriTxtAlign a) { textAlignment = a; }
    CHoriTxtAlign getTextAlignment() const { return textAlignment; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    void onKeyboardEvent(KeyboardEvent& event) override;
    CView* newCopy() const override { return new CTextButton(*this); }

protected:
    // On (and drawn highlighted) while the value is in the upper half of the range.
    bool isOn() const { return value > vmin + getRange() * 0.5f; }

    UTF8String title;
    SharedPointer<CFontDesc> font;
    CColor textColor{kBlackCColor};
    CColor textColorHighlighted{kWhiteCColor};
    SharedPointer<CGradient> gradient;
    SharedPointer<CGradient> gradientHighlighted;
    CColor frameColor{kBlackCColor};
    CColor frameColorHighlighted{kBlackCColor};
    CCoord frameWidth{1};
    CCoord roundRadius{5};
    Style style;
    CHoriTxtAlign textAlignment{kCenterText};
    float entryValue{0};
};

}  // namespace VSTGUI
