// The controller's editor side: the editor window, the custom-view factory, the check of every
// view the UI description makes, and the list of open editors.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "displays/DetectorGateMeterView.h"
#include "displays/FamilyChoiceButton.h"
#include "displays/FamilyKorvanelView.h"
#include "displays/GraphicEqView.h"
#include "displays/ReverbSpaceView.h"
#include "editor/CommandTags.h"
#include "editor/CompiledSkinImages.h"
#include "editor/DashboardChoice.h"
#include "editor/DashboardKnob.h"
#include "editor/DashboardSplitView.h"
#include "editor/DualGuiBackdrop.h"
#include "editor/DualTheme.h"
#include "editor/FamilyTextButton.h"
#include "editor/ModuleIconView.h"
#include "editor/ProportionalEditor.h"
#include "editor/UserPresetBar.h"
#include "editor/WindowGrips.h"
#include "editor/Workspace.h"
#include "editor/WorkspaceDisplay.h"
#include "editor/WorkspaceModules.h"
#include "frame/BundleResources.h"
#include "frame/Controller.h"
#include "frame/CustomViewFactory.h"
#include "ui/scrollview.h"

using namespace Steinberg;
using namespace VSTGUI;

namespace morvaskelde::vudozizudiru {

namespace {

constexpr const char* kEditorViewName = "editor";
constexpr const char* kDescriptionFile = "Tessivane.uidesc";
constexpr const char* kMainTemplate = "main";

using CustomViewMaker = CView* (*)(const CustomViewArgs&);

// The makers of the custom views, one per name. A view class that is not part of the editor yet
// makes no view; its maker is the one place that changes when it arrives.
[[maybe_unused]] CView* noViewYet(const CustomViewArgs&) {
    return nullptr;
}

CView* makeReverbSpace(const CustomViewArgs& a) {
    return new ReverbSpaceView(a.rect, a.controller);
}
CView* makeGraphicEq(const CustomViewArgs& a) {
    return new GraphicEqView(a.rect, a.controller);
}
CView* makeKnob(const CustomViewArgs& a) {
    return new DashboardKnob(a.rect, a.editor, a.tag, a.bitmap);
}
CView* makeAlgorithmKnob(const CustomViewArgs& a) {
    return new DashboardAlgorithmKnob(a.rect, a.editor, a.tag, a.bitmap, a.algorithmSteps, a.algorithmLabel,
                                      a.controller);
}
CView* makeButton(const CustomViewArgs& a) {
    return new FamilyTextButton(a.rect, a.editor, a.tag, nullptr, CTextButton::kKickStyle, false);
}
CView* makePowerButton(const CustomViewArgs& a) {
    return new FamilyTextButton(a.rect, a.editor, a.tag, nullptr, CTextButton::kKickStyle, true);
}
CView* makeChoice(const CustomViewArgs& a) {
    return new DashboardChoice(a.rect, a.editor, a.tag);
}
// Every editor's bar works on the controller's one preset model.
CView* makeUserPresetBar(const CustomViewArgs& a) {
    if (!a.controller)
        return nullptr;
    return new UserPresetBar(a.rect, a.controller->userPresets());
}
CView* makeBackdrop(const CustomViewArgs& a) {
    return new DualGuiBackdrop(a.rect);
}
CView* makeModuleIcon(const CustomViewArgs& a) {
    return new ModuleIconView(a.rect, a.moduleIcon);
}
CView* makeSplit(const CustomViewArgs& a) {
    return new DashboardSplitView(a.rect);
}

// The grips resize the editor they sit in, so they exist only inside a ProportionalEditor.
CView* makeResizeGrip(const CustomViewArgs& a) {
    ProportionalEditor* pe = a.proportional;
    if (!pe)
        return nullptr;
    return new WindowResizeGrip(
        a.rect, [pe](double z) { return pe->setZoom(z); }, [pe] { return pe->currentZoom(); });
}
CView* makeHeightGrip(const CustomViewArgs& a) {
    ProportionalEditor* pe = a.proportional;
    if (!pe)
        return nullptr;
    return new WindowHeightGrip(
        a.rect, [pe](double px) { return pe->setPixelHeight(px); }, [pe] { return pe->pixelHeight(); },
        [pe] { return pe->currentZoom(); });
}

constexpr std::int32_t kTuneEnabledTag = 20;
constexpr std::int32_t kTuneModeTag = 21;

CView* makeGateMeter(const CustomViewArgs& a) {
    return new DetectorGateMeterView(a.rect, a.controller);
}
CView* makePitchGrid(const CustomViewArgs& a) {
    return new FamilyKorvanelView(a.rect, a.controller,
                                  a.description ? a.description->getBitmap("KorvanelFamilyPlate") : nullptr);
}
CView* makeNaturalButton(const CustomViewArgs& a) {
    return new FamilyChoiceButton(a.rect, a.editor, kTuneModeTag, 0);
}
CView* makeSuperButton(const CustomViewArgs& a) {
    return new FamilyChoiceButton(a.rect, a.editor, kTuneModeTag, 1);
}
CView* makeEnabledButton(const CustomViewArgs& a) {
    return new FamilyChoiceButton(a.rect, a.editor, kTuneEnabledTag, FamilyChoiceButton::kToggle);
}

struct CustomViewEntry {
    std::string_view name;
    CustomViewMaker make;
};
constexpr CustomViewEntry kCustomViews[] = {
    {"DashboardKnob", makeKnob},                    // DashboardKnob: rect, editor, tag, bitmap
    {"DashboardAlgorithmKnob", makeAlgorithmKnob},  // + algorithmSteps, algorithmLabel, controller
    {"UserPresetBar", makeUserPresetBar},           // rect, the controller's user preset model
    {"DashboardSplit", makeSplit},                  // DashboardSplitView: rect
    {"DualGuiBackdrop", makeBackdrop},              // rect
    {"WindowResizeGrip", makeResizeGrip},           // rect, zoom setter/getter of `proportional` (none without)
    {"WindowHeightGrip", makeHeightGrip},           // rect, pixel-height setter/getter, zoom getter (none without)
    {"ModuleIcon", makeModuleIcon},                 // ModuleIconView: rect, moduleIcon
    {"FamilyButton", makeButton},                   // FamilyTextButton: rect, editor, tag, kick, power look off
    {"FamilyPower", makePowerButton},               // FamilyTextButton with the power look
    {"ColorChoice", makeChoice},                    // DashboardChoice: rect, editor, tag
    {"ReverbSpace", makeReverbSpace},               // ReverbSpaceView: rect, controller
    {"DetectorGateMeter", makeGateMeter},           // DetectorGateMeterView: rect, controller
    {"GraphicEQ", makeGraphicEq},                   // GraphicEqView: rect, controller
    {"FamilyKorvanel", makePitchGrid},     // FamilyKorvanelView: rect, controller, bitmap "KorvanelFamilyPlate"
    {"FamilyNatural", makeNaturalButton},  // FamilyChoiceButton: rect, editor, parameter 21, choice 0
    {"FamilySuper", makeSuperButton},      // FamilyChoiceButton: rect, editor, parameter 21, choice 1
    {"FamilyEnabled", makeEnabledButton},  // FamilyChoiceButton: rect, editor, parameter 20, toggle
};
static_assert(std::size(kCustomViews) == kCustomViewNames.size());

}  // namespace

std::int32_t parseAlgorithmSteps(const std::string* text) {
    if (text == nullptr)
        return 0;
    std::int32_t value = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || value < 1)
        return 0;
    return value;
}

