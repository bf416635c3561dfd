/*
 * PluginInstance creates one component from the factory and initializes it with its own host
 * application. It then finds or creates the controller and wires it up with a component handler,
 * the two connection proxies and a copy of the processor's state. start and stop move through
 * setupProcessing, setActive and setProcessing while tracking the active and processing flags, so
 * stop undoes only what actually took effect. shutdown runs once and in reverse order: stop,
 * disconnect, terminate the controller, terminate the component, then drop the references. Calls
 * the host cannot continue past throw HostError carrying the result's name.
 */
#include "testhost/plugin.h"

#include <cstring>

#include "pluginterfaces/vst/ivstmessage.h"
#include "sdk/textconvert.h"
#include "testhost/bytestream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost {

namespace {

// kResultFalse and kNotImplemented throw here too; callers that accept those results check them
// directly, as start and the constructor do.
void require(tresult result, const std::string& what) {
    if (result != kResultOk)
        throw HostError(what + " failed: " + resultName(result));
}

}  // namespace

// Known codes come back by name and others as a number; an unlisted value such as 42 becomes
// "result 42".
std::string resultName(tresult result) {
    switch (result) {
        case kResultOk:
            return "kResultOk";
        case kResultFalse:
            return "kResultFalse";
        case kInvalidArgument:
            return "kInvalidArgument";
        case kNotImplemented:
            return "kNotImplemented";
        case kInternalError:
            return "kInternalError";
        case kNotInitialized:
            return "kNotInitialized";
        case kOutOfMemory:
            return "kOutOfMemory";
        case kNoInterface:
            return "kNoInterface";
        default:
            return "result " + std::to_string(result);
    }
}

ClassIdBytes findAudioModuleClass(Module& module) {
    for (const ClassInfo& info : module.classInfos()) {
        // The first class in the audio-module category wins; the controller class is found later
        // through the component.
        if (info.category == kVstAudioEffectClass)
            return info.cid;
    }
    throw HostError("the factory of " + module.libraryPath().string() + " registers no audio module class");
}

PluginInstance::PluginInstance(Module& module, const ClassIdBytes& processorClass)
    : PluginInstance(module, processorClass, Options{}) {}

PluginInstance::PluginInstance(Module& module, const ClassIdBytes& processorClass, Options options)
    : hostApplication(owned(new HostApplication())),
      componentHandler(owned(new ComponentHandler(options.offerSecondHandlerInterface))) {
    // The object is asked for IComponent; the processor interface is then queried from the same
    // object.
    componentObject = module.createInstance<IComponent>(processorClass);
    if (!componentObject)
        throw HostError("the factory does not create the audio module class " + classIdText(processorClass));
    processorObject = FUnknownPtr<IAudioProcessor>(componentObject);
    if (!processorObject)
        throw HostError("the component is no audio processor");
    // Component and controller share one host application, so both create their messages through
    // it.
    require(componentObject->initialize(static_cast<IHostApplication*>(hostApplication.get())),
            "initialize of the component");

    if (!options.withController)
        return;
    TUID controllerClass{};
    // A controller class id means a separate controller; without one, the component itself may
    // implement the controller interface.
    if (componentObject->getControllerClassId(controllerClass) == kResultOk) {
        ClassIdBytes cid{};
        std::memcpy(cid.data(), controllerClass, cid.size());
        controllerObject = module.createInstance<IEditController>(cid);
        if (!controllerObject)
            throw HostError("the factory does not create the controller class " + classIdText(cid));
        require(controllerObject->initialize(static_cast<IHostApplication*>(hostApplication.get())),
                "initialize of the controller");
    } else {
        controllerObject = FUnknownPtr<IEditController>(componentObject);
        // Recording the single-object case keeps shutdown from terminating that object twice and
        // keeps the connect step from running.
        controllerIsComponent = static_cast<bool>(controllerObject);
    }
    if (!controllerObject)
        return;
    // Null when the controller offers no unit information.
    unitObject = FUnknownPtr<IUnitInfo>(controllerObject);
    require(controllerObject->setComponentHandler(componentHandler), "setComponentHandler");

    FUnknownPtr<IConnectionPoint> processorPoint(componentObject);
    FUnknownPtr<IConnectionPoint> controllerPoint(controllerObject);
    // Each proxy forwards into the side it is named after: the processor connects to
    // proxyToController and the controller to proxyToProcessor, so each side's messages reach the
    // other through the log.
    proxyToProcessor = owned(new ConnectionProxy(processorPoint));
    proxyToController = owned(new ConnectionProxy(controllerPoint));
    if (options.connect && !controllerIsComponent && processorPoint && controllerPoint) {
        require(processorPoint->connect(proxyToController), "connect of the component");
        require(controllerPoint->connect(proxyToProcessor), "connect of the controller");
        connected = true;
    }
    // The controller starts from the processor's current state, and kNotImplemented is accepted as
    // an answer.
    const std::vector<std::uint8_t> state = processorState();
    IPtr<ByteStream> stream = owned(new ByteStream(state));
    const tresult mirrored = controllerObject->setComponentState(stream);
    if (mirrored != kResultOk && mirrored != kNotImplemented)
        throw HostError("setComponentState with the component's own state failed: " + resultName(mirrored));
}

