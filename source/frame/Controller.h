#pragma once

// The edit controller. For now it is the SDK's unit-aware edit controller, initialised as is.

#include "public.sdk/source/vst/vsteditcontroller.h"

namespace morvaskelde::vudozizudiru {

class Controller : public Steinberg::Vst::EditControllerEx1 {
public:
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;

    OBJ_METHODS(Controller, Steinberg::Vst::EditControllerEx1)
};

} // namespace morvaskelde::vudozizudiru
