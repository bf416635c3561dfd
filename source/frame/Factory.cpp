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

// What both classes share: many instances, the version, the SDK generation; no class flags.
plugsdk::ClassRegistration ourClass(const ClassIdBytes& cid, const char* category, const char* name,
                                    plugsdk::CreateInstanceFunction create) {
    plugsdk::ClassRegistration c;
    c.cid = cid;
    c.cardinality = PClassInfo::kManyInstances;
    c.category = category;
    c.name = name;
    c.version = kVersion;
    c.sdkVersion = kSdkVersion;
    c.create = create;
    return c;
}

// The constructors may allocate beyond the object itself, so a failure anywhere in them
// counts as the allocation failure the factory reports.
template <class Object, class Interface>
FUnknown* newInstance() {
    try {
        return static_cast<Interface*>(new Object());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

PFactoryInfo factoryInfo() {
    return PFactoryInfo(kVendor, kUrl, kEmail, PFactoryInfo::kUnicode);
}

plugsdk::ClassRegistration processorClass() {
    plugsdk::ClassRegistration c =
        ourClass(kProcessorClassIdBytes, kVstAudioEffectClass, "Morvaskelde Talquen", &createProcessorInstance);
    c.classFlags = Vst::kDistributable;
    c.subCategories = "Fx|Pitch Shift|Spatial|Reverb|Dynamics";
    return c;
}

plugsdk::ClassRegistration controllerClass() {
    return ourClass(kControllerClassIdBytes, kVstComponentControllerClass, "Morvaskelde Talquen Controller",
                    &createControllerInstance);
}

FUnknown* createProcessorInstance(void* /*context*/) {
    return newInstance<Processor, Vst::IAudioProcessor>();
}

FUnknown* createControllerInstance(void* /*context*/) {
    return newInstance<Controller, Vst::IEditController>();
}

}  // namespace morvaskelde::vudozizudiru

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
