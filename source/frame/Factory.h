#pragma once

// Class registration: what the module's factory says about the vendor and the two classes,
// and the create functions it calls.

#include "pluginterfaces/base/ipluginbase.h"
#include "sdk/pluginfactory.h"

namespace morvaskelde::vudozizudiru {

// The factory information and the class registrations, in registration order.
Steinberg::PFactoryInfo factoryInfo();
plugsdk::ClassRegistration processorClass();
plugsdk::ClassRegistration controllerClass();

// Create functions: a new Processor as IAudioProcessor and a new Controller as IEditController,
// each holding one reference; null when allocation fails. The context is not used.
Steinberg::FUnknown* createProcessorInstance(void* context);
Steinberg::FUnknown* createControllerInstance(void* context);

}  // namespace morvaskelde::vudozizudiru
