// The command buttons of opened editors, as the host sees them through its component handler:
// resets, randomising and locks as edits, navigation and zoom, the workspace in every open
// editor, and the controller state that carries it. The editors open offscreen on the small UI
// description in command-ui/, which holds every command button and role view.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "editor/CommandTags.h"
#include "editor/CompiledSkinImages.h"
#include "editor/LockGroups.h"
#include "editor/ParameterRandomizer.h"
#include "editor/ProportionalEditor.h"
#include "editor/Workspace.h"
#include "editor/WorkspaceDisplay.h"
#include "editor/tests/EditorHost.h"
#include "frame/Controller.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"
#include "testhost/bytestream.h"
#include "testhost/componenthandler.h"
#include "testhost/connection.h"
#include "testhost/hostapplication.h"
#include "ui/scrollview.h"

using namespace Steinberg;
using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using Kind = testhost::ComponentHandler::Kind;
using Call = testhost::ComponentHandler::Call;

namespace testhost {

// Lets gtest compare whole vectors of recorded calls with EXPECT_EQ; it lives in testhost so
// argument-dependent lookup finds it. The value is compared with ==, so every expected normalized
// value must match the controller's bit for bit.
bool operator==(const ComponentHandler::Call& a, const ComponentHandler::Call& b) {
    return a.kind == b.kind && a.id == b.id && a.value == b.value && a.flags == b.flags;
}

// Prints a mismatching call in gtest's failure output, with the kind shown as its integer.
std::ostream& operator<<(std::ostream& out, const ComponentHandler::Call& c) {
    return out << "{kind " << static_cast<int>(c.kind) << ", id " << c.id << ", value " << c.value << ", flags "
               << c.flags << "}";
}

}  // namespace testhost

namespace {

using Steinberg::Vst::ParamID;

// Leading word of every hand-built controller state below; the states saved back in
// OldControllerStatesComeBackAsVersion5 begin with it as well.
constexpr std::int32_t kMagic = 0x56475531;
constexpr std::uint64_t kClock = 0x0000001234ABCDEFull;  // low 32 bits seed the randomiser
// The low 32 bits of kClock (0x0000001234ABCDEF masked to 0x34ABCDEF); tests start their expected
// draw from this seed.
constexpr std::uint32_t kClockSeed = 0x34ABCDEF;

// The host's record of one parameter written as one gesture.
void expectGesture(std::vector<Call>& calls, ParamID id, double value) {
    // Begin and end carry only the id; the value rides on the perform call alone, as the handler
    // records it.
    calls.push_back({Kind::BeginEdit, id});
    calls.push_back({Kind::PerformEdit, id, value});
    calls.push_back({Kind::EndEdit, id});
}

// A display that counts what the workspace tells it and may call back into the controller
// while the workspace is being pushed.
class ProbeDisplay : public CView, public gui::WorkspaceDisplay {
public:
    // A 10 x 10 view, so it can be added to an editor's frame and reached by the workspace push
    // like any display there.
    ProbeDisplay() : CView(CRect(0, 0, 10, 10)) {}
    // Counts every call, true or false, and may run a test's callback in the middle of the push
    // that made it.
    void setActive(bool a) override {
        ++activations;
        active = a;
        if (onActivate)
            onActivate();
    }
    void setHistorySeconds(double s) override { seconds = s; }
    void setReducedMotion(bool r) override { reduced = r; }

    // How often setActive ran; the re-entrancy test reads it to see whether a nested push got
    // through.
    int activations = 0;
    bool active = false;
    double seconds = 0;
    bool reduced = false;
    // Empty by default; a test sets it to call back into the controller while the push is still
    // running.
    std::function<void()> onActivate;
};

// Each test gets a fresh controller, recording handler and connection peer, and editors made from
// them as a host makes them.
class CommandFixture : public ::testing::Test {
protected:
    // The controller is initialised and connected before any editor opens; the profile request in
    // the reset test leaves through this peer.
    void SetUp() override {
        ASSERT_EQ(controller->initialize(static_cast<Vst::IHostApplication*>(host.get())), kResultOk);
        ASSERT_EQ(controller->connect(peer), kResultOk);
        controller->setComponentHandler(handler);
        // Editors made after this load the small command UI, which holds every command button the
        // tests press.
        controller->resourceFolder = TESSIVANE_COMMAND_UI;
        gui::registerCompiledSkinImages();  // the skin an opening editor loads
        // A fixed clock, so the first randomise of a test always starts from kClockSeed.
        setMonotonicClock([] { return kClock; });
    }
    // Closes any editor that still has a frame and detaches its plug frame, then releases the
    // editors before the controller is disconnected and terminated. The clock goes back to its
    // default through an empty function.
    void TearDown() override {
        for (auto& [editor, plugFrame] : editors) {
            if (editor->getFrame())
                editor->close();
            editor->setFrame(nullptr);
        }
        editors.clear();
        setMonotonicClock({});
        controller->disconnect(peer);
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }

