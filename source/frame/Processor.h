#pragma once

// The audio processor component. For now it declares its three buses and names its controller
// class; everything else is the audio-effect base's default behaviour.

#include "sdk/audioeffect.h"

namespace morvaskelde::vudozizudiru {

class Processor : public plugsdk::AudioEffect {
public:
    Processor();

    // Declares "VOC IN" (stereo main input), "FX Key" (stereo side-chain input, off until the
    // host activates it) and "Master Output" (stereo main output).
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;

    OBJ_METHODS(Processor, plugsdk::AudioEffect)
};

} // namespace morvaskelde::vudozizudiru
