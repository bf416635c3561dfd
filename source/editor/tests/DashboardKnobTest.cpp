// The dashboard knobs: the face's geometry and arcs, the wheel rules, and the algorithm knob's
// item stepping, value text, tooltip and keys.
#include "SkinFixture.h"

#include "editor/DashboardKnob.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// Counts the edit calls a control makes to its listener.
struct EditLog : IControlListener {
    int begins = 0, changes = 0, ends = 0;
    // Each valueChanged call stores the control's normalized value, so a test can check exactly
    // what was sent, not just how often.
    std::vector<float> values;
    void valueChanged(CControl* c) override {
        ++changes;
        values.push_back(c->getValueNormalized());
    }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
};

// An edit controller with one list parameter of five items (id 5) and one of thirteen (id 13).
class ListController : public Steinberg::Vst::EditController {
public:
    ListController() {
        using namespace Steinberg::Vst;
        auto list = [this](ParamID id, std::initializer_list<const char16_t*> items) {
            // Every parameter gets the same title; its item count alone sets how many steps the
            // list has.
            auto* p = new StringListParameter(reinterpret_cast<const TChar*>(u"List"), id);
            for (const char16_t* item : items)
                p->appendString(reinterpret_cast<const TChar*>(item));
            parameters.addParameter(p);
        };
        // Id 5 has five items and matches the knobs below built with tag 5 and four steps. Id 13
        // has thirteen items.
        list(5, {u"Warm Hall", u"Deep Hall", u"Plate", u"Room", u"Cathedral"});
        list(13, {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12", u"13"});
    }
};

std::vector<DrawRecord> drawn(CView& view) {
    auto context = CRecordingDrawContext::create(CPoint(200, 200));
    view.draw(context);
    return context->getRecords();
}

// The filter keeps the records of one kind in their drawn order.
std::vector<DrawRecord> of(const std::vector<DrawRecord>& records, DrawRecord::Kind kind) {
    std::vector<DrawRecord> out;
    for (const auto& r : records)
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

TEST(DashboardKnob, A56UnitFaceHasThePointerFromThreeTenthsToFourFifthsOfItsRadius) {
    DashboardKnob knob(CRect(0, 0, 56, 56), nullptr, 1, nullptr);
    knob.applyTheme(themePalette(11), nullptr);
    knob.setValueNormalized(0.5f);
    const auto records = drawn(knob);
    // The face: a filled circle of radius 22.91 about the centre in the face colour.
    const double R = 56 / 2.0 - 0.75 - 2.38 / 2 - 2.38 / 2 - 1.96;
    bool face = false;
    // The face is the filled ellipse in palette 11's colour 15. It is accepted only if its width
    // is 2R and it is centred on 28,28.
    for (const auto& r : of(records, DrawRecord::Ellipse))
        if (r.style == kDrawFilled && r.fillColor == themePalette(11).color(15))
            face = std::abs(r.rect.getWidth() - 2 * R) < 1e-6 && std::abs(r.rect.getCenter().x - 28) < 1e-9 &&
                   std::abs(r.rect.getCenter().y - 28) < 1e-9;
    EXPECT_TRUE(face);
    const auto lines = of(records, DrawRecord::Line);
    // The arcs are recorded as Lines, a separate kind, so the single Line record is the pointer.
    ASSERT_EQ(lines.size(), 1u);  // the pointer
    const DrawRecord& pointer = lines.back();
    // The pointer's numbers are all fractions of R: 0.12 x 22.91 = 2.749 for its width, 0.3 x
    // 22.91 = 6.873 for its inner end and 0.82 x 22.91 = 18.786 for its outer end.
    EXPECT_NEAR(pointer.lineWidth, 2.749, 1e-3);
    EXPECT_EQ(pointer.frameColor, themePalette(11).color(4));
    auto distance = [](const CPoint& p) { return std::hypot(p.x - 28, p.y - 28); };
    EXPECT_NEAR(distance(pointer.points[0]), 6.873, 1e-3);
    EXPECT_NEAR(distance(pointer.points[1]), 18.786, 1e-3);
    // At value 0.5 the pointer is straight up.
    EXPECT_NEAR(pointer.points[1].x, 28, 1e-5);
    EXPECT_LT(pointer.points[1].y, 28);
}

TEST(DashboardKnob, SmallKnobsDrawNoFace) {
    struct Case {
        CRect size;
        bool face;
    } cases[] = {{CRect(0, 0, 16, 16), true}, {CRect(0, 0, 14, 14), false}, {CRect(0, 0, 8, 100), false}};
    for (const auto& c : cases) {
        DashboardKnob knob(c.size, nullptr, 1, nullptr);
        EXPECT_EQ(of(drawn(knob), DrawRecord::Ellipse).empty(), !c.face) << c.size.getWidth();
    }
}

TEST(DashboardKnob, ArcsAreSevenAndAHalfDegreeSegmentsOfTrackAndValue) {
    DashboardKnob knob(CRect(0, 0, 56, 56), nullptr, 1, nullptr);
    knob.applyTheme(themePalette(11), nullptr);
    // The track is palette colour 6 mixed 0.45 toward colour 1. The value arc is drawn in colour
    // 7.
    const CColor track = mixColor(themePalette(11).color(6), themePalette(11).color(1), 0.45);
    const CColor arc = themePalette(11).color(7);
    struct Case {
        float value;
        size_t trackSegments, arcSegments;
    } cases[] = {
        {0.f, 36, 0},           // only the track: 270 degrees in 36 segments
        {1.f, 0, 36},           // only the value arc
        {0.7f / 270.f, 36, 0},  // a value arc of 0.75 degrees or less is not drawn
        {0.8f / 270.f, 36, 1}, {0.5f, 18, 18},
    };
    for (const auto& c : cases) {
        knob.setValueNormalized(c.value);
        size_t trackSegments = 0, arcSegments = 0;
        for (const auto& r : of(drawn(knob), DrawRecord::Lines)) {
            EXPECT_EQ(r.lineCap, CLineStyle::kLineCapRound);
            (r.frameColor == track ? trackSegments : arcSegments) += r.points.size() / 2;
            if (r.frameColor != track) {
                EXPECT_EQ(r.frameColor, arc);
            }
        }
        EXPECT_EQ(trackSegments, c.trackSegments) << c.value;
        EXPECT_EQ(arcSegments, c.arcSegments) << c.value;
    }
}

TEST(DashboardKnob, BeforeItsFirstThemeItDrawsWithItsHandleColours) {
    DashboardKnob knob(CRect(0, 0, 56, 56), nullptr, 1, nullptr);
    knob.setColorHandle(CColor(200, 100, 0, 255));
    knob.setColorShadowHandle(CColor(0, 0, 0, 255));
    const KnobColors k = knob.knobColors();
    // Before any theme, the face is the handle colour at a tenth: 200 becomes 20 and 100 becomes
    // 10. The value arc is the handle colour itself.
    EXPECT_EQ(k.face, CColor(20, 10, 0, 255));
    EXPECT_EQ(k.valueArc, CColor(200, 100, 0, 255));
    EXPECT_EQ(k.track, mixColor(k.face, CColor(200, 100, 0, 255), 0.3));
    // The light skin darkens the face towards colour 6.
    knob.applyTheme(themePalette(4), nullptr);
    // For skin 4, the face is palette colour 15 mixed 0.3 toward colour 6.
    EXPECT_EQ(knob.knobColors().face, mixColor(themePalette(4).color(15), themePalette(4).color(6), 0.3));
}

TEST(DashboardKnob, OnlyCtrlWheelTurnsIt) {
    EditLog log;
    DashboardKnob knob(CRect(0, 0, 56, 56), &log, 1, nullptr);
    knob.setValueNormalized(0.5f);
    MouseWheelEvent plain;
    plain.deltaY = 1;
    knob.onMouseWheelEvent(plain);
    // A plain wheel event is left unconsumed, so it can reach whatever handles scrolling above the
    // knob.
    EXPECT_FALSE(plain.consumed.value);
    EXPECT_EQ(log.changes, 0);
    MouseWheelEvent ctrl;
    ctrl.deltaY = 1;
    ctrl.modifiers.add(ModifierKey::Control);
    knob.onMouseWheelEvent(ctrl);
    EXPECT_TRUE(ctrl.consumed.value);
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.changes, 1);
    // One Ctrl+wheel step makes one complete edit: a begin, one change and an end.
    EXPECT_EQ(log.ends, 1);
    EXPECT_GT(knob.getValueNormalized(), 0.5f);
}

TEST(DashboardAlgorithmKnob, TakesOnlyItemValues) {
    DashboardAlgorithmKnob knob(CRect(0, 0, 94, 84), nullptr, 5, nullptr, 4, "TYPE", nullptr);
    // With four steps the stops lie at quarters. 0.124 x 4 = 0.496 rounds to 0, and 0.126 x 4 =
    // 0.504 rounds to 0.25.
    for (float v : {0.f, 0.1f, 0.124f, 0.126f, 0.3f, 0.49f, 0.62f, 0.875f, 0.9f, 1.f}) {
        knob.setValue(v);
        const float k = knob.getValue() * 4;
        EXPECT_FLOAT_EQ(k, std::round(k)) << v;
        EXPECT_NEAR(knob.getValue(), std::round(v * 4) / 4, 1e-6) << v;
    }
    // The step count is used as it is: twelve steps give thirteen stops.
    DashboardAlgorithmKnob twelve(CRect(0, 0, 94, 84), nullptr, 13, nullptr, 12, "", nullptr);
    std::set<float> stops;
    // Sampling 1001 evenly spaced values finds exactly thirteen distinct stops.
    for (int i = 0; i <= 1000; ++i)
        stops.insert(twelve.snapToItem(i / 1000.f));
    EXPECT_EQ(stops.size(), 13u);
    // Without steps, or on a range that does not increase, nothing snaps.
    DashboardAlgorithmKnob none(CRect(0, 0, 94, 84), nullptr, 5, nullptr, 0, "", nullptr);
    EXPECT_FLOAT_EQ(none.snapToItem(0.33f), 0.33f);
    twelve.setMin(1);
    // With min equal to max the range does not increase, so snapToItem passes the value through
    // unchanged.
    twelve.setMax(1);
    EXPECT_FLOAT_EQ(twelve.snapToItem(0.33f), 0.33f);
}

TEST(DashboardAlgorithmKnob, KeysAndCtrlWheelStepOneItemInOneEdit) {
    EditLog log;
    DashboardAlgorithmKnob knob(CRect(0, 0, 94, 84), &log, 5, nullptr, 4, "TYPE", nullptr);
    auto key = [&](VirtualKey k, bool shift = false) {
        KeyboardEvent e;
        e.virt = k;
        if (shift)
            e.modifiers.add(ModifierKey::Shift);
        knob.onKeyboardEvent(e);
        return e.consumed.value;
    };
    knob.setValue(1.f);
    EXPECT_TRUE(key(VirtualKey::Up));
    // Up at the last item is still consumed, but the value stays put.
    EXPECT_FLOAT_EQ(knob.getValue(), 1.f);  // stays at the last item
    EXPECT_TRUE(key(VirtualKey::Home));
    EXPECT_FLOAT_EQ(knob.getValue(), 0.f);
    EXPECT_TRUE(key(VirtualKey::Right));
    EXPECT_FLOAT_EQ(knob.getValue(), 0.25f);
    EXPECT_TRUE(key(VirtualKey::End));
    EXPECT_FLOAT_EQ(knob.getValue(), 1.f);
    EXPECT_TRUE(key(VirtualKey::Down));
    EXPECT_FLOAT_EQ(knob.getValue(), 0.75f);
    // Five key presses make five begin and end pairs. That includes the Up press that did not move
    // the value.
    EXPECT_EQ(log.begins, 5);
    EXPECT_EQ(log.ends, 5);

    MouseWheelEvent wheel;
    wheel.deltaY = -1;
    wheel.modifiers.add(ModifierKey::Control);
    knob.onMouseWheelEvent(wheel);
    EXPECT_TRUE(wheel.consumed.value);
    // A Ctrl+wheel delta of -1 steps down one item, from 0.75 to 0.5.
    EXPECT_FLOAT_EQ(knob.getValue(), 0.5f);
    MouseWheelEvent plain;
    plain.deltaY = 1;
    knob.onMouseWheelEvent(plain);
    EXPECT_FALSE(plain.consumed.value);
    EXPECT_FLOAT_EQ(knob.getValue(), 0.5f);

    // Without steps the wheel does nothing, the arrows are used up without a change, and Home
    // and End still reach the ends.
    DashboardAlgorithmKnob none(CRect(0, 0, 94, 84), nullptr, 5, nullptr, 0, "", nullptr);
    none.setValue(0.4f);
    MouseWheelEvent w;
    w.deltaY = 1;
    w.modifiers.add(ModifierKey::Control);
    none.onMouseWheelEvent(w);
    EXPECT_FALSE(w.consumed.value);
    KeyboardEvent up;
    up.virt = VirtualKey::Up;
    none.onKeyboardEvent(up);
    EXPECT_TRUE(up.consumed.value);
    // Without steps, the arrow key is consumed and the value is left alone.
    EXPECT_FLOAT_EQ(none.getValue(), 0.4f);
    KeyboardEvent end;
    end.virt = VirtualKey::End;
    none.onKeyboardEvent(end);
    EXPECT_FLOAT_EQ(none.getValue(), 1.f);
}

TEST(DashboardAlgorithmKnob, TheTooltipIsTheControllersValueText) {
    auto controller = Steinberg::owned(new ListController());
    DashboardAlgorithmKnob labelled(CRect(0, 0, 94, 84), nullptr, 5, nullptr, 4, "TYPE", controller);
    labelled.setValue(0.5f);
    // At 0.5 with four steps the knob sits on item 2, the third string of parameter 5.
    EXPECT_EQ(labelled.valueText(), "Plate");
    EXPECT_EQ(labelled.getTooltipText(), std::string("TYPE: Plate") + DashboardAlgorithmKnob::kTooltipSuffix);
    DashboardAlgorithmKnob bare(CRect(0, 0, 94, 84), nullptr, 5, nullptr, 4, "", controller);
    bare.setValue(1.f);
    // With an empty label, the "label: " prefix is dropped from the tooltip.
    EXPECT_EQ(bare.getTooltipText(), std::string("Cathedral") + DashboardAlgorithmKnob::kTooltipSuffix);
    EXPECT_EQ(bare.getTooltipText(), "Cathedral | drag, arrows or Ctrl+wheel: one item; plain wheel scrolls");
    // The text is drawn under the knob, in palette colour 4.
    const auto strings = of(drawn(bare), DrawRecord::String);
    // Only one string is drawn, and it is the value text without the label.
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].text, "Cathedral");
    // No controller: no text, no tooltip.
    DashboardAlgorithmKnob alone(CRect(0, 0, 94, 84), nullptr, 5, nullptr, 4, "TYPE", nullptr);
    alone.setValue(0.5f);
    EXPECT_TRUE(alone.valueText().empty());
    // Without a controller there is no text to look up, so both the value text and the tooltip
    // come out empty.
    EXPECT_TRUE(alone.getTooltipText().empty());
}

