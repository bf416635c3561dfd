/*
 * Each proxy forwards notify to its fixed destination and logs the id, the message and the answer.
 * The log is appended under the same mutex that deliveries and clear take, so deliveries always
 * returns a complete copy.
 */
#include "testhost/connection.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost {

std::vector<ConnectionProxy::Delivery> ConnectionProxy::deliveries() const {
    std::lock_guard lock(mutex);
    return log;
}

void ConnectionProxy::clear() {
    std::lock_guard lock(mutex);
    log.clear();
}

tresult PLUGIN_API ConnectionProxy::connect(IConnectionPoint* other) {
    if (other == nullptr)
        return kInvalidArgument;
    // Only one peer at a time: a second connect fails until the first peer is disconnected.
    if (source != nullptr)
        return kResultFalse;
    source = other;
    return kResultOk;
}

tresult PLUGIN_API ConnectionProxy::disconnect(IConnectionPoint* other) {
    if (other == nullptr || other != source)
        return kResultFalse;
    source = nullptr;
    return kResultOk;
}

tresult PLUGIN_API ConnectionProxy::notify(IMessage* message) {
    if (message == nullptr)
        return kInvalidArgument;
    const FIDString id = message->getMessageID();
    // The lock is not held while forwarding, so a destination that calls back into this proxy does
    // not block on its mutex.
    const tresult result = destination != nullptr ? destination->notify(message) : kResultOk;
    std::lock_guard lock(mutex);
    log.push_back({id != nullptr ? id : "", IPtr<IMessage>(message), result});
    return result;
}

}  // namespace testhost
