#pragma once

// The edit controller: the host's view of the parameters (the 324 registry parameters, grouped
// into one unit per group, and the 282 read-only telemetry parameters), the mirror of the
// processor's state, the filter on edits with the latency-profile request, and the controller's
// own state stream (lock mask and workspace). It has no editor: createView gives no view.

#include <cstdint>

#include "frame/WorkspaceState.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace morvaskelde::vudozizudiru {

class Controller : public Steinberg::Vst::EditControllerEx1 {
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

    // Lock groups 0..28 of the parameter randomiser, and the editor's workspace; both travel in
    // the controller state.
    std::uint32_t lockMask = 0;
    gui::WorkspaceState workspace;

    OBJ_METHODS(Controller, Steinberg::Vst::EditControllerEx1)

private:
    void registerParameters();
};

} // namespace morvaskelde::vudozizudiru
