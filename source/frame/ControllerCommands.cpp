// The controller's command buttons: theme, navigation, history length, zoom, lock, randomise
// and reset, and the push of the workspace to every open editor.

#include <cmath>
#include <vector>

#include "editor/CommandTags.h"
#include "editor/LockGroups.h"
#include "editor/ParameterRandomizer.h"
#include "editor/ProportionalEditor.h"
#include "editor/Workspace.h"
#include "editor/WorkspaceModules.h"
#include "frame/Controller.h"
#include "frame/registry/ParameterRegistry.h"
#include "ui/platform.h"

using namespace Steinberg;
using namespace VSTGUI;

namespace morvaskelde::vudozizudiru {

namespace {

using namespace gui::command;

// A value of 0.5 or more counts as pressed or on: 1.0 presses, 0.0 releases.
bool pressed(double value) {
    return value >= 0.5;
}

// The lock groups whose parameters the reset of a module's card covers: every group of the
// reverb card's mask, else the group numbered as the module.
bool resetCovers(std::int32_t module, std::int32_t group) {
    if (module == gui::kReverbModule)
        return (gui::workspaceModuleLockMask(module) & gui::lockGroupBit(group)) != 0;
    return group == module;
}

// Sets or clears the given bits: mask 0b0101 with bits 0b0011 gives 0b0111 when set and 0b0100
// when cleared.
std::uint32_t withBits(std::uint32_t mask, std::uint32_t bits, bool set) {
    return set ? mask | bits : mask & ~bits;
}

// Holds a flag for the life of a scope.
class FlagScope {
public:
    // The flag is cleared on every exit from the scope, an exception included, so pushWorkspace
    // cannot stay blocked.
    explicit FlagScope(bool& flag) : flag(flag) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
};

}  // namespace

void Controller::valueChanged(CControl* control) {
    // Only the user's own gesture on the button counts: values set by code (the workspace push
    // among them) come without one.
    if (control == nullptr || pushingWorkspace || !control->isEditing())
        return;
    if (themeCommands.applying && themeCommands.applying())
        return;
    // Tags are tested in this order, and the first match wins; offsetIn gives the index of a tag
    // inside a range, and a negative value means the tag is not in it.
    const std::int32_t tag = control->getTag();
    const double value = control->getValue();

    if (tag == kLightTheme || tag == kDarkTheme) {
        if (themeCommands.select)
            themeCommands.select(tag == kLightTheme ? 4 : 11);
        return;
    }
    if (tag == kReducedMotion) {
        // Reduced motion follows the button's state, not a press, and does not mark the project
        // dirty.
        reducedMotion = pressed(value);
        pushWorkspace();
        return;
    }
    // Card commands are matched before the single-button tags; each base covers modules 0 to
    // kLastModule.
    for (const std::int32_t base : {kModuleRandomize, kModuleReset, kModuleLock}) {
        if (const std::int32_t m = offsetIn(tag, base, kLastModule); m >= 0) {
            runModuleCommand(m, base, value);
            return;
        }
    }
    if (tag == kScrollToTop) {
        if (pressed(value)) {
            // -1 scrolls to the top; only the editor whose frame holds the button scrolls.
            scrollEditorsHolding(control, -1);
            pushWorkspace();
        }
        return;
    }
    if (tag == kPreviousModule || tag == kNextModule) {
        if (pressed(value)) {
            // The neighbour is taken from the current module; only the editor holding the button
            // scrolls, while the push updates every editor.
            workspace.module = gui::neighbourModule(workspace.module, tag == kPreviousModule ? -1 : +1);
            scrollEditorsHolding(control, workspace.module);
            pushWorkspace();
        }
        return;
    }
    if (const std::int32_t m = offsetIn(tag, kModuleButton, kLastModule); m >= 0) {
        // Focus is cleared in every open editor before the module changes.
        for (VST3Editor* editor : openEditors)
            if (CFrame* frame = editor->getFrame())
                frame->setFocusView(nullptr);
        workspace.module = m;
        pushWorkspace();
        // A retired module's button shows the module that took its place.
        scrollEditorsHolding(control, workspace.module);
        // Module and history choices are part of the saved workspace, so they mark the project
        // dirty; the scroll buttons do not.
        markDirty();
        return;
    }
    if (const std::int32_t h = offsetIn(tag, kHistoryMode, kLastHistoryMode); h >= 0) {
        workspace.historyMode = h;
        pushWorkspace();
        markDirty();
        return;
    }
    if (tag == kZoomOut || tag == kZoomIn || tag == kZoomFit) {
        if (pressed(value)) {
            zoomEditorsHolding(control, tag);
            pushWorkspace();
        }
        return;
    }
    if (tag == kLockCurrent) {
        // The current module's lock groups follow the button's state, on or off, rather than
        // acting only on presses.
        lockMask = withBits(lockMask, gui::workspaceModuleLockMask(workspace.module), pressed(value));
        pushWorkspace();
        markDirty();
        return;
    }
    if (const std::int32_t g = offsetIn(tag, kLockGroup, kLastLockGroup); g >= 0) {
        lockMask = withBits(lockMask, gui::lockGroupBit(g), pressed(value));
        pushWorkspace();
        markDirty();
        return;
    }
    if (tag == kRandomizeModule || tag == kRandomizeModuleWithKey || tag == kRandomizeCurrent) {
        if (pressed(value)) {
            // Only the key variant passes skipFlagged as false, so only it may change the key,
            // scale and reference rules; kRandomizeCurrent acts like kRandomizeModule.
            randomizeGroups(gui::randomizeMaskForModule(workspace.module), tag != kRandomizeModuleWithKey);
        }
        return;
    }
    if (const std::int32_t g = offsetIn(tag, kRandomizeGroup, kLastLockGroup); g >= 0) {
        if (pressed(value))
            randomizeGroups(gui::lockGroupBit(g), true);
        return;
    }
    if (tag == kResetCurrent) {
        if (pressed(value)) {
            const std::int32_t module = workspace.module;
            resetParameters([module](std::int32_t group) { return resetCovers(module, group); });
        }
        return;
    }
    if (const std::int32_t g = offsetIn(tag, kResetGroup, kLastLockGroup); g >= 0) {
        if (pressed(value))
            resetParameters([g](std::int32_t group) { return group == g; });
        return;
    }
}

void Controller::runModuleCommand(std::int32_t module, std::int32_t base, double value) {
    // Modules outside the navigation table are ignored for every command, lock included.
    if (!gui::isNavigableModule(module))
        return;
    const std::uint32_t mask = gui::workspaceModuleLockMask(module);
    if (base == kModuleLock) {
        // A card without lock groups changes nothing; the push shows its button as it was.
        if (mask != 0) {
            // Locking follows the value both ways, and the push below runs in every case, so the
            // button always shows the lockMask state.
            lockMask = withBits(lockMask, mask, pressed(value));
            markDirty();
        }
        pushWorkspace();
        return;
    }
    // Reset and randomise act only on a press; a card with no lock groups randomises nothing, but
    // its reset still runs through resetCovers.
    if (!pressed(value))
        return;
    if (base == kModuleReset)
        resetParameters([module](std::int32_t group) { return resetCovers(module, group); });
    else if (base == kModuleRandomize && mask != 0)
        randomizeGroups(gui::randomizeMaskForModule(module), true);
}

void Controller::writeParameter(Vst::ParamID id, double normalized) {
    // The controller's own value is set before performEdit reports it, all inside one begin/end
    // gesture per parameter.
    beginEdit(id);
    setParamNormalized(id, normalized);
    performEdit(id, normalized);
    endEdit(id);
}

void Controller::resetParameters(const std::function<bool(std::int32_t lockGroup)>& inGroup) {
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        const ParameterDescriptor& d = descriptorAt(row);
        const auto id = static_cast<Vst::ParamID>(d.id);
        // Parameters outside every lock group (a negative group) are never reset by these
        // commands.
        const std::int32_t group = gui::lockGroupOf(id);
        if (group >= 0 && inGroup(group))
            writeParameter(id, plainToNormalized(id, d.defaultPlain));
    }
}