TEST(DashboardAlgorithmKnob, AChangeTheControllerAlreadyHasIsNotSentAgain) {
    auto controller = Steinberg::owned(new ListController());
    EditLog log;
    DashboardAlgorithmKnob knob(CRect(0, 0, 94, 84), &log, 5, nullptr, 4, "", controller);
    // The controller already holds the last item before the key is pressed.
    controller->setParamNormalized(5, 1.0);
    knob.setValue(1.f);
    KeyboardEvent up;
    up.virt = VirtualKey::Up;  // already at the last item, which the controller has
    knob.onKeyboardEvent(up);
    EXPECT_EQ(log.changes, 0);
    // The edit is still opened and closed, but no change is sent, because the controller already
    // has that value.
    EXPECT_EQ(log.begins, 1);
    KeyboardEvent down;
    down.virt = VirtualKey::Down;
    knob.onKeyboardEvent(down);
    EXPECT_EQ(log.changes, 1);
    // Down sends the previous item, 0.75, as the edit's one change.
    EXPECT_FLOAT_EQ(log.values.back(), 0.75f);
}

TEST(DashboardText, WrapLabelSplitsAtABlankOrTheLimit) {
    struct Case {
        std::string text;
        int limit;
        std::string first, second;
    } cases[] = {
        {"Short", 12, "Short", ""},
        {"Diminished Half Whole", 12, "Diminished", "Half Whole"},
        // The 13th character is the blank: 12 characters, then the 9 after it.
        {"Abcdefghijkl mnopqrstu", 12, "Abcdefghijkl", "mnopqrstu"},
        // No blank: the limit, then the rest cut to limit - 2 and "..".
        {"abcdefghijklmnopqrstuvwxyz0123", 10, "abcdefghij", "klmnopqr.."},
        // A blank before limit / 3 is not used.
        {"ab cdefghijklmnop", 10, "ab cdefghi", "jklmnop"},
    };
    for (const auto& c : cases) {
        // wrapLabel returns the two lines as a pair. The second line is empty when the text fits
        // on the first.
        const auto [first, second] = wrapLabel(c.text, c.limit);
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

TEST(DashboardText, Utf16SurrogatePairsBecomeOneSequenceAndLoneOnesTheirOwnValue) {
    const char16_t pair[] = {u'A', 0xD83C, 0xDFB5, u'B', 0};
    // A surrogate pair becomes one four-byte UTF-8 sequence between the A and the B.
    EXPECT_EQ(utf16ToUtf8(pair),
              "A\xF0\x9F\x8E\xB5"
              "B");
    const char16_t lone[] = {0xD83C, u'x', 0xDC00, 0};
    // A lone surrogate of either kind is encoded as a three-byte sequence of its own value, and
    // the x between them is kept as is.
    EXPECT_EQ(utf16ToUtf8(lone),
              "\xED\xA0\xBC"
              "x"
              "\xED\xB0\x80");
    const char16_t accent[] = {0x00E9, 0x20AC, 0};
    // Characters outside ASCII but below the surrogate range become two-byte and three-byte
    // sequences.
    EXPECT_EQ(utf16ToUtf8(accent), "\xC3\xA9\xE2\x82\xAC");
    // A high surrogate in the buffer's last unit has no partner within the buffer.
    std::vector<char16_t> full(128, u'a');
    full[127] = 0xD83C;
    // The length is passed explicitly and the buffer has no terminator. Its final high surrogate
    // has no partner, so it is encoded alone as three bytes.
    EXPECT_EQ(utf16ToUtf8(full.data(), full.size()), std::string(127, 'a') + "\xED\xA0\xBC");
}

}  // namespace
