#include "frame/Factory.h"

#include <new>

#include "frame/ClassIds.h"
#include "frame/Controller.h"
#include "frame/Processor.h"
#include "sdk/moduleentry.h"

using namespace Steinberg;

namespace morvaskelde::vudozizudiru {

namespace {

constexpr const char* kVendor = "Morvaskelde";
constexpr const char* kUrl = "https://www.morvaskelde.com";
constexpr const char* kEmail = "";
constexpr const char* kVersion = "0.3.0";
// The SDK generation the classes declare; the installed SDK core calls itself "VST 3.7.2".
constexpr const char* kSdkVersion = "VST 3.8.1";

} // namespace

PFactoryInfo factoryInfo() { return PFactoryInfo(kVendor, kUrl, kEmail, PFactoryInfo::kUnicode); }

plugsdk::ClassRegistration processorClass() {
    plugsdk::ClassRegistration c;
    c.cid = kProcessorClassIdBytes;
    c.cardinality = PClassInfo::kManyInstances;
    c.category = kVstAudioEffectClass;
    c.name = "Morvaskelde Talquen";
    c.classFlags = Vst::kDistributable;
    c.subCategories = "Fx|Pitch Shift|Spatial|Reverb|Dynamics";
    c.version = kVersion;
    c.sdkVersion = kSdkVersion;
    c.create = &createProcessorInstance;
    return c;
}

plugsdk::ClassRegistration controllerClass() {
    plugsdk::ClassRegistration c;
    c.cid = kControllerClassIdBytes;
    c.cardinality = PClassInfo::kManyInstances;
    c.category = kVstComponentControllerClass;
    c.name = "Morvaskelde Talquen Controller";
    c.classFlags = 0;
    c.version = kVersion;
    c.sdkVersion = kSdkVersion;
    c.create = &createControllerInstance;
    return c;
}

// The constructors may allocate beyond the object itself, so a failure anywhere in them
// counts as the allocation failure the factory reports.
FUnknown* createProcessorInstance(void* /*context*/) {
    try {
        return static_cast<Vst::IAudioProcessor*>(new Processor());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

FUnknown* createControllerInstance(void* /*context*/) {
    try {
        return static_cast<Vst::IEditController*>(new Controller());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace morvaskelde::vudozizudiru

plugsdk::PluginFactory* plugsdk::createModuleFactory() {
    using namespace morvaskelde::vudozizudiru;
    auto* factory = new (std::nothrow) PluginFactory(factoryInfo());
    if (factory == nullptr)
        return nullptr;
    try {
        if (factory->registerClass(processorClass()) != kResultOk ||
            factory->registerClass(controllerClass()) != kResultOk) {
            factory->release();
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        factory->release();
        return nullptr;
    }
    return factory;
}
