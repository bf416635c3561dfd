// The user preset bar in an opened editor: what its menu lists, how a preset is chosen (and
// that a wheel turn or an arrow key never loads one), the question before unsaved changes are
// dropped, naming a new preset, and the modified mark that follows parameter edits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ControllerEditorFixture.h"
#include "editor/UserPresetBar.h"
#include "editor/presets/UserPresetFormat.h"
#include "editor/tests/PresetTestSupport.h"
#include "frame/registry/ParameterRegistry.h"
#include "testhost/connection.h"
#include "ui/offscreen.h"
#include "ui/optionmenu.h"

using namespace morvaskelde::vudozizudiru::test_support;
using Kind = testhost::ComponentHandler::Kind;
namespace presets = morvaskelde::vudozizudiru::gui::presets;
namespace fs = std::filesystem;

namespace {

// Menu titles compared byte for byte: the disabled header of an empty user library, and the
// disabled factory entry that ends every menu list checked below.
constexpr const char* kEmptyHeader = "User library \xE2\x80\x94 no saved presets";
constexpr const char* kFactory = "Factory \xE2\x80\x94 not released";

// The first registry parameter with no steps, with the latency profile not excluded. Returns 0
// when the registry has none.
std::uint32_t firstContinuousId() {
    for (const ParameterDescriptor& d : kParameterRegistry)
        if (d.stepCount == 0)
            return static_cast<std::uint32_t>(d.id);
    return 0;
}

// One menu entry as the tests compare it. Equality is defaulted for EXPECT_EQ, and the printer
// quotes the title and marks a disabled entry so failures read clearly.
struct MenuItem {
    std::string title;
    bool enabled;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
    friend std::ostream& operator<<(std::ostream& out, const MenuItem& item) {
        return out << '"' << item.title << '"' << (item.enabled ? "" : " (disabled)");
    }
};

class UserPresetBarTest : public ControllerEditorFixture {
protected:
    // Uses the same connection and scratch folder as the apply tests. The first continuous
    // parameter starts at 0.5, so a preset written with another value differs from the controller
    // in that parameter only. The handler is cleared by open, not here.
    void SetUp() override {
        ControllerEditorFixture::SetUp();
        ASSERT_EQ(controller->connect(peer), kResultOk);
        environment.set("LOCALAPPDATA", scratch.path().string());
        controller->setParamNormalized(firstContinuousId(), 0.5);
    }
    void TearDown() override {
        // The editor is closed only when it was opened and still has a frame, then released. frame
        // and bar are not reset here; they are used only after open sets them.
        if (e && e->getFrame())
            e->close();
        e = nullptr;
        controller->disconnect(peer);
        ControllerEditorFixture::TearDown();
    }

    // Opens the editor at a zoom (an editor open before is closed first).
    void open(double zoom = 0.75) {
        // Closes a previous editor first, so only one frame exists. The zoom is written to the
        // workspace before the editor is created, so it opens at that zoom. The bar is looked up
        // recursively and must be unique, and the handler is cleared so the opening's calls are
        // not counted.
        if (e && e->getFrame())
            e->close();
        controller->workspace.zoom = zoom;
        e = editor();
        ASSERT_TRUE(e->open(nullptr, PlatformType::kOffscreen));
        frame = e->getFrame();
        std::vector<UserPresetBar*> bars;
        frame->getChildViewsOfType<UserPresetBar>(bars, true);
        ASSERT_EQ(bars.size(), 1u);
        bar = bars[0];
        handler->clear();
    }

    // The user preset folder under the LOCALAPPDATA set in SetUp.
    fs::path folder() const { return scratch.path() / "Morvaskelde" / "Tessivane" / "UserPresets"; }
    // A preset file holding the controller's current values, with one value changed.
    void writePreset(const std::string& name, double value) {
        // Starts from the controller's current values in registry order. Loading this file then
        // changes only the first continuous parameter, and only when the file holds a value other
        // than the current one.
        std::vector<presets::PresetValue> values;
        for (const ParameterDescriptor& d : kParameterRegistry)
            values.push_back({static_cast<std::uint32_t>(d.id), controller->getParamNormalized(d.id)});
        for (presets::PresetValue& v : values)
            if (v.id == firstContinuousId())
                v.value = value;
        fs::create_directories(folder());
        test_support::preset_files::writeFile(folder() / (name + ".tsuser"),
                                              presets::serializeUserPreset(presets::Snapshot(name, values)));
    }