// The style verifyView gives a command button; none for any other tag.
std::optional<CTextButton::Style> commandButtonStyle(std::int32_t tag) {
    switch (gui::command::commandStyle(tag)) {
        case gui::command::CommandStyle::OnOff:
            return CTextButton::kOnOffStyle;
        case gui::command::CommandStyle::Kick:
            return CTextButton::kKickStyle;
        case gui::command::CommandStyle::None:
            break;
    }
    return std::nullopt;
}

CustomViewArgs readCustomViewArgs(const UIAttributes& attributes, const IUIDescription* description, VST3Editor* editor,
                                  Controller* controller) {
    CustomViewArgs args;
    CPoint origin, size;
    attributes.getPointAttribute("origin", origin);
    attributes.getPointAttribute("size", size);
    args.rect = CRect(origin, size);
    if (const std::string* name = attributes.getAttributeValue("control-tag"); name && description)
        args.tag = description->getTagForName(name->c_str());
    if (const std::string* name = attributes.getAttributeValue("bitmap"); name && description)
        args.bitmap = description->getBitmap(name->c_str());
    args.algorithmSteps = parseAlgorithmSteps(attributes.getAttributeValue("algorithm-steps"));
    if (const std::string* label = attributes.getAttributeValue("algorithm-label"))
        args.algorithmLabel = *label;
    if (const std::string* icon = attributes.getAttributeValue("module-icon"))
        args.moduleIcon = *icon;
    args.editor = editor;
    args.proportional = dynamic_cast<ProportionalEditor*>(editor);
    args.controller = controller;
    args.description = description;
    return args;
}

