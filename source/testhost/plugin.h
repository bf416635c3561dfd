#pragma once

// One plug-in instance as a host runs it: the audio component and its edit controller created
// from a loaded module, both initialised with the host application, connected through two
// connection proxies, the component's state passed to the controller, and a component handler
// recording the controller's edits. Shut down (and released) when destroyed, which must happen
// before the module is unloaded.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "testhost/componenthandler.h"
#include "testhost/connection.h"
#include "testhost/hostapplication.h"
#include "testhost/module.h"

namespace testhost {

// A host call failed where the host cannot go on; what() names the call and its result.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ClassIdBytes = std::array<std::uint8_t, 16>;

// The first class of the module's factory in the audio-module category; throws HostError when
// there is none.
ClassIdBytes findAudioModuleClass(Module& module);

// Name of a VST 3 result code ("kResultOk", ...), or its number.
std::string resultName(Steinberg::tresult result);

class PluginInstance {
public:
    struct Options {
        // The component handler offers IComponentHandler2 (dirty marks and edit groups).
        bool offerSecondHandlerInterface = true;
        // Connect processor and controller through their connection points.
        bool connect = true;
        // Create the controller at all (a host scanning audio behaviour may leave it out).
        bool withController = true;
    };

    // Creates, initialises and connects; throws HostError naming what failed.
    PluginInstance(Module& module, const ClassIdBytes& processorClass);
    PluginInstance(Module& module, const ClassIdBytes& processorClass, Options options);
    ~PluginInstance();

    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    Steinberg::Vst::IComponent* component() { return componentObject; }
    Steinberg::Vst::IAudioProcessor* processor() { return processorObject; }
    // Null when the plug-in has no controller.
    Steinberg::Vst::IEditController* controller() { return controllerObject; }
    // Null when the controller has no units.
    Steinberg::Vst::IUnitInfo* unitInfo() { return unitObject; }
    HostApplication& host() { return *hostApplication; }
    // The component handler that records the controller's edits.
    ComponentHandler& handler() { return *componentHandler; }

    // The component's state as the host would store it; throws HostError when getState fails.
    std::vector<std::uint8_t> processorState();
    // Gives a stored state to the processor and, when it takes it, to the controller
    // (setComponentState); the processor's result.
    Steinberg::tresult restoreProcessorState(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> controllerState();
    Steinberg::tresult restoreControllerState(const std::vector<std::uint8_t>& bytes);

    // The setup a host gives before activating.
    Steinberg::tresult setupProcessing(double sampleRate, Steinberg::int32 maxBlockSize,
                                       Steinberg::int32 processMode = Steinberg::Vst::kRealtime,
                                       Steinberg::int32 sampleSize = Steinberg::Vst::kSample32);
    Steinberg::tresult setActive(bool active);
    Steinberg::tresult setProcessing(bool processing);
    // setupProcessing, setActive(true), setProcessing(true); throws HostError when setup or
    // activation fails (a refused setProcessing is allowed, as the rules say).
    void start(double sampleRate, Steinberg::int32 maxBlockSize,
               Steinberg::int32 processMode = Steinberg::Vst::kRealtime);
    // setProcessing(false) and setActive(false) where they are on.
    void stop();

    // The parameters as the controller lists them, in its order.
    std::vector<Steinberg::Vst::ParameterInfo> parameters();
    // The id of the parameter with this title (UTF-8), if any.
    std::optional<Steinberg::Vst::ParamID> parameterByTitle(const std::string& title);
    // The controller's text of a value, in UTF-8.
    std::string valueText(Steinberg::Vst::ParamID id, double normalized);
    // The controller's reading of a text (UTF-8), if it reads it.
    std::optional<double> valueFromText(Steinberg::Vst::ParamID id, const std::string& text);

    // Terminates the component and initialises it again, as a host reusing an instance would.
    Steinberg::tresult reinitializeComponent();

    // Stops, disconnects and terminates both objects; done by the destructor when not before.
    void shutdown();

private:
    Steinberg::IPtr<HostApplication> hostApplication;
    Steinberg::IPtr<ComponentHandler> componentHandler;
    Steinberg::IPtr<ConnectionProxy> proxyToProcessor;
    Steinberg::IPtr<ConnectionProxy> proxyToController;
    Steinberg::IPtr<Steinberg::Vst::IComponent> componentObject;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processorObject;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controllerObject;
    Steinberg::IPtr<Steinberg::Vst::IUnitInfo> unitObject;
    bool controllerIsComponent = false;
    bool connected = false;
    bool active = false;
    bool processing = false;
    bool terminated = false;
};

}  // namespace testhost
