#pragma once

// Shared pieces of the display tests: a test clock behind the UI layer's monotonic clock, and an
// edit controller set up as a host sets it up, into which the tests deliver telemetry the way a
// host forwards the processor's output parameters.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/Controller.h"
#include "frame/TelemetryParameter.h"
#include "testhost/componenthandler.h"
#include "testhost/hostapplication.h"
#include "ui/platform.h"

namespace morvaskelde::vudozizudiru::test_support {

// The monotonic clock of the UI layer, moved by hand. Restores the system clock when destroyed.
class TestClock {
public:
    TestClock() {
        nanos() = 10'000'000'000;
        VSTGUI::setMonotonicClock([] { return nanos(); });
    }
    ~TestClock() { VSTGUI::setMonotonicClock({}); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void advanceNanos(std::uint64_t ns) { nanos() += ns; }
    void advanceMs(double ms) { nanos() += static_cast<std::uint64_t>(std::llround(ms * 1e6)); }
    std::uint64_t now() const { return nanos(); }

private:
    static std::uint64_t& nanos() {
        static std::uint64_t value = 0;
        return value;
    }
};

// One telemetry send as the processor makes it (only what the displays read).
struct TelemetrySend {
    double inputHz = 0.0;
    double targetNote = -1.0;  // -1: no target
    bool freshVoiced = true;
    double peakDb = -90.0;  // both channels of input and output
    double rmsDb = -90.0;
    bool gateOpen = true;
    double gateLevelDb = -20.0;
};

inline double levelValue(double db) {
    return std::clamp((db + 90.0) / 96.0, 0.0, 1.0);
}

class ControllerRig {
public:
    explicit ControllerRig(bool offerEditGroups = true)
        : handler(Steinberg::owned(new testhost::ComponentHandler(offerEditGroups))) {
        controller->initialize(static_cast<Steinberg::Vst::IHostApplication*>(host.get()));
        controller->setComponentHandler(handler);
    }
    ~ControllerRig() {
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }
    ControllerRig(const ControllerRig&) = delete;
    ControllerRig& operator=(const ControllerRig&) = delete;

    Steinberg::Vst::EditController* get() { return controller.get(); }

    // A value as the host delivers an output parameter (or the host restores a parameter).
    void set(std::uint32_t id, double normalized) { controller->setParamNormalized(id, normalized); }

    // One send: the readings, then the next "GUI sequence" value.
    void send(const TelemetrySend& s) {
        set(kTelemetryTunerInputHz, s.inputHz / 2000.0);
        set(kTelemetryTunerTargetNote, s.targetNote >= 0.0 ? s.targetNote / 127.0 : 0.0);
        set(kTelemetryTunerHasTarget, s.targetNote >= 0.0 ? 1.0 : 0.0);
        set(kTelemetryTunerFreshVoiced, s.freshVoiced ? 1.0 : 0.0);
        for (std::uint32_t id : {901u, 902u, 903u, 904u})
            set(id, levelValue(s.peakDb));
        for (std::uint32_t id : {917u, 918u, 919u, 920u})
            set(id, levelValue(s.rmsDb));
        set(kTelemetryGateOpen, s.gateOpen ? 1.0 : 0.0);
        set(kTelemetryGateLevel, levelValue(s.gateLevelDb));
        sequence = (sequence + 1) & 0xFFFFF;
        set(kTelemetryGuiSequence, sequence / 1048576.0);
    }
    void setSequence(std::uint32_t value) {
        sequence = value & 0xFFFFF;
        set(kTelemetryGuiSequence, sequence / 1048576.0);
    }

    Steinberg::IPtr<testhost::HostApplication> host = Steinberg::owned(new testhost::HostApplication());
    Steinberg::IPtr<testhost::ComponentHandler> handler;
    Steinberg::IPtr<Controller> controller = Steinberg::owned(new Controller());
    std::uint32_t sequence = 0;
};

}  // namespace morvaskelde::vudozizudiru::test_support