std::string Controller::editorResourceFolder() const {
    return resourceFolder.empty() ? bundleResourcesFolder() : resourceFolder;
}

IPlugView* PLUGIN_API Controller::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, kEditorViewName) != 0)
        return nullptr;
    CFrame::setDefaultKnobMode(kLinearMode);
    // The skin images compiled into the module serve when the Resources folder lacks them.
    gui::registerCompiledSkinImages();
    const std::string description = editorResourceFolder() + "/" + kDescriptionFile;
    auto* editor = new ProportionalEditor(this, kMainTemplate, description.c_str(), workspace.zoom);
    editor->setZoomFactor(0.75);
    editor->setEditorSizeConstrains(CPoint(768, 460), CPoint(3072, 4800));
    editor->setAllowedZoomFactors({});
    editor->zoomChanged = [this, editor](double userZoom) { editorZoomChanged(*editor, userZoom); };
    editor->enableTooltips(true, 1000);
    return editor;
}

void Controller::editorZoomChanged(const ProportionalEditor& editor, double userZoom) {
    // Opening an editor reports the zoom it opens at, which is the stored one (or the default
    // when none is stored); only a real change marks the project as modified.
    const double scale = editor.getContentScaleFactor() > 0 ? editor.getContentScaleFactor() : 1.0;
    const double before = workspace.zoom > 0 ? workspace.zoom : editor.getInitialZoom() / scale;
    const bool changed = !(std::abs(before - userZoom) <= 1e-6);
    workspace.zoom = userZoom;
    pushWorkspace();
    if (changed && !restoringState)
        markDirty();
}

CView* Controller::createCustomView(UTF8StringPtr name, const UIAttributes& attributes,
                                    const IUIDescription* description, VST3Editor* editor) {
    if (name == nullptr)
        return nullptr;
    const CustomViewArgs args = readCustomViewArgs(attributes, description, editor, this);
    for (const CustomViewEntry& entry : kCustomViews)
        if (entry.name == name)
            return entry.make(args);
    return nullptr;
}

CView* Controller::verifyView(CView* view, const UIAttributes& attributes, const IUIDescription* description,
                              VST3Editor* editor) {
    if (view == nullptr)
        return view;
    readRegionTags(view, attributes);
    DualTheme::readStyleIndex(view, attributes);
    theme.applyToView(view, description);
    if (auto* button = dynamic_cast<FamilyTextButton*>(view))
        button->setReducedMotion(reducedMotion);
    // The workspace tags: "workspace-module" and "workspace-role".
    gui::readWorkspaceAttributes(view, attributes, description);

    if (auto* scroll = dynamic_cast<CScrollView*>(view)) {
        const std::string* role = attributes.getAttributeValue("workspace-role");
        if (role && *role == "dashboard-scroll") {
            scroll->setStyle(scroll->getStyle() | CScrollView::kOverlayScrollbars);
            configureDashboardScroll(scroll);
        }
    }
    if (auto* button = dynamic_cast<CTextButton*>(view)) {
        button->setWantsFocus(true);
        if (const auto style = commandButtonStyle(button->getTag())) {
            button->setListener(static_cast<IControlListener*>(this));
            button->setStyle(*style);
        }
    }
    return view;
}

void Controller::didOpen(VST3Editor* editor) {
    if (editor == nullptr)
        return;
    openEditors.push_back(editor);
    pushWorkspace();
    DualTheme::preloadSkinBitmaps(editor->getUIDescription());
    theme.applyToEditor(editor);
}

void Controller::willClose(VST3Editor* editor) {
    openEditors.erase(std::remove(openEditors.begin(), openEditors.end(), editor), openEditors.end());
}

void Controller::editorDestroyed(Vst::EditorView* editor) {
    openEditors.erase(std::remove_if(openEditors.begin(), openEditors.end(),
                                     [editor](VST3Editor* e) { return static_cast<Vst::EditorView*>(e) == editor; }),
                      openEditors.end());
}

tresult PLUGIN_API Controller::terminate() {
    openEditors.clear();
    // Bars of editors still open keep the model; it must not call a controller that is gone.
    if (presetModel)
        presetModel->detach();
    presetModel.reset();
    return EditControllerEx1::terminate();
}

void Controller::setEditorTheme(int themeId) {
    theme.setTheme(themeId);
    const std::vector<VST3Editor*> editors = openEditors;
    for (VST3Editor* editor : editors)
        theme.applyToEditor(editor);
}

}  // namespace morvaskelde::vudozizudiru
