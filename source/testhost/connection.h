#pragma once

// The host's link between a processor and its controller. As hosts do, it does not connect the
// two objects directly: each gets a proxy as its peer, which records every message and passes
// it on to the other side.

#include <mutex>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivstmessage.h"
#include "testhost/hostobject.h"

namespace testhost {

class ConnectionProxy : public HostObject<Steinberg::Vst::IConnectionPoint> {
public:
    struct Delivery {
        std::string id;  // the message id ("" when it had none)
        Steinberg::IPtr<Steinberg::Vst::IMessage> message;
        Steinberg::tresult result;  // what the destination answered
    };

    // Messages go to `destination`; without one they are only recorded (and answered kResultOk).
    // The destination is not owned: it must outlive the connection (the host keeps both sides).
    explicit ConnectionProxy(Steinberg::Vst::IConnectionPoint* destination = nullptr) : destination(destination) {}

    std::vector<Delivery> deliveries() const;
    void clear();

    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

private:
    Steinberg::Vst::IConnectionPoint* destination;
    Steinberg::Vst::IConnectionPoint* source = nullptr;
    mutable std::mutex mutex;
    std::vector<Delivery> log;
};

}  // namespace testhost