void Controller::randomizeGroups(std::uint32_t groupMask, bool skipFlagged) {
    // The seed is stored in randomSeed only when something was randomised, so a fully locked mask
    // leaves it at 0 and the next press seeds from the clock again.
    std::uint32_t seed = randomSeed;
    if (seed == 0)
        seed = static_cast<std::uint32_t>(monotonicNanos());
    const gui::ParameterValueSet values = gui::randomizeLockGroups(groupMask, skipFlagged, lockMask, seed);
    if (values.empty())
        return;
    randomSeed = seed;
    for (const gui::ParameterValue& v : values)
        writeParameter(v.id, v.value);
}

void Controller::zoomEditorsHolding(const CControl* control, std::int32_t command) {
    // Iterates over a copy, so a change to openEditors while zooming cannot invalidate the loop.
    const std::vector<VST3Editor*> editors = openEditors;
    for (VST3Editor* editor : editors) {
        auto* proportional = dynamic_cast<ProportionalEditor*>(editor);
        // Only the open editor whose frame holds the pressed button zooms; each step is 0.05 in or
        // out.
        if (proportional == nullptr || !proportional->isOpen() || proportional->getFrame() == nullptr ||
            proportional->getFrame() != control->getFrame())
            continue;
        if (command == kZoomFit)
            proportional->fitToScreen();
        else
            proportional->stepZoom(command == kZoomIn ? 0.05 : -0.05);
    }
}

void Controller::scrollEditorsHolding(const CControl* control, std::int32_t module) {
    for (VST3Editor* editor : openEditors) {
        // Only the editor whose frame holds the button scrolls, and its focus is cleared first.
        CFrame* frame = editor->getFrame();
        if (frame == nullptr || frame != control->getFrame())
            continue;
        frame->setFocusView(nullptr);
        gui::scrollWorkspaceTo(editor, module);
    }
}

void Controller::pushWorkspace() {
    if (pushingWorkspace)
        return;
    FlagScope pushing(pushingWorkspace);
    // The workspace is sanitised before every push, so editors only see values that sanitize
    // accepts.
    workspace.sanitize();
    const std::vector<VST3Editor*> editors = openEditors;
    for (VST3Editor* editor : editors) {
        // The zoom label shows the user zoom (the host's content scale taken out).
        const auto* proportional = dynamic_cast<const ProportionalEditor*>(editor);
        // An editor that is not a ProportionalEditor shows the default zoom.
        const double zoom = proportional != nullptr ? proportional->userZoom() : ProportionalEditor::kDefaultZoom;
        gui::applyWorkspace(editor, workspace, lockMask, zoom, reducedMotion);
    }
}

}  // namespace morvaskelde::vudozizudiru