    // An editor opened offscreen in a host that resizes at once, at a content scale.
    ProportionalEditor* openEditor(double scale = 1.0) {
        // A view other than a ProportionalEditor fails the test, and the caller gets null.
        auto* editor = dynamic_cast<ProportionalEditor*>(controller->createView("editor"));
        EXPECT_NE(editor, nullptr);
        if (editor == nullptr)
            return nullptr;
        // Each editor gets its own plug frame, which records the resize requests the editor makes.
        auto plugFrame = Steinberg::owned(new morvaskelde::vudozizudiru::test_support::FakePlugFrame());
        editor->setFrame(plugFrame);
        // The scale is set only when it differs from 1, before open, so the editor opens at that
        // scale.
        if (scale != 1.0)
            editor->setContentScaleFactor(static_cast<float>(scale));
        EXPECT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
        // owned() takes over the reference createView returned, so the fixture holds the editor
        // until TearDown.
        editors.push_back({Steinberg::owned(editor), plugFrame});
        // Clears what opening recorded, so each test sees only the calls its own actions cause.
        handler->clear();
        return editor;
    }
    // Linear search over the open editors; an editor that this fixture did not open throws.
    morvaskelde::vudozizudiru::test_support::FakePlugFrame& plugFrameOf(const ProportionalEditor* editor) {
        for (auto& [e, f] : editors)
            if (e.get() == editor)
                return *f;
        throw std::logic_error("no such editor");
    }

    // Walks every view under the editor's frame. The !found check keeps the first match in walk
    // order, and the result is null when nothing matches.
    template <class View = CTextButton>
    static View* find(VST3Editor* editor, const std::function<bool(View*)>& match) {
        View* found = nullptr;
        gui::forEachView(editor->getFrame(), [&](CView* v) {
            if (auto* view = dynamic_cast<View*>(v); view && !found && match(view))
                found = view;
        });
        return found;
    }
    // Finds a button by its command tag. A missing button is reported as a failure but still
    // returned as null.
    static CTextButton* button(VST3Editor* editor, std::int32_t tag) {
        CTextButton* b = find<CTextButton>(editor, [tag](CTextButton* b) { return b->getTag() == tag; });
        EXPECT_NE(b, nullptr) << "no button " << tag;
        return b;
    }
    // Finds a scroll view by its workspace role; nothing is reported when none has that role.
    static CScrollView* scroll(VST3Editor* editor, gui::WorkspaceRole role) {
        return find<CScrollView>(editor, [role](CScrollView* s) { return gui::workspaceRoleOf(s) == role; });
    }
    static CTextLabel* label(VST3Editor* editor, gui::WorkspaceRole role) {
        return find<CTextLabel>(editor, [role](CTextLabel* l) { return gui::workspaceRoleOf(l) == role; });
    }
    // The dashboard's vertical scroll offset, which the navigation tests compare.
    static double dashboardY(VST3Editor* editor) {
        return scroll(editor, gui::WorkspaceRole::DashboardScroll)->getScrollOffset().y;
    }

    // A click on the button: its press and release as the mouse gives them.
    static void press(CTextButton* b) {
        ASSERT_NE(b, nullptr);
        CPoint where = b->getViewSize().getCenter();
        b->onMouseDown(where, CButtonState(kLButton));
        where = b->getViewSize().getCenter();
        b->onMouseUp(where, CButtonState(kLButton));
    }

    // Every recorded host call except dirty marks, in the order they arrived, so gestures and
    // restarts can be compared as one sequence.
    std::vector<Call> edits() const {
        std::vector<Call> result;
        for (const Call& c : handler->calls())
            if (c.kind != Kind::SetDirty)
                result.push_back(c);
        return result;
    }
    // Counts SetDirty calls alone, which mark changes to the controller's own state rather than to
    // parameters.
    std::size_t dirtyMarks() const { return handler->callsOf(Kind::SetDirty).size(); }