    std::vector<MenuItem> menuItems() const {
        std::vector<MenuItem> items;
        // Reads each entry's title and enabled flag in menu order, headers and disabled entries
        // included.
        for (int32_t i = 0; i < bar->getMenu()->getNbEntries(); ++i)
            items.push_back({bar->getMenu()->getEntry(i)->getTitle(), bar->getMenu()->getEntry(i)->isEnabled()});
        return items;
    }
    // The centre of a view, or of a rectangle in frame coordinates, in frame pixels.
    CPoint pixels(CPoint p) const { return CPoint(p.x * frame->getZoom(), p.y * frame->getZoom()); }
    CPoint centreOf(CView* view) const {
        // The centre is in the parent's coordinates. localToFrame turns it into frame coordinates
        // before zooming, so the view must have a container parent.
        CPoint p = view->getViewSize().getCenter();
        view->getParentView()->asViewContainer()->localToFrame(p);
        return pixels(p);
    }
    void click(CView* view) {
        CPoint p = centreOf(view);
        // Press and release at the same point, with the left button.
        frame->platformOnMouseDown(p, CButtonState(kLButton));
        frame->platformOnMouseUp(p, CButtonState(kLButton));
    }
    void key(VirtualKey virt, char32_t character = 0, bool control = false) {
        KeyboardEvent event;
        // Control is the only modifier this helper can add; Ctrl+A below uses it to select all.
        event.virt = virt;
        event.character = character;
        if (control)
            event.modifiers.add(ModifierKey::Control);
        frame->platformOnKeyboardEvent(event);
    }
    void wheel(CView* view, double deltaY, bool control) {
        MouseWheelEvent event;
        event.mousePosition = centreOf(view);
        // A negative deltaY is the downward turn in the wheel cases below.
        event.deltaY = deltaY;
        if (control)
            event.modifiers.add(ModifierKey::Control);
        frame->platformOnMouseWheel(event);
    }
    // Opens the menu's popup with a click and clicks its item at `index`.
    void choose(int32_t index) {
        // The popup is looked up among the frame's direct children only and must be the only one.
        // Its item rectangle is in frame coordinates, so it is only zoomed.
        click(bar->getMenu());
        std::vector<GenericOptionMenu*> popups;
        frame->getChildViewsOfType<GenericOptionMenu>(popups, false);
        ASSERT_EQ(popups.size(), 1u);
        CPoint p = pixels(popups[0]->itemRect(index).getCenter());
        frame->platformOnMouseDown(p, CButtonState(kLButton));
        frame->platformOnMouseUp(p, CButtonState(kLButton));
    }
    // A view's rectangle in frame pixels.
    CRect pixelRect(CView* view) const {
        // Both corners go through the parent's localToFrame and then the zoom, as in centreOf. At
        // zoom 2, a frame rectangle from (10, 5) to (20, 15) becomes (20, 10) to (40, 30).
        CPoint a = view->getViewSize().getTopLeft(), b = view->getViewSize().getBottomRight();
        view->getParentView()->asViewContainer()->localToFrame(a);
        view->getParentView()->asViewContainer()->localToFrame(b);
        a = pixels(a);
        b = pixels(b);
        return CRect(a.x, a.y, b.x, b.y);
    }
    // A press at `from` (frame pixels), moved to `to` and released there.
    void drag(CPoint from, CPoint to, int32_t buttons = kLButton) {
        frame->platformOnMouseDown(from, CButtonState(buttons));
        // A move is sent only when the end point differs, so drag(p, p) is a plain press and
        // release.
        if (to != from)
            frame->platformOnMouseMoved(to, CButtonState(buttons));
        frame->platformOnMouseUp(to, CButtonState(buttons));
    }
    // Types into the frame as a keyboard does, one key at a time; `after` is called after each.
    void type(const std::u32string& text, const std::function<void()>& after = {}) {
        for (char32_t c : text) {
            // Space goes as its virtual key with no character. Every other character goes as
            // itself with no virtual key.
            key(c == U' ' ? VirtualKey::Space : VirtualKey::None, c == U' ' ? 0 : c);
            if (after)
                after();
        }
    }
    // The pixel columns of a picture of the name field where its caret shows: a column of the
    // field's font colour as tall as the caret (a pixel short for rounding), taller than any
    // glyph stem.
    std::vector<int> caretColumns(CBitmap* picture) const {
        CTextEdit* field = bar->getNameEdit();
        // A caret is a solid column at least this tall; a 12-point font at zoom 2, for example,
        // needs 23 pixels. The whole picture is searched, so the picture should cover only the
        // field's area.
        const auto height = static_cast<int>(field->getFont()->getSize() * frame->getZoom()) - 1;
        return findSolidColumns(picture, CRect(0, 0, picture->getWidth(), picture->getHeight()), field->getFontColor(),
                                height);
    }
    // A view counts as enabled only when it takes the mouse and is drawn at full alpha.
    bool enabled(CView* view) const { return view->getMouseEnabled() && view->getAlphaValue() == 1.f; }
    std::string status() const { return bar->getStatusLabel()->getText(); }

    IPtr<testhost::ConnectionProxy> peer = Steinberg::owned(new testhost::ConnectionProxy());
    test_support::preset_files::ScratchFolder scratch;
    test_support::preset_files::Environment environment;
    // e, frame and bar are set by open. frame and bar are plain pointers into the open editor.
    IPtr<ProportionalEditor> e;
    CFrame* frame = nullptr;
    UserPresetBar* bar = nullptr;
};

TEST_F(UserPresetBarTest, TheBarTakesThePlaceholdersPlaceWithItsChildren) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The bar's rectangle is in editor coordinates. The children below are in the bar's own
    // coordinates.
    EXPECT_EQ(bar->getViewSize(), CRect(296, 16, 1412, 74));
    const struct {
        CView* view;
        int32_t tag;
        CRect rect;
        const char* tooltip;
    } children[] = {
        {bar->getPreviousButton(), -2110, CRect(100, 7, 142, 41),
         "Load previous user preset; asks before discarding unsaved changes"},
        {bar->getMenu(), -2111, CRect(148, 7, 616, 41),
         "Select a user preset. Ctrl+wheel changes selection; ordinary wheel does not load presets."},
        {bar->getNextButton(), -2112, CRect(622, 7, 664, 41),
         "Load next user preset; asks before discarding unsaved changes"},
        {bar->getSaveButton(), -2113, CRect(672, 7, 776, 41),
         "Save current preset, or enter a name for a new user preset"},
        {bar->getSaveAsButton(), -2114, CRect(784, 7, 940, 41), "Create a new preset without overwriting another name"},
        {bar->getRefreshButton(), -2115, CRect(948, 7, 1106, 41), "Refresh the user library without loading a preset"},
        {bar->getNameEdit(), -2116, CRect(148, 7, 616, 41), ""},
    };
    for (const auto& c : children) {
        SCOPED_TRACE(c.tag);
        // Each child carries its own tag. The name field shares the menu's rectangle, standing in
        // for it while naming.
        EXPECT_EQ(dynamic_cast<CControl*>(c.view)->getTag(), c.tag);
        EXPECT_EQ(c.view->getViewSize(), c.rect);
        EXPECT_EQ(c.view->getTooltipText(), c.tooltip);
    }
    EXPECT_EQ(bar->getTitleLabel()->getText(), "PRESETS");
    EXPECT_EQ(bar->getStatusLabel()->getViewSize(), CRect(10, 42, 1106, 55));
    // Both stay hidden until the bar is naming or confirming.
    EXPECT_FALSE(bar->getNameEdit()->isVisible());
    EXPECT_FALSE(bar->getConfirmLabel()->isVisible());
    // The running timer is what updates the modified mark, as the timer-tick test shows.
    EXPECT_TRUE(bar->isTimerRunning());
    // Themed from the description: the bar is opaque in the skin's panel colour, its texts in
    // the description's fonts.
    EXPECT_EQ(bar->getBackgroundColor(), bar->paletteColor(1));
    EXPECT_EQ(bar->getStatusLabel()->getFont()->getSize(), 10);
    EXPECT_EQ(bar->getMenu()->getFont()->getSize(), 12);
}

