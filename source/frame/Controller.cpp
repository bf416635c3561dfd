/*
 * Implements the edit controller's parameter and state side. initialize builds one unit per
 * registry group, then adds a RegistryParameter per registry row, followed by the read-only
 * telemetry parameters. RegistryParameter hands every text and range conversion to the registry
 * functions keyed by its id, so the host's display and parsing match the registry.
 * setParamNormalized and performEdit filter ids and values before the base sees them, and an edit
 * of the latency profile also messages the processor and asks for a restart. getState and setState
 * carry the lock mask and workspace as little-endian 32-bit words, and setState passes the
 * restored zoom to the open editors.
 */
#include "frame/Controller.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "base/source/fstreamer.h"
#include "editor/ProportionalEditor.h"
#include "frame/Messages.h"
#include "frame/ProcessorState.h"
#include "frame/TelemetryParameter.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"
#include "frame/registry/ParameterText.h"
#include "sdk/messageguard.h"
#include "sdk/textconvert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace morvaskelde::vudozizudiru {

namespace {

// Capacity of a String128 in UTF-16 units; one unit is kept for the terminating NUL, so at most
// 127 are copied.
constexpr std::size_t kHostStringUnits = 128;

// Copies UTF-8 text into a host string, cut to fit with its terminating NUL.
void copyToHostString(std::string_view utf8, String128 out) {
    const std::u16string text = plugsdk::utf8ToUtf16(utf8);
    // Longer text is cut: 200 units of UTF-16 give n = 127 and out[127] = 0.
    const std::size_t n = std::min(text.size(), kHostStringUnits - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

// Maps the registry's flags onto ParameterInfo bits; a flag the registry leaves unset keeps its
// bit clear, so 0 means visible, not automatable, not a list and not bypass.
int32 hostFlags(const ParameterDescriptor& d) {
    const ParameterFlags flags = parameterFlagsOf(d);
    int32 result = 0;
    if (flags.automatable)
        result |= ParameterInfo::kCanAutomate;
    if (flags.list)
        result |= ParameterInfo::kIsList;
    if (flags.bypass)
        result |= ParameterInfo::kIsBypass;
    if (flags.hidden)
        result |= ParameterInfo::kIsHidden;
    return result;
}

// A host parameter bound to one registry row: its texts, range conversions and flags are the
// registry's.
class RegistryParameter : public Parameter {
public:
    // The short title is the full title, and the default goes through the same registry mapping as
    // toNormalized, so the reported default and the initial value agree.
    RegistryParameter(const ParameterDescriptor& d, UnitID unit) {
        info.id = static_cast<ParamID>(d.id);
        copyToHostString(d.title, info.title);
        copyToHostString(d.title, info.shortTitle);
        copyToHostString(hostUnitsOf(d), info.units);
        info.stepCount = d.stepCount;
        info.defaultNormalizedValue = plainToNormalized(info.id, d.defaultPlain);
        info.unitId = unit;
        info.flags = hostFlags(d);
        // The current value starts at the default, so a host that never sets the parameter reads
        // the registry default.
        valueNormalized = info.defaultNormalizedValue;
    }

    void toString(ParamValue normalized, String128 string) const override {
        copyToHostString(valueToText(id(), normalized), string);
    }

    bool fromString(const TChar* string, ParamValue& normalized) const override {
        if (string == nullptr)
            return false;
        // The host text is read with the String128 capacity as its bound before conversion to
        // UTF-8; whether it parses is the registry's decision.
        const std::u16string text = plugsdk::utf16Field(string, kHostStringUnits);
        return textToValue(id(), plugsdk::utf16ToUtf8(text), normalized);
    }

    ParamValue toPlain(ParamValue normalized) const override { return normalizedToPlain(id(), normalized); }
    ParamValue toNormalized(ParamValue plain) const override { return plainToNormalized(id(), plain); }

    OBJ_METHODS(RegistryParameter, Parameter)

private:
    std::uint32_t id() const { return static_cast<std::uint32_t>(info.id); }
};

// An id belongs to the registry exactly when the registry has a descriptor for it; telemetry ids
// are checked separately through isTelemetryParameter.
bool isRegistryParameter(ParamID id) {
    return findParameterDescriptor(id) != nullptr;
}

}  // namespace

tresult PLUGIN_API Controller::initialize(FUnknown* context) {
    // The base only notices a repeated initialize when a host context was given; without this
    // every parameter would be registered twice.
    if (getParameterCount() > 0 || getUnitCount() > 0)
        return kResultFalse;
    // The base initialize runs first, so a failure there returns before any unit or parameter is
    // added.
    const tresult result = EditControllerEx1::initialize(context);
    if (result != kResultOk)
        return result;
    try {
        registerParameters();
    } catch (const std::bad_alloc&) {
        // Parameters added before the allocation failed are removed, so the parameter list is not
        // left half built.
        parameters.removeAll();
        return kOutOfMemory;
    }
    return kResultOk;
}

void Controller::registerParameters() {
    // One unit per group, numbered in the order the groups first appear.
    std::vector<std::string_view> groups;
    // Unit ids are 1-based in order of a group's first appearance (0 is the root): groups A, B, A
    // on rows 0 to 2 give units 1, 2, 1, and two units are added.
    std::vector<UnitID> unitOfRow(kParameterCount);
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        const std::string_view group = descriptorAt(row).group;
        auto found = std::find(groups.begin(), groups.end(), group);
        if (found == groups.end()) {
            groups.push_back(group);
            String128 name{};
            copyToHostString(group, name);
            addUnit(new Unit(name, static_cast<UnitID>(groups.size()), kRootUnitId, kNoProgramListId));
            // Points found at the group just pushed, so the index below gives its new unit number.
            found = groups.end() - 1;
        }
        // Index in first-appearance order plus one is exactly the id passed to addUnit above.
        unitOfRow[row] = static_cast<UnitID>(found - groups.begin() + 1);
    }
    // Registry parameters are added in row order, all before telemetry, so parameter index i below
    // kParameterCount is row i.
    for (std::size_t row = 0; row < kParameterCount; ++row)
        parameters.addParameter(new RegistryParameter(descriptorAt(row), unitOfRow[row]));

    for (std::size_t i = 0; i < kTelemetryParameterCount; ++i) {
        const TelemetryParameter t = telemetryParameterAt(i);
        const std::u16string title = plugsdk::utf8ToUtf16(t.title.data());
        const std::u16string units = plugsdk::utf8ToUtf16(t.units);
        // Telemetry is read-only and continuous (step count 0), and sits in the root unit rather
        // than in a group's unit.
        parameters.addParameter(new RangeParameter(title.c_str(), t.id, units.c_str(), t.minPlain, t.maxPlain,
                                                   t.defaultPlain, 0, ParameterInfo::kIsReadOnly, kRootUnitId));
    }
}

tresult PLUGIN_API Controller::getParameterInfo(int32 index, ParameterInfo& info) {
    if (index < 0 || index >= getParameterCount())
        return kInvalidArgument;
    return EditControllerEx1::getParameterInfo(index, info);
}

tresult PLUGIN_API Controller::getUnitInfo(int32 index, UnitInfo& info) {
    // Same bounds rule for units: a negative or past-the-end index gives kInvalidArgument.
    if (index < 0 || index >= getUnitCount())
        return kInvalidArgument;
    return EditControllerEx1::getUnitInfo(index, info);
}

tresult PLUGIN_API Controller::setComponentState(IBStream* state) {
    // values is indexed by registry row, matching descriptorAt(row); each value then goes through
    // setParamNormalized, which clamps it and refuses non-finite ones.
    ParameterSnapshot values;
    const tresult result = readProcessorState(state, values);
    if (result != kResultOk)
        return result;
    for (std::size_t row = 0; row < kParameterCount; ++row)
        setParamNormalized(static_cast<ParamID>(descriptorAt(row).id), values[row]);
    return kResultOk;
}

tresult PLUGIN_API Controller::setParamNormalized(ParamID id, ParamValue value) {
    // Non-finite values are refused rather than clamped, because std::clamp passes NaN through
    // unchanged.
    if ((!isRegistryParameter(id) && !isTelemetryParameter(id)) || !std::isfinite(value))
        return kInvalidArgument;
    return EditControllerEx1::setParamNormalized(id, std::clamp(value, 0.0, 1.0));
}

tresult Controller::performEdit(ParamID id, ParamValue value) {
    // Telemetry is checked first, so it yields kResultFalse rather than kInvalidArgument, even for
    // a non-finite value.
    if (isTelemetryParameter(id))
        return kResultFalse;
    if (!isRegistryParameter(id) || !std::isfinite(value))
        return kInvalidArgument;
    const ParamValue clamped = std::clamp(value, 0.0, 1.0);
    // The base edit is done before the profile request, so the host keeps the edit even when the
    // message below fails.
    const tresult edited = EditControllerEx1::performEdit(id, clamped);
    if (id != kLatencyProfileId)
        return edited;

    // The processor applies a new profile only when it is prepared again.
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message)
        return kResultFalse;
    message->setMessageID(kProfileRequestMessageId);
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr)
        return kResultFalse;
    // The normalized value is mapped back to the registry's plain profile number and rounded to
    // the nearest integer, so a plain 1.9999 becomes profile 2.
    const int64 profile = std::llround(normalizedToPlain(kLatencyProfileId, clamped));
    if (attributes->setInt(kProfileRequestAttribute, profile) != kResultOk || sendMessage(message) != kResultOk)
        return kResultFalse;
    // Both the I/O and the latency flags are given, and the request is skipped when there is no
    // handler.
    if (componentHandler != nullptr)
        componentHandler->restartComponent(kIoChanged | kLatencyChanged);
    return edited;
}