PluginInstance::~PluginInstance() {
    // Errors during shutdown are swallowed because a destructor must not throw.
    try {
        shutdown();
    } catch (...) {}
}

void PluginInstance::shutdown() {
    if (terminated)
        return;
    // The flag is set before any call, so if a call throws partway, the later call from the
    // destructor does not repeat the sequence.
    terminated = true;
    // Processing and activation are undone before disconnecting and terminating.
    stop();
    if (connected) {
        FUnknownPtr<IConnectionPoint> processorPoint(componentObject);
        FUnknownPtr<IConnectionPoint> controllerPoint(controllerObject);
        processorPoint->disconnect(proxyToController);
        controllerPoint->disconnect(proxyToProcessor);
        connected = false;
    }
    if (controllerObject && !controllerIsComponent) {
        // The host's handler is withdrawn before the controller terminates.
        controllerObject->setComponentHandler(nullptr);
        controllerObject->terminate();
    }
    // This runs in the single-object case too, where it is the only terminate.
    componentObject->terminate();
    unitObject = nullptr;
    controllerObject = nullptr;
    processorObject = nullptr;
    componentObject = nullptr;
}

tresult PluginInstance::reinitializeComponent() {
    stop();
    componentObject->terminate();  // also drops the component's connection
    const tresult result = componentObject->initialize(static_cast<IHostApplication*>(hostApplication.get()));
    // Only the processor side is reconnected; the controller was never disconnected from
    // proxyToProcessor.
    if (result == kResultOk && connected) {
        FUnknownPtr<IConnectionPoint> processorPoint(componentObject);
        processorPoint->connect(proxyToController);
    }
    return result;
}

std::vector<std::uint8_t> PluginInstance::processorState() {
    IPtr<ByteStream> stream = owned(new ByteStream());
    // A fresh stream per call; its bytes are the whole state the component wrote.
    require(componentObject->getState(stream), "getState of the component");
    return stream->bytes();
}

tresult PluginInstance::restoreProcessorState(const std::vector<std::uint8_t>& bytes) {
    IPtr<ByteStream> stream = owned(new ByteStream(bytes));
    const tresult result = componentObject->setState(stream);
    // After a successful setState, the controller gets the same bytes in a new stream read from
    // the start; its answer does not change the result.
    if (result == kResultOk && controllerObject) {
        stream = owned(new ByteStream(bytes));
        controllerObject->setComponentState(stream);
    }
    return result;
}

