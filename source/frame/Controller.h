#pragma once

// The edit controller: the host's view of the parameters (the 324 registry parameters, grouped
// into one unit per group, and the 282 read-only telemetry parameters), the mirror of the
// processor's state, the filter on edits with the latency-profile request, and the controller's
// own state stream (lock mask and workspace). For the editor it is the delegate of the VST 3
// editor binding: it makes the editor window ("editor"), the custom views the UI description
// names, checks every view the description makes, and keeps the list of open editors.
//
// Controller.cpp holds the parameters, the states, the processor's messages and the edit
// filter; ControllerEditor.cpp the editor side; ControllerCommands.cpp the command buttons;
// ControllerPresets.cpp the user presets.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/DualTheme.h"
#include "editor/UserPresetModel.h"
#include "editor/WorkspaceState.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "ui/vst3editor.h"

namespace morvaskelde::vudozizudiru {

class ProportionalEditor;

class Controller : public Steinberg::Vst::EditControllerEx1,
                   public VSTGUI::VST3EditorDelegate,
                   public VSTGUI::IControlListener {
public:
    // Registers the units and the 606 parameters. Refused while initialised.
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;

    // Mirrors a processor state stream into the parameters; refused streams change nothing.
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    // The controller state stream ('VGU1', version 5 written, 1 to 5 read).
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // Accepts registry and telemetry ids with a finite value (clamped to [0, 1]);
    // kInvalidArgument otherwise.
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    // kInvalidArgument for an index outside the list (the SDK base would throw).
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 index,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 index, Steinberg::Vst::UnitInfo& info) override;

    // The edit entry of the editor. Telemetry cannot be edited (kResultFalse); unknown ids and
    // non-finite values give kInvalidArgument. An edit of the latency profile also sends the
    // processor a "TessivaneProfileRequest" and asks the host to restart the component, as
    // latency and I/O change; when the message cannot be sent the result is kResultFalse and no
    // restart is asked for (the host has still received the edit).
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;

    // Messages from the processor or the host. Any message the SDK base reads is refused with
    // kResultFalse when it has no attribute list or its text is no UTF-16; no exception leaves.
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // Tells the host that the controller's own state changed.
    void markDirty();

    //---- user presets
    // The user preset library of this controller, shared by every open editor's preset bar;
    // made on first use. Its capture reads the 324 registry parameters in row order; its apply
    // is applySnapshot.
    std::shared_ptr<gui::UserPresetModel> userPresets();
    // Applies a preset's values through the host: checks the snapshot, then, inside one edit
    // group, edits each parameter that differs by more than 1e-12 (the latency profile last);
    // when the host refuses an edit, the values already changed are set back in reverse order.
    // On false `message` says why (and whether the rollback was complete).
    bool applySnapshot(const gui::presets::Snapshot& snapshot, std::string& message);

    // Forgets the open editors (none may stay listed past the controller's life) and detaches
    // the user preset model from the controller (preset bars may outlive it), then the base.
    Steinberg::tresult PLUGIN_API terminate() override;

    //---- the editor
    // "editor" (exactly) gives a new ProportionalEditor on the UI description "Tessivane.uidesc",
    // template "main"; any other name, or none, gives none.
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    // The custom-view factory: a view for each name the UI description may use, or none.
    VSTGUI::CView* createCustomView(VSTGUI::UTF8StringPtr name, const VSTGUI::UIAttributes& attributes,
                                    const VSTGUI::IUIDescription* description, VSTGUI::VST3Editor* editor) override;
    // Gives every view the description makes its behaviour: region, theme and workspace tags,
    // the dashboard scroll style, and command buttons bound to the controller. Returns the view.
    VSTGUI::CView* verifyView(VSTGUI::CView* view, const VSTGUI::UIAttributes& attributes,
                              const VSTGUI::IUIDescription* description, VSTGUI::VST3Editor* editor) override;
    void didOpen(VSTGUI::VST3Editor* editor) override;
    void willClose(VSTGUI::VST3Editor* editor) override;
    // Command buttons (tags that are no parameter ids) report here; a change counts only inside
    // the button's own edit gesture, so values that code sets on buttons trigger nothing.
    void valueChanged(VSTGUI::CControl* control) override;
    // The commands of a module card: base 21000 randomises, 22000 resets to defaults (both on
    // press, value >= 0.5), 23000 locks (value >= 0.5) or unlocks the card's lock groups. Only
    // modules of the navigation table have cards.
    void runModuleCommand(std::int32_t module, std::int32_t base, double value);
    // Re-applies the workspace to every open editor; a push during a push does nothing.
    void pushWorkspace();
    // Switches the skin (4 light, any other value dark) and re-themes every open editor.
    void setEditorTheme(int themeId);
    // The folder that holds "Tessivane.uidesc": resourceFolder when set, else the bundle's
    // Contents/Resources beside the module.
    std::string editorResourceFolder() const;

    // Lock groups 0..28 of the parameter randomiser, and the editor's workspace; both travel in
    // the controller state.
    std::uint32_t lockMask = 0;
    // The randomiser's state; 0 until the first randomise, which seeds it from the clock.
    std::uint32_t randomSeed = 0;
    gui::WorkspaceState workspace;
    // Reduced motion (animations end at once); lives as long as the controller.
    bool reducedMotion = false;
    // The editor's skin and its style sets; lives as long as the controller (no state keeps it).
    DualTheme theme;
    // The open editors in opening order, from didOpen to willClose (not owned).
    std::vector<VSTGUI::VST3Editor*> openEditors;
    // Where the UI description is read from; empty: the bundle's resources.
    std::string resourceFolder;

    // How the theme buttons (19004 light, 19011 dark) reach the skin: select(themeId) makes the
    // skin current and applies it to every open editor; applying() is true while a skin is
    // being applied, when button changes are ignored. Tests replace them; unset hooks do nothing.
    struct ThemeCommands {
        std::function<void(int themeId)> select;
        std::function<bool()> applying;
    };
    ThemeCommands themeCommands{[this](int themeId) { setEditorTheme(themeId); }, [this] { return theme.applying(); }};

    OBJ_METHODS(Controller, Steinberg::Vst::EditControllerEx1)

protected:
    // The view's destructor: an editor never stays listed once it is gone.
    void editorDestroyed(Steinberg::Vst::EditorView* editor) override;

private:
    void registerParameters();
    void editorZoomChanged(const ProportionalEditor& editor, double userZoom);
    // One edit of a parameter as the host records it: beginEdit, setParamNormalized,
    // performEdit, endEdit.
    void writeParameter(Steinberg::Vst::ParamID id, double normalized);
    // Writes the default of every registry parameter whose lock group the predicate accepts, in
    // registry order.
    void resetParameters(const std::function<bool(std::int32_t lockGroup)>& inGroup);
    // Randomises the free groups of a mask (skipping the key, scale and reference rules when
    // skipFlagged), seeding from the clock when randomSeed is 0.
    void randomizeGroups(std::uint32_t groupMask, bool skipFlagged);
    void zoomEditorsHolding(const VSTGUI::CControl* control, std::int32_t command);
    void scrollEditorsHolding(const VSTGUI::CControl* control, std::int32_t module);
    bool pushingWorkspace = false;
    std::shared_ptr<gui::UserPresetModel> presetModel;
    // Set while setState resizes the open editors: the zoom they report is no user change.
    bool restoringState = false;
};

}  // namespace morvaskelde::vudozizudiru