tresult PLUGIN_API Controller::notify(IMessage* message) {
    if (message == nullptr)
        return kInvalidArgument;
    // The base reads the text of a "TextMessage" from its attribute list without checking that
    // there is one, and its text conversion throws on a text that is no UTF-16.
    if (!plugsdk::sdkBaseCanTakeMessage(message))
        return kResultFalse;
    // Every exception from the base, not only the conversion one, becomes kResultFalse, so none
    // crosses the host interface.
    try {
        return EditControllerEx1::notify(message);
    } catch (...) {
        return kResultFalse;
    }
}

void Controller::markDirty() {
    if (componentHandler == nullptr)
        return;
    // Only a handler that also implements IComponentHandler2 learns of the change; with a plain
    // handler nothing happens.
    FUnknownPtr<IComponentHandler2> handler2(componentHandler);
    if (handler2)
        handler2->setDirty(true);
}

tresult PLUGIN_API Controller::getState(IBStream* state) {
    if (state == nullptr)
        return kInvalidArgument;
    // Each encoded word is written little-endian; a failed write returns kResultFalse at once,
    // leaving a partial stream behind.
    IBStreamer writer(state, kLittleEndian);
    for (const int32 value : gui::encodeControllerState(lockMask, workspace)) {
        if (!writer.writeInt32(value))
            return kResultFalse;
    }
    return kResultOk;
}