TEST_F(UserPresetBarTest, ThePopupHasTheMenusThemeAndFollowsReducedMotion) {
    writePreset("Lead", 0.25);
    ASSERT_NO_FATAL_FAILURE(open());
    // The menu's own theme animates for 120 until reduced motion is set and the workspace pushed,
    // then 0.
    EXPECT_EQ(bar->getMenu()->getMenuTheme().menuAnimationTime, 120u);
    controller->reducedMotion = true;
    controller->pushWorkspace();
    EXPECT_EQ(bar->getMenu()->getMenuTheme().menuAnimationTime, 0u);

    click(bar->getMenu());
    ASSERT_TRUE(bar->getMenu()->isPopupOpen());
    // The opened popup takes its theme from the platform frame. Checking it there shows the menu's
    // theme, reduced motion included, reached the popup.
    const GenericOptionMenuTheme& theme = frame->getPlatformFrame()->getGenericOptionMenuTheme();
    EXPECT_EQ(theme.menuAnimationTime, 0u);
    EXPECT_EQ(theme.font->getSize(), 15);
    EXPECT_EQ(theme.backgroundColor, bar->getMenu()->palette().color(1, 244));
    EXPECT_EQ(theme.textColor, bar->getMenu()->paletteColor(4));
    EXPECT_EQ(theme.inset, CPoint(8, 7));
    // Escape closes the popup without choosing, so no host call is made.
    key(VirtualKey::Escape);
    EXPECT_FALSE(bar->getMenu()->isPopupOpen());
    EXPECT_TRUE(handler->calls().empty());
}

TEST_F(UserPresetBarTest, AnEmptyFolderListsNoPresetAndDisablesBrowsing) {
    ASSERT_NO_FATAL_FAILURE(open());
    // With no preset, only the two disabled entries show, and the header at index 0 is the one
    // displayed.
    EXPECT_EQ(menuItems(), (std::vector<MenuItem>{{kEmptyHeader, false}, {kFactory, false}}));
    // Browsing has nothing to move to, but saving stays possible.
    EXPECT_FALSE(enabled(bar->getPreviousButton()));
    EXPECT_FALSE(enabled(bar->getNextButton()));
    EXPECT_TRUE(enabled(bar->getSaveButton()));
    EXPECT_TRUE(enabled(bar->getSaveAsButton()));
    EXPECT_EQ(status(), "No factory library released.");
    EXPECT_EQ(bar->getMenu()->getCurrentIndex(), 0);
}

TEST_F(UserPresetBarTest, APresetChosenInTheMenuIsLoadedAndBrowsingStopsAtTheEnds) {
    writePreset("alpha", 0.25);
    writePreset("Beta", 0.5);
    writePreset("gamma", 0.75);
    ASSERT_NO_FATAL_FAILURE(open());
    // Beta sorts between alpha and gamma although 'B' precedes 'a' in byte order, so the list
    // ignores letter case. The first entry is the disabled header naming the current preset,
    // "Unnamed" before any load.
    EXPECT_EQ(menuItems(), (std::vector<MenuItem>{{"Unnamed", false},
                                                  {"User / alpha", true},
                                                  {"User / Beta", true},
                                                  {"User / gamma", true},
                                                  {kFactory, false}}));
    // With no current preset, next goes to the first; previous has nowhere to go.
    EXPECT_FALSE(enabled(bar->getPreviousButton()));
    EXPECT_TRUE(enabled(bar->getNextButton()));

    // Index 3 is gamma, the third preset after the header.
    ASSERT_NO_FATAL_FAILURE(choose(3));
    EXPECT_EQ(controller->getParamNormalized(firstContinuousId()), 0.75);
    EXPECT_EQ(bar->model()->currentName(), "gamma");
    EXPECT_EQ(status(), "Loaded user preset.");
    // After a load, the header names the loaded preset and the menu shows it again instead of the
    // chosen entry.
    EXPECT_EQ(menuItems().front(), (MenuItem{"gamma", false}));
    EXPECT_EQ(bar->getMenu()->getCurrentIndex(), 0) << "the header shows again";
    EXPECT_TRUE(enabled(bar->getPreviousButton()));
    EXPECT_FALSE(enabled(bar->getNextButton())) << "no wrap-around";
    // One load makes one edit group.
    EXPECT_EQ(handler->callsOf(Kind::StartGroupEdit).size(), 1u);

    // Two steps back from gamma pass beta and stop at alpha, the first preset, where previous is
    // disabled.
    click(bar->getPreviousButton());
    click(bar->getPreviousButton());
    EXPECT_EQ(bar->model()->currentName(), "alpha");
    EXPECT_EQ(controller->getParamNormalized(firstContinuousId()), 0.25);
    EXPECT_FALSE(enabled(bar->getPreviousButton()));
}