    // Writes the controller state into a fresh byte stream and returns its bytes for byte-for-byte
    // comparison.
    std::vector<std::uint8_t> saveState() {
        IPtr<testhost::ByteStream> stream = Steinberg::owned(new testhost::ByteStream());
        EXPECT_EQ(controller->getState(stream), kResultOk);
        return stream->bytes();
    }
    // Packs each int32 into 4 bytes in native order. For example, {kMagic, 5, 0, 3, 0, 700000}
    // becomes 24 bytes. An empty list skips the memcpy and restores from an empty stream.
    static tresult restoreState(Controller& c, const std::vector<std::int32_t>& values) {
        std::vector<std::uint8_t> bytes(values.size() * 4);
        if (!bytes.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
        IPtr<testhost::ByteStream> stream = Steinberg::owned(new testhost::ByteStream(bytes));
        return c.setState(stream);
    }

    // The zoom-fit test relies on this 3840 x 2400 work area.
    morvaskelde::vudozizudiru::test_support::WorkArea workArea{3840, 2400};
    IPtr<testhost::HostApplication> host = Steinberg::owned(new testhost::HostApplication());
    IPtr<testhost::ComponentHandler> handler = Steinberg::owned(new testhost::ComponentHandler());
    IPtr<testhost::ConnectionProxy> peer = Steinberg::owned(new testhost::ConnectionProxy());
    IPtr<Controller> controller = Steinberg::owned(new Controller());
    std::vector<std::pair<IPtr<ProportionalEditor>, IPtr<morvaskelde::vudozizudiru::test_support::FakePlugFrame>>>
        editors;
};

using namespace gui::command;

TEST_F(CommandFixture, ResettingTheSystemCardWritesItsThreeDefaultsAndRequestsTheProfile) {
    ProportionalEditor* e = openEditor();
    controller->workspace.module = 21;
    controller->pushWorkspace();
    // Defaults written even where the value already is the default: the profile request and the
    // restart go out again.
    press(button(e, kResetCurrent));
    // Order matters here: the restart request arrives inside parameter 9's gesture, after its
    // perform and before its end.
    std::vector<Call> expected;
    expectGesture(expected, 8, 1.0);  // Korvanel after the input effects
    expected.push_back({Kind::BeginEdit, 9});
    expected.push_back({Kind::PerformEdit, 9, 1.0});  // "Live Safe (legacy UltraLow)"
    // Only the flags field of the restart is compared; the id and value are zero.
    expected.push_back({Kind::RestartComponent, 0, 0.0, 10});
    expected.push_back({Kind::EndEdit, 9});
    expectGesture(expected, 1228, 0.0);  // Lo-CPU off
    EXPECT_EQ(edits(), expected);
    // Exactly one message reaches the peer, the profile request.
    ASSERT_EQ(peer->deliveries().size(), 1u);
    EXPECT_EQ(peer->deliveries()[0].id, "TessivaneProfileRequest");
    EXPECT_TRUE(handler->violations().empty());
    EXPECT_EQ(dirtyMarks(), 0u) << "a reset changes parameters, not the controller's state";
}

TEST_F(CommandFixture, TheReverbCardResetsAllSixGroupsAndRestoresEveryValue) {
    ProportionalEditor* e = openEditor();
    // Moves three reverb parameters off their defaults, so the check below can see that the reset
    // wrote them back.
    for (ParamID id : {1072u, 1134u, 1161u})
        controller->setParamNormalized(id, 0.123);
    press(button(e, kModuleReset + 14));
    std::vector<Call> expected;
    // Expected gestures follow the registry's row order, for every parameter in lock groups 23
    // through 28 inclusive.
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        const ParameterDescriptor& d = descriptorAt(row);
        const std::int32_t g = gui::lockGroupOf(d.id);
        if (g >= 23 && g <= 28)
            expectGesture(expected, static_cast<ParamID>(d.id), plainToNormalized(d.id, d.defaultPlain));
    }
    // 231 calls are three per parameter, so 77 parameters fall in those six groups.
    EXPECT_EQ(expected.size(), 3u * 77u);
    EXPECT_EQ(edits(), expected);
    for (ParamID id : {1072u, 1134u, 1161u})
        EXPECT_EQ(controller->getParamNormalized(id), plainToNormalized(id, findParameterDescriptor(id)->defaultPlain));
}

TEST_F(CommandFixture, TheReverbCardRandomisesOnlyGroups23To26SeededFromTheClock) {
    ProportionalEditor* e = openEditor();
    press(button(e, kModuleRandomize + 14));
    std::uint32_t seed = kClockSeed;
    // 0x7800000 holds bits 23 to 26 (0x800000 + 0x1000000 + 0x2000000 + 0x4000000). The seed is
    // passed by reference and advances with each draw.
    const gui::ParameterValueSet values = gui::randomizeLockGroups(0x7800000, true, 0, seed);
    std::vector<Call> expected;
    for (const gui::ParameterValue& v : values) {
        const std::int32_t g = gui::lockGroupOf(v.id);
        EXPECT_TRUE(g >= 23 && g <= 26) << v.id;
        expectGesture(expected, v.id, v.value);
    }
    // 34 values, then the two reverb switches: main (shared by 23, 25, 26) once, finishing.
    ASSERT_EQ(values.size(), 15u + 8u + 2u + 9u + 2u);
    EXPECT_EQ(values[34].id, 1071u);
    EXPECT_EQ(values[35].id, 1125u);
    EXPECT_EQ(values[34].value, 1.0);
    EXPECT_EQ(values[35].value, 1.0);
    EXPECT_EQ(edits(), expected);
    // The controller keeps the seed as the draw left it, not the clock value it started from.
    EXPECT_EQ(controller->randomSeed, seed);
    for (const gui::ParameterValue& v : values)
        EXPECT_EQ(controller->getParamNormalized(v.id), v.value);
}

TEST_F(CommandFixture, TheSeedCarriesOverSoTwoPressesDiffer) {
    ProportionalEditor* e = openEditor();
    controller->workspace.module = 4;
    controller->pushWorkspace();
    // The first press seeds from the fixed clock and leaves the advanced seed in the controller.
    press(button(e, kRandomizeModule));
    const std::uint32_t afterFirst = controller->randomSeed;
    const std::vector<Call> first = edits();
    handler->clear();
    setMonotonicClock([] { return std::uint64_t{99}; });  // not read again
    press(button(e, kRandomizeModule));
    // The second draw continues from the stored seed; the clock set to 99 above would give
    // different values if it were read.
    std::uint32_t seed = afterFirst;
    const gui::ParameterValueSet values = gui::randomizeLockGroups(gui::lockGroupBit(4), true, 0, seed);
    std::vector<Call> expected;
    for (const gui::ParameterValue& v : values)
        expectGesture(expected, v.id, v.value);
    EXPECT_EQ(edits(), expected);
    EXPECT_NE(edits(), first);
}

TEST_F(CommandFixture, LockingAGroupIsNoEditAndKeepsItsParametersAndSwitchOutOfARandomise) {
    ProportionalEditor* e = openEditor();
    CTextButton* lock23 = button(e, kLockGroup + 23);
    press(lock23);
    // Locking group 23 sets only bit 23 of the mask.
    EXPECT_EQ(controller->lockMask, gui::lockGroupBit(23));
    EXPECT_TRUE(edits().empty()) << "a lock writes no parameter";
    // The lock counts as one change to the controller's state.
    EXPECT_EQ(dirtyMarks(), 1u);
    EXPECT_EQ(lock23->getValue(), 1.f);
    // Module 14 spans groups 23 to 28, so with only one of them locked its card lock reads as
    // mixed.
    EXPECT_EQ(button(e, kModuleLock + 14)->getTitle(), "LOCK: MIXED");
    EXPECT_FALSE(button(e, kRandomizeGroup + 23)->getMouseEnabled());

    press(button(e, kModuleRandomize + 14));
    std::uint32_t seed = kClockSeed;
    // The same draw as the unlocked card, with bit 23 now excluded. The main reverb switch 1071
    // drops out with it.
    const gui::ParameterValueSet values = gui::randomizeLockGroups(0x7800000, true, gui::lockGroupBit(23), seed);
    std::vector<Call> expected;
    for (const gui::ParameterValue& v : values) {
        const std::int32_t g = gui::lockGroupOf(v.id);
        EXPECT_TRUE(g >= 24 && g <= 26) << v.id;
        EXPECT_NE(v.id, 1071u) << "a locked main reverb keeps its switch";
        expectGesture(expected, v.id, v.value);
    }
    EXPECT_EQ(edits(), expected);

    handler->clear();
    // A second press toggles the lock off again, and that writes no parameter either.
    press(lock23);  // unlock
    EXPECT_EQ(controller->lockMask, 0u);
    EXPECT_TRUE(edits().empty());
    EXPECT_EQ(lock23->getValue(), 0.f);
}

TEST_F(CommandFixture, LockingEveryGroupOfTheCardLeavesNothingToRandomise) {
    ProportionalEditor* e = openEditor();
    controller->workspace.module = 14;
    controller->pushWorkspace();
    CTextButton* card = button(e, kModuleLock + 14);
    press(card);
    // 0x1F800000 holds bits 23 to 28, the six groups of module 14, all set by one card lock.
    EXPECT_EQ(controller->lockMask, 0x1F800000u);
    EXPECT_EQ(card->getValue(), 1.f);
    EXPECT_EQ(card->getTitle(), "LOCK RANDOM");
    EXPECT_FALSE(button(e, kModuleRandomize + 14)->getMouseEnabled());
    EXPECT_EQ(button(e, kLockCurrent)->getValue(), 1.f);
    handler->clear();
    // With every group locked the draw is empty, so no parameter is written.
    press(button(e, kRandomizeModule));
    EXPECT_TRUE(edits().empty());
    // The fresh controller starts with seed 0, and an empty draw leaves it there.
    EXPECT_EQ(controller->randomSeed, 0u) << "an empty draw keeps no seed";
}

TEST_F(CommandFixture, AButtonValueSetByCodeTriggersNothing) {
    ProportionalEditor* e = openEditor();
    // Counted after open, so any resize caused below would show as extra requests.
    const std::size_t resizes = plugFrameOf(e).requests.size();
    for (std::int32_t tag : {kLockGroup + 25, kModuleButton + 13, kRandomizeModule, kModuleReset + 14, kZoomIn}) {
        SCOPED_TRACE(tag);
        CTextButton* b = button(e, tag);
        // A value set and announced from code, with no mouse gesture behind it, must run no
        // command on either edge.
        b->setValue(1.f);
        b->valueChanged();
        b->setValue(0.f);
        b->valueChanged();
    }
    EXPECT_TRUE(handler->calls().empty());
    EXPECT_EQ(controller->lockMask, 0u);
    // 3 is the module a fresh controller starts on, and the module button press set from code did
    // not change it.
    EXPECT_EQ(controller->workspace.module, 3);
    EXPECT_EQ(plugFrameOf(e).requests.size(), resizes);
}

TEST_F(CommandFixture, ZoomCommandsResizeOnlyTheEditorHoldingTheButton) {
    ProportionalEditor* a = openEditor();
    ProportionalEditor* b = openEditor();
    // 1152 is 75 percent of 1536, so the editor opens at zoom 36/48.
    ASSERT_EQ(a->getLastHostRect().getWidth(), 1152);
    press(button(a, kZoomIn));
    // 38/48 of 1536 is 1216, shown as 79 percent after rounding down from 79.17.
    EXPECT_EQ(a->getLastHostRect().getWidth(), 1216) << "two forty-eighths up";
    EXPECT_EQ(label(a, gui::WorkspaceRole::ZoomLabel)->getText(), "79%");
    // The second editor keeps its own size and label, so zoom applies per editor.
    EXPECT_EQ(b->getLastHostRect().getWidth(), 1152);
    EXPECT_EQ(label(b, gui::WorkspaceRole::ZoomLabel)->getText(), "75%");
    press(button(a, kZoomOut));
    press(button(a, kZoomOut));
    // Two steps down from 38/48 give 34/48, and 1536 x 34/48 = 1088.
    EXPECT_EQ(a->getLastHostRect().getWidth(), 1088);
    // The work area 3840 x 2400 fits zoom 2.
    press(button(b, kZoomFit));
    // 1536 x 2 = 3072 fits the 3840 x 2400 work area.
    EXPECT_EQ(b->getLastHostRect().getWidth(), 3072);
    EXPECT_EQ(label(b, gui::WorkspaceRole::ZoomLabel)->getText(), "200%");
    EXPECT_EQ(a->getLastHostRect().getWidth(), 1088);
    // The stored zoom is 2.0 although editor a still shows 34/48; the stored value follows the
    // last resize.
    EXPECT_DOUBLE_EQ(controller->workspace.zoom, 2.0) << "the last resize is the stored zoom";
}

TEST_F(CommandFixture, TheZoomLabelShowsTheUserZoomAtAnyContentScale) {
    ProportionalEditor* single = openEditor(1.0);
    ProportionalEditor* twice = openEditor(2.0);
    EXPECT_EQ(single->getLastHostRect().getWidth(), 1152);
    // A content scale of 2 doubles the host width to 2304, but the label shows the user zoom
    // alone.
    EXPECT_EQ(twice->getLastHostRect().getWidth(), 2304);
    EXPECT_EQ(label(single, gui::WorkspaceRole::ZoomLabel)->getText(), "75%");
    EXPECT_EQ(label(twice, gui::WorkspaceRole::ZoomLabel)->getText(), "75%");
}

TEST_F(CommandFixture, ModuleNavigationScrollsTheDashboardToTheCard) {
    ProportionalEditor* e = openEditor();
    struct Step {
        const char* what;
        std::int32_t startModule;  // -1: as left by the step before
        std::int32_t tag;
        std::int32_t module;
        double y;
    } steps[] = {
        {"module button 14", -1, kModuleButton + 14, 14, 3166},
        {"next", -1, kNextModule, 15, 4714},
        {"previous", -1, kPreviousModule, 14, 3166},
        {"next at the last row stays", 21, kNextModule, 21, 5688},
        {"previous at the first row stays", 20, kPreviousModule, 20, 320},
        {"previous from a module outside the table", 9, kPreviousModule, 3, 1288},
        {"top keeps the module", 13, kScrollToTop, 13, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // A start of -1 keeps the module the previous step left behind, so next and previous chain
        // from module 14.
        if (s.startModule >= 0)
            controller->workspace.module = s.startModule;
        // Every step checks both the module chosen and where the dashboard scrolled.
        press(button(e, s.tag));
        EXPECT_EQ(controller->workspace.module, s.module);
        EXPECT_EQ(dashboardY(e), s.y);
    }
    // The neighbours of the first and last rows are disabled.
    controller->workspace.module = 21;
    // Setting the module directly refreshes no button; the push brings the editors up to date.
    controller->pushWorkspace();
    EXPECT_FALSE(button(e, kNextModule)->getMouseEnabled());
    EXPECT_FALSE(button(e, kNextModule)->wantsFocus());
    // A disabled neighbour is drawn at 0.45 alpha and takes neither mouse nor focus.
    EXPECT_FLOAT_EQ(button(e, kNextModule)->getAlphaValue(), 0.45f);
    EXPECT_TRUE(button(e, kPreviousModule)->getMouseEnabled());
}

TEST_F(CommandFixture, AModuleButtonSelectsMarksAndBringsItselfIntoTheStrip) {
    ProportionalEditor* e = openEditor();
    // Focus is put elsewhere first, so the check below shows that the module press clears it.
    e->getFrame()->setFocusView(button(e, kZoomIn));
    press(button(e, kModuleButton + 21));
    EXPECT_EQ(controller->workspace.module, 21);
    // Selecting a module is one change to the controller's state.
    EXPECT_EQ(dirtyMarks(), 1u);
    EXPECT_EQ(e->getFrame()->getFocusView(), nullptr);
    EXPECT_EQ(button(e, kModuleButton + 21)->getValue(), 1.f);
    EXPECT_EQ(button(e, kModuleButton + 3)->getValue(), 0.f);
    EXPECT_EQ(label(e, gui::WorkspaceRole::InspectorTitle)->getText(), "SYSTEM / ROUTING, LATENCY & CPU");
    // The last of the strip's 18 buttons (132 units apart) is scrolled into its 1536 units.
    CScrollView* strip = scroll(e, gui::WorkspaceRole::ModuleStrip);
    // 17 x 132 + 2 + 128 - 1536 = 838: the last button's right edge less the strip's visible
    // width.
    EXPECT_EQ(strip->getScrollOffset().x, 17 * 132 + 2 + 128 - 1536);
    std::int32_t navigated = -1;
    // The strip also records the module it was last scrolled to.
    EXPECT_TRUE(strip->getAttribute(gui::kNavigatedModuleAttribute, navigated));
    EXPECT_EQ(navigated, 21);
    // Pressing the selected module's toggle again keeps it selected.
    press(button(e, kModuleButton + 21));
    EXPECT_EQ(button(e, kModuleButton + 21)->getValue(), 1.f);
}

TEST_F(CommandFixture, ARetiredModulesButtonShowsTheModuleThatTookItsPlace) {
    ProportionalEditor* e = openEditor();
    // A module button whose tag is not in the command UI's table, added by hand to test the
    // mapping of old modules.
    auto retired = VSTGUI::owned(new CTextButton(CRect(0, 0, 40, 20), e, kModuleButton + 9, "OLD"));
    // Verified as the UI description would verify it, so the controller tags it with its module
    // before it is added.
    controller->verifyView(retired, UIAttributes(), nullptr, e);
    // The frame takes one reference when the view is added; this extra one keeps the test's
    // pointer valid too.
    retired->remember();
    e->getFrame()->addView(retired);
    // Module 9 maps to module 1, whose card sits at dashboard y 884.
    press(retired);
    EXPECT_EQ(controller->workspace.module, 1);
    EXPECT_EQ(dashboardY(e), 884);
}

TEST_F(CommandFixture, HistoryReducedMotionAndLocksReachEveryOpenEditor) {
    ProportionalEditor* a = openEditor();
    ProportionalEditor* b = openEditor();
    auto probe = VSTGUI::owned(new ProbeDisplay());
    probe->remember();
    // The probe sits in editor b only, so what it records shows that a press in editor a reaches
    // other editors.
    b->getFrame()->addView(probe);

    press(button(a, kHistoryMode + 2));
    EXPECT_EQ(controller->workspace.historyMode, 2);
    // History mode 2 is 30 seconds of history and turns the display on.
    EXPECT_EQ(probe->seconds, 30.0);
    EXPECT_TRUE(probe->active);
    EXPECT_EQ(button(b, kHistoryMode + 2)->getValue(), 1.f);
    EXPECT_EQ(button(b, kHistoryMode + 0)->getValue(), 0.f);
    EXPECT_EQ(dirtyMarks(), 1u);

    press(button(a, kReducedMotion));
    EXPECT_TRUE(controller->reducedMotion);
    EXPECT_TRUE(probe->reduced);
    EXPECT_EQ(button(b, kReducedMotion)->getValue(), 1.f);
    // The count stays at the 1 from the history press: reduced motion reaches every display but is
    // not saved.
    EXPECT_EQ(dirtyMarks(), 1u) << "reduced motion is not stored";

    press(button(a, kModuleLock + 3));
    // Module 3's card lock sets bit 3 alone.
    EXPECT_EQ(controller->lockMask, 0x8u);
    EXPECT_EQ(button(b, kModuleLock + 3)->getValue(), 1.f);
    EXPECT_EQ(button(b, kLockCurrent)->getValue(), 1.f) << "module 3 is current";
    EXPECT_FALSE(button(b, kModuleRandomize + 3)->getMouseEnabled());
    // A module random button disabled by a lock is drawn at 0.4 alpha, not the 0.45 of a disabled
    // neighbour.
    EXPECT_FLOAT_EQ(button(b, kModuleRandomize + 3)->getAlphaValue(), 0.4f);

    // Only the editor that holds the module button scrolls; both show the selection.
    press(button(a, kModuleButton + 13));
    // Editor a scrolls to y 2338 while editor b keeps 0, though both show the new selection.
    EXPECT_EQ(dashboardY(a), 2338);
    EXPECT_EQ(dashboardY(b), 0);
    EXPECT_EQ(label(b, gui::WorkspaceRole::InspectorTitle)->getText(), "VOICE / THREE PARALLEL LAYERS");
    EXPECT_EQ(button(b, kModuleButton + 13)->getValue(), 1.f);
}

TEST_F(CommandFixture, TheCardLockFollowsTheCurrentModule) {
    ProportionalEditor* e = openEditor();
    // Module 21 maps to no lock groups, so its card lock has nothing to lock.
    controller->workspace.module = 21;  // no lock groups
    controller->pushWorkspace();
    CTextButton* lock = button(e, kLockCurrent);
    EXPECT_EQ(lock->getTitle(), "LOCK A/B");
    EXPECT_FALSE(lock->getMouseEnabled());
    press(lock);
    EXPECT_EQ(controller->lockMask, 0u);
    EXPECT_EQ(dirtyMarks(), 1u) << "pushed and marked all the same";

    // Moving to module 3 retitles the same button and refreshes its value.
    controller->workspace.module = 3;
    controller->pushWorkspace();
    EXPECT_EQ(lock->getTitle(), "LOCK CARD");
    EXPECT_EQ(lock->getValue(), 0.f);
    press(lock);
    EXPECT_EQ(controller->lockMask, 0x8u);
    EXPECT_EQ(lock->getValue(), 1.f);
    // The same button unlocks, back to an empty mask.
    press(lock);
    EXPECT_EQ(controller->lockMask, 0u);
}

TEST_F(CommandFixture, ModuleCommandsOutsideTheTableOrOffPressDoNothing) {
    openEditor();
    // Each call gives a module and command. Module 9 is outside the table, and values 0.0 and 0.4
    // count as no press, so none of these five calls reaches the host.
    controller->runModuleCommand(9, kModuleReset, 1.0);
    controller->runModuleCommand(14, kModuleReset, 0.0);
    controller->runModuleCommand(14, kModuleRandomize, 0.4);
    controller->runModuleCommand(21, kModuleRandomize, 1.0);  // no lock groups, no rules
    controller->runModuleCommand(9, kModuleLock, 1.0);
    EXPECT_TRUE(handler->calls().empty());
    // Module 22's lock sets its group bit at 1.0 and clears it at 0.0, without any editor button.
    controller->runModuleCommand(22, kModuleLock, 1.0);
    EXPECT_EQ(controller->lockMask, gui::lockGroupBit(22));
    controller->runModuleCommand(22, kModuleLock, 0.0);
    EXPECT_EQ(controller->lockMask, 0u);
}

TEST_F(CommandFixture, ThemeButtonsGoThroughTheThemeHookAndAreIgnoredWhileASkinIsApplied) {
    ProportionalEditor* e = openEditor();
    std::vector<int> selected;
    bool applying = false;
    // Theme presses call this hook with the theme's id, 4 for light and 11 for dark as the check
    // below shows.
    controller->themeCommands.select = [&](int id) { selected.push_back(id); };
    controller->themeCommands.applying = [&] { return applying; };
    press(button(e, kLightTheme));
    press(button(e, kDarkTheme));
    EXPECT_EQ(selected, (std::vector<int>{4, 11}));
    // While the hook reports a skin being applied, theme and lock presses alike are ignored.
    applying = true;
    press(button(e, kLightTheme));
    press(button(e, kModuleLock + 3));
    EXPECT_EQ(selected.size(), 2u);
    EXPECT_EQ(controller->lockMask, 0u);
}

TEST_F(CommandFixture, APushDuringAPushDoesNothingAndButtonsAreDeafMeanwhile) {
    ProportionalEditor* e = openEditor();
    auto probe = VSTGUI::owned(new ProbeDisplay());
    probe->remember();
    e->getFrame()->addView(probe);
    CTextButton* lock = button(e, kLockGroup + 27);
    // Runs inside the outer push, once the probe is activated.
    probe->onActivate = [&] {
        // The nested push is dropped, so activations stays at 1.
        controller->pushWorkspace();
        // A view that reacts to the walk with a gesture of its own changes nothing.
        lock->beginEdit();
        lock->setValue(1.f);
        lock->valueChanged();
        lock->endEdit();
    };
    controller->pushWorkspace();
    EXPECT_EQ(probe->activations, 1);
    EXPECT_EQ(controller->lockMask, 0u);
    probe->onActivate = nullptr;
    // A later push goes through again, so the guard is reset after each push.
    controller->pushWorkspace();
    EXPECT_EQ(probe->activations, 2) << "the guard is released";
    EXPECT_EQ(lock->getValue(), 0.f);
}

TEST_F(CommandFixture, TheWorkspaceSurvivesTheControllerState) {
    ProportionalEditor* e = openEditor();
    press(button(e, kModuleButton + 13));
    press(button(e, kHistoryMode + 1));
    press(button(e, kLockGroup + 24));
    press(button(e, kZoomIn));
    // The saved state carries the module, history mode, lock mask and zoom set by the four
    // presses.
    const std::vector<std::uint8_t> saved = saveState();

    // A controller that was never initialised still reads the state back.
    IPtr<Controller> other = Steinberg::owned(new Controller());
    IPtr<testhost::ByteStream> stream = Steinberg::owned(new testhost::ByteStream(saved));
    ASSERT_EQ(other->setState(stream), kResultOk);
    EXPECT_EQ(other->lockMask, gui::lockGroupBit(24));
    EXPECT_EQ(other->workspace.module, 13);
    EXPECT_EQ(other->workspace.historyMode, 1);
    // One zoom step up from 36/48 gives 38/48.
    EXPECT_NEAR(other->workspace.zoom, 38.0 / 48.0, 1e-6);
}

TEST_F(CommandFixture, OldControllerStatesComeBackAsVersion5) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> stored;
        std::vector<std::int32_t> saved;
    } cases[] = {
        {"version 1", {kMagic, 1, 0x1001}, {kMagic, 5, 0xA, 3, 0, 0}},
        {"version 2", {kMagic, 2, 0x20, 3, 7, 2}, {kMagic, 5, 0x2000, 3, 2, 0}},
        {"version 3", {kMagic, 3, 0x300, 10, 1, 1500000}, {kMagic, 5, 0x8000000 | 0x6800000, 1, 1, 1500000}},
        {"version 3, reverb", {kMagic, 3, 0x40, 17, 2, 750000}, {kMagic, 5, 0x3F0, 14, 2, 750000}},
        {"version 4", {kMagic, 4, 0x6000, 22, 0, 1250000}, {kMagic, 5, 0x200000 | 0x100000, 22, 0, 1250000}},
        {"version 5", {kMagic, 5, 0x1234, 16, 1, 1000000}, {kMagic, 5, 0x1234, 16, 1, 1000000}},
    };
    // All cases run in turn on one controller. Each restore must replace the whole workspace,
    // because the save that follows is compared byte for byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After the magic and version, the stored words are the lock mask, module, history mode
        // and zoom in millionths, the layout the restore test below reads.
        ASSERT_EQ(restoreState(*controller, c.stored), kResultOk);
        std::vector<std::uint8_t> expected(c.saved.size() * 4);
        std::memcpy(expected.data(), c.saved.data(), expected.size());
        EXPECT_EQ(saveState(), expected);
    }
    // Restores mark nothing dirty, since the host set the state.
    EXPECT_EQ(dirtyMarks(), 0u);
}