std::vector<std::uint8_t> PluginInstance::controllerState() {
    if (!controllerObject)
        return {};
    IPtr<ByteStream> stream = owned(new ByteStream());
    require(controllerObject->getState(stream), "getState of the controller");
    return stream->bytes();
}

tresult PluginInstance::restoreControllerState(const std::vector<std::uint8_t>& bytes) {
    if (!controllerObject)
        return kNotImplemented;
    IPtr<ByteStream> stream = owned(new ByteStream(bytes));
    // Only the controller's own state is set; the processor's is left alone.
    return controllerObject->setState(stream);
}

tresult PluginInstance::setupProcessing(double sampleRate, int32 maxBlockSize, int32 processMode, int32 sampleSize) {
    // Aggregate order of ProcessSetup: process mode, sample size, maximum block size, sample rate.
    ProcessSetup setup{processMode, sampleSize, maxBlockSize, sampleRate};
    return processorObject->setupProcessing(setup);
}

tresult PluginInstance::setActive(bool state) {
    const tresult result = componentObject->setActive(state);
    // active follows only successful calls, so stop never deactivates a component that did not
    // activate.
    if (result == kResultOk)
        active = state;
    return result;
}

tresult PluginInstance::setProcessing(bool state) {
    const tresult result = processorObject->setProcessing(state);
    // Switching off always clears the flag, even when the call fails; a failed switch on leaves
    // the flag unchanged.
    if (result == kResultOk || !state)
        processing = state && result == kResultOk;
    return result;
}

void PluginInstance::start(double sampleRate, int32 maxBlockSize, int32 processMode) {
    require(setupProcessing(sampleRate, maxBlockSize, processMode), "setupProcessing");
    require(setActive(true), "setActive(true)");
    const tresult result = setProcessing(true);
    // kNotImplemented counts as success here, but processing then stays false, so stop will not
    // call setProcessing(false).
    if (result != kResultOk && result != kNotImplemented)
        throw HostError("setProcessing(true) failed: " + resultName(result));
}

void PluginInstance::stop() {
    if (processing)
        setProcessing(false);
    // Each flag is cleared even when its call fails, so a second stop calls nothing.
    processing = false;
    if (active)
        setActive(false);
    active = false;
}

std::vector<ParameterInfo> PluginInstance::parameters() {
    std::vector<ParameterInfo> infos;
    if (!controllerObject)
        return infos;
    const int32 count = controllerObject->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        // A failing info call throws instead of leaving a gap in the list.
        require(controllerObject->getParameterInfo(i, info), "getParameterInfo(" + std::to_string(i) + ")");
        infos.push_back(info);
    }
    return infos;
}

std::optional<ParamID> PluginInstance::parameterByTitle(const std::string& title) {
    const std::u16string wanted = plugsdk::utf8ToUtf16(title);
    for (const ParameterInfo& info : parameters()) {
        // The title field is compared exactly with the UTF-16 form of the title, and the first
        // match wins.
        if (plugsdk::utf16Field(info.title, 128) == wanted)
            return info.id;
    }
    return std::nullopt;
}

std::string PluginInstance::valueText(ParamID id, double normalized) {
    String128 text{};
    // An empty string means either no controller or a refused conversion.
    if (!controllerObject || controllerObject->getParamStringByValue(id, normalized, text) != kResultOk)
        return {};
    return plugsdk::utf16ToUtf8(plugsdk::utf16Field(text, 128));
}

std::optional<double> PluginInstance::valueFromText(ParamID id, const std::string& text) {
    if (!controllerObject)
        return std::nullopt;
    std::u16string wide = plugsdk::utf8ToUtf16(text);
    // The text is cut to 127 units so that the NUL still fits in String128; a longer text is
    // parsed from its first 127 units only.
    if (wide.size() > 127)
        wide.resize(127);
    String128 buffer{};
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    double value = 0.0;
    if (controllerObject->getParamValueByString(id, buffer, value) != kResultOk)
        return std::nullopt;
    return value;
}

}  // namespace testhost