TEST_F(UserPresetBarTest, AWheelTurnOrAnArrowKeyNeverLoadsAPreset) {
    writePreset("alpha", 0.25);
    writePreset("beta", 0.75);
    ASSERT_NO_FATAL_FAILURE(open());
    UserPresetMenu* menu = bar->getMenu();
    // The cases run in order on the same menu, so each starts where the last left the shown item.
    // Plain wheel turns do not move it. Ctrl+wheel down moves it from the header to 1 and 2 and
    // stops at the last preset. The arrows move it back and forth. Throughout, no host call is
    // made, the model keeps index -1 and the value stays 0.5.
    const struct {
        const char* what;
        std::function<void()> input;
        int32_t shown;  // the item the menu shows afterwards
    } cases[] = {
        {"plain wheel down", [&] { wheel(menu, -1, false); }, 0},
        {"plain wheel up", [&] { wheel(menu, 1, false); }, 0},
        {"Ctrl+wheel down", [&] { wheel(menu, -1, true); }, 1},
        {"Ctrl+wheel down again", [&] { wheel(menu, -1, true); }, 2},
        {"Ctrl+wheel down at the last preset", [&] { wheel(menu, -1, true); }, 2},
        {"arrow up",
         [&] {
             frame->setFocusView(menu);
             key(VirtualKey::Up);
         },
         1},
        {"arrow down",
         [&] {
             frame->setFocusView(menu);
             key(VirtualKey::Down);
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.input();
        EXPECT_EQ(menu->getCurrentIndex(), c.shown);
        EXPECT_TRUE(handler->calls().empty());
        EXPECT_EQ(bar->model()->currentIndex(), -1);
        EXPECT_EQ(controller->getParamNormalized(firstContinuousId()), 0.5);
    }
    // Return opens the popup on the item shown; only choosing there loads it.
    frame->setFocusView(menu);
    // The first Return only opens the popup, on item 2, beta.
    key(VirtualKey::Return);
    ASSERT_TRUE(menu->isPopupOpen());
    EXPECT_TRUE(handler->calls().empty());
    // The second Return chooses the shown item. This is the only load in the test and sets 0.75.
    key(VirtualKey::Return);
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_EQ(bar->model()->currentName(), "beta");
    EXPECT_EQ(controller->getParamNormalized(firstContinuousId()), 0.75);
}

TEST_F(UserPresetBarTest, AnEditMarksThePresetModifiedWithinATimerTick) {
    writePreset("Lead", 0.25);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(choose(1));
    ASSERT_EQ(menuItems().front().title, "Lead");
    const std::uint32_t id = firstContinuousId();

    // The header gets " *" when the value differs from the loaded 0.25. It does for 0.5 and for a
    // 1e-9 offset, but not for 0.5e-12, matching the tolerance applySnapshot uses.
    const struct {
        double value;
        const char* header;
    } steps[] = {{0.5, "Lead *"}, {0.25 + 0.5e-12, "Lead"}, {0.25 + 1e-9, "Lead *"}, {0.25, "Lead"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        // An edit from the host, as automation makes it.
        controller->setParamNormalized(id, s.value);
        // The mark is updated on the bar's timer, so the manual run loop advances one refresh
        // interval before the header is read.
        getManualRunLoop().advance(UserPresetBar::kRefreshIntervalMs);
        EXPECT_EQ(menuItems().front().title, s.header);
    }
}

TEST_F(UserPresetBarTest, ChoosingWhileModifiedAsksFirst) {
    writePreset("alpha", 0.25);
    writePreset("beta", 0.75);
    ASSERT_NO_FATAL_FAILURE(open());
    // Loads alpha, then the edit makes it modified. Clearing leaves out the load's calls.
    ASSERT_NO_FATAL_FAILURE(choose(1));
    controller->setParamNormalized(firstContinuousId(), 0.125);
    handler->clear();

    // Next on a modified preset only asks. The three right-hand buttons are relabelled for the
    // answer, the menu and next button are hidden, and the load waits as a pending path.
    click(bar->getNextButton());
    EXPECT_EQ(bar->mode(), UserPresetBar::kConfirming);
    EXPECT_EQ(bar->getSaveButton()->getTitle(), "Save + load");
    EXPECT_EQ(bar->getSaveAsButton()->getTitle(), "Discard + load");
    EXPECT_EQ(bar->getRefreshButton()->getTitle(), "Cancel");
    EXPECT_TRUE(bar->getConfirmLabel()->isVisible());
    EXPECT_EQ(bar->getConfirmLabel()->getText(), "Unsaved changes. Save before loading?");
    EXPECT_FALSE(bar->getMenu()->isVisible());
    EXPECT_FALSE(bar->getNextButton()->isVisible());
    EXPECT_TRUE(handler->calls().empty()) << "nothing is loaded before an answer";

    click(bar->getRefreshButton());  // Cancel
    EXPECT_EQ(bar->mode(), UserPresetBar::kBrowsing);
    // Cancel drops the pending path and keeps the edited 0.125.
    EXPECT_TRUE(bar->getPendingPath().empty());
    EXPECT_EQ(controller->getParamNormalized(firstContinuousId()), 0.125);

    click(bar->getNextButton());
    // Discard loads beta, throwing away the edit.
    click(bar->getSaveAsButton());  // Discard + load
    EXPECT_EQ(bar->mode(), UserPresetBar::kBrowsing);
    EXPECT_EQ(bar->model()->currentName(), "beta");
    EXPECT_EQ(controller->getParamNormalized(firstContinuousId()), 0.75);

    // Save + load keeps the edit in the current preset first.
    controller->setParamNormalized(firstContinuousId(), 0.625);
    click(bar->getPreviousButton());
    // Save + load first writes 0.625 into beta's file, beta being the current preset, then loads
    // alpha.
    click(bar->getSaveButton());
    EXPECT_EQ(bar->model()->currentName(), "alpha");
    for (const presets::PresetValue& v :
         presets::parseUserPreset(test_support::preset_files::fileBytes(folder() / "beta.tsuser")).values) {
        if (v.id == firstContinuousId()) {
            EXPECT_EQ(v.value, 0.625);
        }
    }
}

TEST_F(UserPresetBarTest, NamingProposesANameAndOnlyTheSaveButtonSaves) {
    ASSERT_NO_FATAL_FAILURE(open());
    // With no current preset, Save asks for a name instead of saving. The field takes the menu's
    // place with focus, Refresh is hidden and Save As becomes Cancel.
    click(bar->getSaveButton());
    EXPECT_EQ(bar->mode(), UserPresetBar::kNaming);
    EXPECT_EQ(bar->getNameEdit()->getText(), "My Tessivane");
    EXPECT_TRUE(bar->getNameEdit()->isVisible());
    EXPECT_EQ(frame->getFocusView(), bar->getNameEdit());
    EXPECT_FALSE(bar->getRefreshButton()->isVisible());
    EXPECT_EQ(bar->getSaveAsButton()->getTitle(), "Cancel");
    EXPECT_EQ(status(),
              "Name the user preset; Save As never overwrites an existing name.  No factory library released.");

    // The proposed name is selected, so typing replaces it; Return ends the editing, leaves the
    // typed name in the field and saves nothing.
    ASSERT_TRUE(bar->getNameEdit()->isTextEditing());
    // Typing replaces the selected proposal, one key at a time.
    for (char32_t c : std::u32string(U"Warm Lead"))
        key(c == U' ' ? VirtualKey::Space : VirtualKey::None, c == U' ' ? 0 : c);
    key(VirtualKey::Return);
    EXPECT_FALSE(bar->getNameEdit()->isTextEditing());
    EXPECT_EQ(bar->getNameEdit()->getText(), "Warm Lead");
    EXPECT_EQ(bar->mode(), UserPresetBar::kNaming);
    // The folder still does not exist, so Return wrote nothing.
    EXPECT_FALSE(fs::exists(folder()));

    // Only the Save button writes the file, named after the field's text, and the new preset
    // becomes current.
    click(bar->getSaveButton());
    EXPECT_EQ(bar->mode(), UserPresetBar::kBrowsing);
    EXPECT_TRUE(fs::exists(folder() / "Warm Lead.tsuser"));
    EXPECT_EQ(status(), "User preset saved.");
    EXPECT_EQ(menuItems().front(), (MenuItem{"Warm Lead", false}));

    // SAVE AS... proposes a copy; a name that exists in another letter case keeps the field open.
    click(bar->getSaveAsButton());
    EXPECT_EQ(bar->getNameEdit()->getText(), "Warm Lead copy");
    // Differs from "Warm Lead" only in letter case, so it counts as an existing name. The bar
    // stays in naming, the status keeps its prompt and adds the error, and no file is made.
    bar->getNameEdit()->setText("WARM LEAD");
    click(bar->getSaveButton());
    EXPECT_EQ(bar->mode(), UserPresetBar::kNaming);
    EXPECT_EQ(status().rfind("Name the user preset; Save As never overwrites an existing name.  ", 0), 0u);
    EXPECT_NE(status().find("Name already exists. Choose a different name."), std::string::npos) << status();
    EXPECT_FALSE(fs::exists(folder() / "WARM LEAD.tsuser"));
    click(bar->getSaveAsButton());  // Cancel
    EXPECT_EQ(bar->mode(), UserPresetBar::kBrowsing);
}

TEST_F(UserPresetBarTest, TheHostsKeysAreTheEditorsOnlyWhileTheNameFieldIsEdited) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The offscreen platform frame reports whether the editor currently needs the keyboard.
    auto* platform = dynamic_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame());
    ASSERT_NE(platform, nullptr);
    // The virtual key codes and modifier bits of IPlugView::onKeyDown.
    constexpr int16 kSpace = 7, kReturn = 4, kUp = 12, kShift = 1;

    // Nothing is focused: every key is the host's, Space included, also after a click on a
    // button bound to a parameter (BYPASS, at the top of the dashboard).
    EXPECT_EQ(e->onKeyDown(u' ', kSpace, 0), kResultFalse);
    // kResultFalse leaves the key to the host.
    EXPECT_EQ(e->onKeyDown(u'q', 0, 0), kResultFalse);
    // BYPASS in frame coordinates, zoomed to pixels. The click performs one edit of parameter 1
    // and leaves no view focused.
    CPoint bypass = pixels(CPoint(1157, 670));
    frame->platformOnMouseDown(bypass, CButtonState(kLButton));
    frame->platformOnMouseUp(bypass, CButtonState(kLButton));
    ASSERT_EQ(handler->callsOf(Kind::PerformEdit).size(), 1u);
    EXPECT_EQ(handler->callsOf(Kind::PerformEdit)[0].id, 1u);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    // Space and Return after the click still go to the host, and no further edit follows.
    EXPECT_EQ(e->onKeyDown(u' ', kSpace, 0), kResultFalse);
    EXPECT_EQ(e->onKeyUp(u' ', kSpace, 0), kResultFalse);
    EXPECT_EQ(e->onKeyDown(0, kReturn, 0), kResultFalse);
    EXPECT_EQ(handler->callsOf(Kind::PerformEdit).size(), 1u) << "the click's edit only";
    EXPECT_FALSE(platform->isKeyboardNeeded());

    // The name field, open for editing, takes what it types (a space too) and holds the keyboard.
    click(bar->getSaveAsButton());
    ASSERT_TRUE(bar->getNameEdit()->isTextEditing());
    // While text editing, the field asks for the keyboard, and each typed key is answered
    // kResultTrue, taken by the editor.
    EXPECT_TRUE(platform->isKeyboardNeeded());
    EXPECT_EQ(e->onKeyDown(u'W', 0, kShift), kResultTrue);
    EXPECT_EQ(e->onKeyUp(u'W', 0, kShift), kResultTrue);
    for (char16 c : std::u16string(u"arm"))
        EXPECT_EQ(e->onKeyDown(c, 0, 0), kResultTrue);
    // This Space arrives as its virtual key with no character; the later one arrives as a
    // character with no key code. Both insert a space.
    EXPECT_EQ(e->onKeyDown(0, kSpace, 0), kResultTrue);
    EXPECT_EQ(e->onKeyDown(u'L', 0, kShift), kResultTrue);
    EXPECT_EQ(e->onKeyDown(u' ', 0, 0), kResultTrue);  // a host that sends Space as its character
    EXPECT_EQ(bar->getNameEdit()->getPlatformTextEdit()->getText(), "Warm L ");
    EXPECT_EQ(e->onKeyDown(0, kUp, 0), kResultFalse) << "a key the field does not use stays the host's";
    // Return ends editing, keeps the text and releases the keyboard, after which Space belongs to
    // the host again.
    EXPECT_EQ(e->onKeyDown(u'\r', kReturn, 0), kResultTrue);
    EXPECT_FALSE(bar->getNameEdit()->isTextEditing());
    EXPECT_EQ(bar->getNameEdit()->getText(), "Warm L ");
    EXPECT_FALSE(platform->isKeyboardNeeded());
    EXPECT_EQ(e->onKeyDown(u' ', kSpace, 0), kResultFalse);
    EXPECT_FALSE(fs::exists(folder())) << "Return saves nothing";
    EXPECT_EQ(handler->callsOf(Kind::PerformEdit).size(), 1u);
}

TEST_F(UserPresetBarTest, TheNameFieldShowsItsCaretAfterEveryTypedCharacterAtEveryZoom) {
    // Covers every zoom and both themes. Each round opens Save As, types the name and cancels.
    const std::u32string name = U"Lead Vocal Warm Take";
    for (double zoom : {0.5, 0.75, 1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        ASSERT_NO_FATAL_FAILURE(open(zoom));
        for (int theme : {kDarkThemeId, kLightThemeId}) {
            SCOPED_TRACE(theme);
            controller->setEditorTheme(theme);
            click(bar->getSaveAsButton());
            ASSERT_TRUE(bar->getNameEdit()->isTextEditing());
            CTextEdit* field = bar->getNameEdit();
            const CRect area = pixelRect(field);
            // Where the caret belongs: after the typed text, which starts at the text inset.
            const CCoord textLeft = area.left + field->getTextInset().x * zoom;
            size_t typed = 0;
            type(name, [&] {
                ++typed;
                const std::string prefix = field->getPlatformTextEdit()->getText();
                SCOPED_TRACE(prefix);
                // One character per key, so the field's text grows by exactly one each time.
                ASSERT_EQ(prefix.size(), typed);
                // The field as a window redraws it after a key.
                auto picture = renderFrameArea(frame, area);
                const std::vector<int> columns = caretColumns(picture);
                ASSERT_FALSE(columns.empty()) << "no caret";
                // The caret's expected x is the text start plus the typed prefix's width scaled by
                // zoom. The found column may be 1.5 pixels off, and the caret at most two columns
                // wide.
                const CCoord expected = textLeft + field->getFont()->getStringWidth(prefix.c_str()) * zoom;
                EXPECT_NEAR(columns.front() + std::floor(area.left), expected, 1.5);
                EXPECT_LE(columns.back() - columns.front(), 1);
            });
            click(bar->getSaveAsButton());  // Cancel
            ASSERT_EQ(bar->mode(), UserPresetBar::kBrowsing);
        }
    }
}

// The WCAG contrast ratio of two opaque colours.
double contrast(const CColor& a, const CColor& b) {
    // channel linearizes an sRGB component and luminance weights the three. The ratio runs from 1
    // for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05).
    const auto luminance = [](const CColor& c) {
        const auto channel = [](uint8_t v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A long name in the field at 0.75 and 2, in both skins: the text is clipped to the field's
// text rectangle and scrolled to the caret, which shows at its end, and selected text stays
// readable. With TESSIVANE_TEST_PICTURES set to a folder, the pictures are written there.
TEST_F(UserPresetBarTest, ALongNameScrollsInsideTheFieldInBothSkins) {
    // When the variable is unset, no pictures are written.
    const char* pictures = std::getenv("TESSIVANE_TEST_PICTURES");
    // 90 characters, as long as a name may be and more than the field shows.
    std::u32string name = U"Lead Vocal Warm Take ";
    // Repeats the 21-character phrase until there are at least 90 characters, then cuts to exactly
    // 90.
    while (name.size() < 90)
        name += U"Lead Vocal Warm Take ";
    name.resize(90);
    for (double zoom : {0.75, 2.0}) {
        ASSERT_NO_FATAL_FAILURE(open(zoom));
        for (int theme : {kDarkThemeId, kLightThemeId}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", theme " << theme);
            controller->setEditorTheme(theme);
            click(bar->getSaveAsButton());
            CTextEdit* field = bar->getNameEdit();
            ASSERT_TRUE(field->isTextEditing());
            // The bar from the field to the SAVE button, and the field's text rectangle in it.
            const CRect fieldArea = pixelRect(field);
            // The area runs from the field's left edge to the SAVE button's left edge, rounded to
            // whole pixels. text is the field minus its inset on both sides, relative to the area.
            CRect area = fieldArea;
            area.right = pixelRect(bar->getSaveButton()).left;
            area.makeIntegral();
            const CRect text(fieldArea.left + field->getTextInset().x * zoom - area.left, 0,
                             fieldArea.right - field->getTextInset().x * zoom - area.left, area.getHeight());
            // Rendered before typing, as the reference for everything outside the text rectangle.
            auto proposed = renderFrameArea(frame, area);

            type(name);
            auto typed = renderFrameArea(frame, area);
            std::vector<int> columns = caretColumns(typed);
            ASSERT_FALSE(columns.empty()) << "no caret";
            EXPECT_GE(columns.front(), std::floor(text.left));
            EXPECT_LE(columns.back(), std::ceil(text.right) - 1);
            // The end of the long name is scrolled into view, so the caret sits within 2 * zoom +
            // 1 pixels of the text rectangle's right edge.
            EXPECT_GE(columns.back(), text.right - 2 * zoom - 1) << "the caret at the end of the field";
            // Nothing of the text outside the text rectangle: the inset and the bar beyond the
            // field look as they did with the short proposed name.
            const auto sameOutsideText = [&](CBitmap* picture) {
                // Counts pixels in columns more than one column left or right of the text
                // rectangle that differ from the reference. The one-column margin allows for
                // rounding at its edges.
                size_t differing = 0;
                for (uint32_t y = 0; y < area.getHeight(); ++y)
                    for (uint32_t x = 0; x < area.getWidth(); ++x)
                        if ((x + 1 < text.left || x > text.right + 1) &&
                            getPixel(picture, x, y) != getPixel(proposed, x, y))
                            ++differing;
                return differing;
            };
            EXPECT_EQ(sameOutsideText(typed), 0u);

            key(VirtualKey::Home);
            auto home = renderFrameArea(frame, area);
            columns = caretColumns(home);
            ASSERT_FALSE(columns.empty()) << "no caret after Home";
            EXPECT_LE(columns.front(), text.left + 1) << "the caret at the start";
            EXPECT_EQ(sameOutsideText(home), 0u);

            // Selected, the text keeps a readable contrast with the highlight behind it (read
            // just above the letters' tops, halfway along the field).
            key(VirtualKey::None, U'a', true);
            auto selected = renderFrameArea(frame, area);
            // A point half the font size plus half a unit above the field's centre, zoomed, lies
            // in the highlight just above the letters. That pixel must differ from the field's
            // background and reach a contrast of at least 4.5 with the font colour.
            const CCoord highlightTop =
                fieldArea.getCenter().y - area.top - (field->getFont()->getSize() / 2 + 0.5) * zoom;
            const CColor highlight = getPixel(selected, static_cast<uint32_t>(text.getCenter().x),
                                              static_cast<uint32_t>(std::ceil(highlightTop)));
            EXPECT_NE(highlight, field->getBackColor());
            EXPECT_GE(contrast(highlight, field->getFontColor()), 4.5);
            EXPECT_EQ(sameOutsideText(selected), 0u);

            if (pictures) {
                // Files are named after skin and zoom in percent, for example
                // name-field-light-75-end.png.
                const std::string stem = std::string(pictures) + "/name-field-" +
                                         (theme == kDarkThemeId ? "dark" : "light") + "-" +
                                         std::to_string(static_cast<int>(zoom * 100));
                EXPECT_TRUE(typed->writePNG(stem + "-end.png"));
                EXPECT_TRUE(home->writePNG(stem + "-home.png"));
                EXPECT_TRUE(selected->writePNG(stem + "-selected.png"));
                key(VirtualKey::End);
                EXPECT_TRUE(renderFrameArea(frame, pixelRect(bar))->writePNG(stem + "-bar.png"));
            }
            // Escape ends editing, and Cancel returns the bar to browsing for the next round.
            key(VirtualKey::Escape);
            click(bar->getSaveAsButton());  // Cancel
            ASSERT_EQ(bar->mode(), UserPresetBar::kBrowsing);
        }
    }
}

TEST_F(UserPresetBarTest, APressInTheNameFieldPlacesTheCaretWhereTypingGoes) {
    ASSERT_NO_FATAL_FAILURE(open());
    click(bar->getSaveButton());
    CTextEdit* field = bar->getNameEdit();
    ASSERT_TRUE(field->isTextEditing());
    ASSERT_EQ(field->getPlatformTextEdit()->getText(), "My Tessivane");
    // A press between "My" and " Tessivane", a drag over "Tessivane", a Shift+press at the start.
    const CRect area = pixelRect(field);
    // The pixel position where the caret stands after the given prefix: the inset plus the prefix
    // width, zoomed, at the field's vertical centre.
    const auto at = [&](const char* before) {
        return CPoint(
            area.left + (field->getTextInset().x + field->getFont()->getStringWidth(before)) * frame->getZoom(),
            area.getCenter().y);
    };
    // A press and release at one point puts the caret after "My". The next drag selects
    // "Tessivane", which the typed "Vocal" replaces.
    drag(at("My"), at("My"));
    type(U" Lead");
    EXPECT_EQ(field->getPlatformTextEdit()->getText(), "My Lead Tessivane");
    drag(at("My Lead "), at("My Lead Tessivane"));
    type(U"Vocal");
    EXPECT_EQ(field->getPlatformTextEdit()->getText(), "My Lead Vocal");
    // Shift+press at the start extends the selection from the caret, which stood at the end of the
    // 13-character "My Lead Vocal", back to 0.
    drag(at(""), at(""), kLButton | kShift);
    EXPECT_EQ(field->getSelection().start, 0u);
    EXPECT_EQ(field->getSelection().end, 13u);
    // The field kept the keyboard and the bar its mode; the Escape restores the proposed name.
    EXPECT_EQ(frame->getFocusView(), field);
    EXPECT_EQ(bar->mode(), UserPresetBar::kNaming);
    key(VirtualKey::Escape);
    EXPECT_EQ(field->getText(), "My Tessivane");
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(UserPresetBarTest, APressActsOnceEvenWhenThePointerLeavesAndComesBack) {
    ASSERT_NO_FATAL_FAILURE(open());
    // SAVE AS... becomes Cancel when it acts: a second action in the same press would close the
    // name field again.
    CPoint inside = centreOf(bar->getSaveAsButton());
    CPoint outside = inside + CPoint(0, 200);
    // The button acts on the press itself: the mode is naming before the release. Leaving and
    // coming back does not arm it again, so the release leaves naming open.
    frame->platformOnMouseDown(inside, CButtonState(kLButton));
    EXPECT_EQ(bar->mode(), UserPresetBar::kNaming);
    frame->platformOnMouseMoved(outside, CButtonState(kLButton));
    frame->platformOnMouseMoved(inside, CButtonState(kLButton));
    frame->platformOnMouseUp(inside, CButtonState(kLButton));
    EXPECT_EQ(bar->mode(), UserPresetBar::kNaming);
    EXPECT_EQ(bar->getSaveAsButton()->getTitle(), "Cancel");
    // The next press is a new one.
    click(bar->getSaveAsButton());
    EXPECT_EQ(bar->mode(), UserPresetBar::kBrowsing);
}

TEST_F(UserPresetBarTest, SaveAndLoadWithoutACurrentPresetNamesItFirst) {
    writePreset("Target", 0.75);
    ASSERT_NO_FATAL_FAILURE(open());
    // The value differs from 0.5 with no current preset, so after a tick the header reads "Unnamed
    // *".
    controller->setParamNormalized(firstContinuousId(), 0.125);
    getManualRunLoop().advance(UserPresetBar::kRefreshIntervalMs);
    EXPECT_EQ(menuItems().front().title, "Unnamed *");

    click(bar->getNextButton());
    ASSERT_EQ(bar->mode(), UserPresetBar::kConfirming);
    // Save + load without a current preset first asks for a name. Saving under the proposed name
    // then carries out the pending load of Target.
    click(bar->getSaveButton());  // Save + load
    ASSERT_EQ(bar->mode(), UserPresetBar::kNaming);
    EXPECT_EQ(bar->getNameEdit()->getText(), "My Tessivane");
    click(bar->getSaveButton());
    EXPECT_EQ(bar->mode(), UserPresetBar::kBrowsing);
    EXPECT_TRUE(fs::exists(folder() / "My Tessivane.tsuser"));
    EXPECT_EQ(bar->model()->currentName(), "Target") << "the chosen preset is loaded after the save";
    EXPECT_EQ(controller->getParamNormalized(firstContinuousId()), 0.75);
}

TEST(UserPresetBarNames, ACopysNameStaysWithinTheNameLimitAtACharacterBoundary) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const struct {
        std::string name;
        std::string copy;
    } cases[] = {
        {"Lead", "Lead copy"},
        {std::string(91, 'a'), std::string(91, 'a') + " copy"},
        {std::string(96, 'a'), std::string(91, 'a') + " copy"},
        {std::string(90, 'a') + euro, std::string(90, 'a') + " copy"},
        {std::string(89, 'a') + euro, std::string(89, 'a') + " copy"},
        {std::string(88, 'a') + euro + "b", std::string(88, 'a') + euro + " copy"},
    };
    // 91 a's plus " copy" is 96 bytes and kept; 96 a's are cut to 91 before the suffix. After 90
    // a's, keeping the three-byte character would give 98 bytes, so it is dropped whole rather
    // than split. After 89 a's it would give 97, so it is dropped too. After 88 a's it fits, and
    // the "b" after it is dropped instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string copy = UserPresetBar::copyName(c.name);
        EXPECT_EQ(copy, c.copy);
        EXPECT_LE(copy.size(), presets::kMaxPresetNameBytes);
    }
}

}  // namespace