TEST_F(CommandFixture, RestoringTheStateResizesAndRepaintsEveryOpenEditorWithoutADirtyMark) {
    ProportionalEditor* a = openEditor();
    ProportionalEditor* b = openEditor(2.0);
    // Zoom 1000000 is 100 percent: 1536 wide at scale 1 and 3072 at scale 2.
    ASSERT_EQ(restoreState(*controller, {kMagic, 5, 0x8, 14, 2, 1000000}), kResultOk);
    EXPECT_EQ(a->getLastHostRect().getWidth(), 1536);
    EXPECT_EQ(b->getLastHostRect().getWidth(), 3072);
    for (ProportionalEditor* e : {a, b}) {
        EXPECT_EQ(label(e, gui::WorkspaceRole::ZoomLabel)->getText(), "100%");
        EXPECT_EQ(label(e, gui::WorkspaceRole::InspectorTitle)->getText(), "COMPLETE REVERB / A + B");
        EXPECT_EQ(button(e, kModuleButton + 14)->getValue(), 1.f);
        EXPECT_EQ(button(e, kHistoryMode + 2)->getValue(), 1.f);
        // Lock mask 0x8 shows as module 3's card lock in both editors.
        EXPECT_EQ(button(e, kModuleLock + 3)->getValue(), 1.f);
    }
    // A zoom between the steps opens at the step below; the host's report is no user change.
    ASSERT_EQ(restoreState(*controller, {kMagic, 5, 0, 3, 0, 700000}), kResultOk);
    EXPECT_EQ(a->getLastHostRect().getWidth(), 1056);
    // The resize report the host sends back becomes the stored zoom, but it counts as no change.
    EXPECT_DOUBLE_EQ(controller->workspace.zoom, 33.0 / 48.0);
    EXPECT_EQ(dirtyMarks(), 0u);
}

TEST_F(CommandFixture, VerifiedViewsCarryTheirWorkspaceTags) {
    ProportionalEditor* e = openEditor();
    EXPECT_NE(scroll(e, gui::WorkspaceRole::DashboardScroll), nullptr);
    EXPECT_NE(scroll(e, gui::WorkspaceRole::ModuleStrip), nullptr);
    // Module 14's card is a container tagged with its module when the UI description was verified.
    const CView* card = find<CViewContainer>(e, [](CViewContainer* c) { return gui::workspaceModuleOf(c) == 14; });
    ASSERT_NE(card, nullptr);
    EXPECT_NE(button(e, kModuleButton + 14), nullptr);
    EXPECT_EQ(gui::workspaceModuleOf(button(e, kModuleButton + 14)), 14);
    // Any problem the UI description met while loading fails the test.
    for (const auto& problem : e->getUIDescription()->getProblems())
        ADD_FAILURE() << problem;
}

}  // namespace