tresult PLUGIN_API Controller::setState(IBStream* state) {
    if (state == nullptr)
        return kInvalidArgument;
    IBStreamer reader(state, kLittleEndian);
    // Three words are always read; three more are read only when the second word is a version from
    // 2 to kControllerStateVersion. A version-1 stream gives count 3, version 5 gives count 6, and
    // any other version keeps count 3 for decode to judge.
    int32 values[6] = {};
    std::size_t count = 0;
    for (; count < 3; ++count) {
        if (!reader.readInt32(values[count]))
            return kResultFalse;
    }
    if (values[1] >= 2 && values[1] <= gui::kControllerStateVersion) {
        for (; count < 6; ++count) {
            if (!reader.readInt32(values[count]))
                return kResultFalse;
        }
    }
    // Decoding into locals leaves lockMask and workspace unchanged when the stream is refused.
    std::uint32_t restoredMask = 0;
    gui::WorkspaceState restoredWorkspace;
    if (!gui::decodeControllerState(values, count, restoredMask, restoredWorkspace))
        return kResultFalse;
    lockMask = restoredMask;
    workspace = restoredWorkspace;
    // Open editors take the restored zoom (at the host's scale), keeping their content height.
    // The zoom a host then reports is the restored one, no change of the user's.
    restoringState = true;
    // Iterates over a copy, so changes to openEditors during a resize cannot invalidate the loop.
    const std::vector<VSTGUI::VST3Editor*> editors = openEditors;
    for (VSTGUI::VST3Editor* editor : editors) {
        auto* proportional = dynamic_cast<ProportionalEditor*>(editor);
        if (proportional == nullptr)
            continue;
        // The stored zoom is set even on closed editors and for zoom 0, so an editor that opens
        // later starts from it.
        proportional->setStoredZoom(workspace.zoom);
        if (workspace.zoom > 0 && proportional->isOpen()) {
            // A non-finite or non-positive host scale counts as 1: a stored zoom of 1.25 at scale
            // 2 applies 2.5.
            const double s = proportional->getContentScaleFactor();
            const double scale = std::isfinite(s) && s > 0 ? s : 1.0;
            proportional->applyZoom(workspace.zoom * scale, proportional->getContentHeight());
        }
    }
    // The flag is cleared before the push, which then shows the restored workspace in every open
    // editor.
    restoringState = false;
    pushWorkspace();
    return kResultOk;
}

}  // namespace morvaskelde::vudozizudiru
