/*
 * ParameterChanges hands out queues from a pool built in advance, and entries keeps their order in
 * the list. clear resets the list and the pool index without freeing anything, so the same queues
 * serve block after block. The host fills queues through queue and append, which may grow storage.
 * The plug-in's addParameterData and addPoint use only the room reserved in the constructors and
 * answer null or kResultFalse once it is used up.
 */
#include "testhost/parameterchanges.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost {

// A capacity below 1 is raised to 1, so the reserve always has room for at least one point.
ParameterValueQueue::ParameterValueQueue(int32 capacity) : capacity(static_cast<std::size_t>(std::max(capacity, 1))) {
    queued.reserve(this->capacity);
}

void ParameterValueQueue::reset(ParamID newId) {
    id = newId;
    queued.clear();
    // A failing read set for the queue's previous parameter is dropped together with its points.
    failingIndex = -1;
}

void ParameterValueQueue::append(int32 offset, ParamValue value) {
    queued.push_back({offset, value});
}

int32 PLUGIN_API ParameterValueQueue::getPointCount() {
    return static_cast<int32>(queued.size());
}

tresult PLUGIN_API ParameterValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    // The index chosen with failReadOf fails like an out-of-range index, although its point
    // exists.
    if (index < 0 || index >= getPointCount() || index == failingIndex)
        return kResultFalse;
    sampleOffset = queued[static_cast<std::size_t>(index)].offset;
    value = queued[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParameterValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Two points at the same offset collapse into one: on a fresh queue, addPoint(10, 0.2) then
    // addPoint(10, 0.5) leaves a single point of 0.5 and gives index 0 both times.
    if (!queued.empty() && queued.back().offset == sampleOffset) {
        queued.back().value = value;
        index = getPointCount() - 1;
        return kResultOk;
    }
    // The capacity is checked after the replace case, so replacing still works in a full queue.
    if (queued.size() >= capacity)
        return kResultFalse;
    queued.push_back({sampleOffset, value});
    index = getPointCount() - 1;
    return kResultOk;
}

ParameterChanges::ParameterChanges(int32 queueCapacity, int32 pointCapacity) : pointCapacity(pointCapacity) {
    const auto n = static_cast<std::size_t>(std::max(queueCapacity, 1));
    pool.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        pool.push_back(std::make_unique<ParameterValueQueue>(pointCapacity));
    entries.reserve(n);
}

void ParameterChanges::clear() {
    entries.clear();
    // The queues stay in the pool; takeQueue resets each one as it is reused.
    poolUsed = 0;
    refused.clear();
}

ParameterValueQueue* ParameterChanges::takeQueue(ParamID id) {
    // Null once every pooled queue is in use.
    if (poolUsed == pool.size())
        return nullptr;
    ParameterValueQueue* q = pool[poolUsed++].get();
    q->reset(id);
    entries.push_back(q);
    return q;
}

ParameterValueQueue& ParameterChanges::queue(ParamID id) {
    for (ParameterValueQueue* q : entries) {
        if (q != nullptr && q->parameterId() == id)
            return *q;
    }
    // The host side never runs out of queues: it grows the pool and allocates, which
    // addParameterData never does.
    if (poolUsed == pool.size())
        pool.push_back(std::make_unique<ParameterValueQueue>(pointCapacity));
    return *takeQueue(id);
}

void ParameterChanges::addMissingQueue() {
    // A missing queue takes a place in the list like a real one, so getParameterCount counts it
    // and the indices after it shift by one.
    entries.push_back(nullptr);
}

const ParameterValueQueue* ParameterChanges::find(ParamID id) const {
    for (const ParameterValueQueue* q : entries) {
        if (q != nullptr && q->parameterId() == id)
            return q;
    }
    return nullptr;
}

std::optional<ParamValue> ParameterChanges::lastValue(ParamID id) const {
    const ParameterValueQueue* q = find(id);
    // An absent id and an empty queue both give no value.
    if (q == nullptr || q->points().empty())
        return std::nullopt;
    return q->points().back().value;
}

int32 PLUGIN_API ParameterChanges::getParameterCount() {
    return static_cast<int32>(entries.size());
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= getParameterCount())
        return nullptr;
    return entries[static_cast<std::size_t>(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    // The refusal is checked first, so even an id that already has a host-made queue gets null.
    if (std::find(refused.begin(), refused.end(), id) != refused.end())
        return nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] != nullptr && entries[i]->parameterId() == id) {
            index = static_cast<int32>(i);
            return entries[i];
        }
    }
    // Once the list reaches its reserved capacity, the plug-in gets null rather than causing a
    // reallocation on its thread.
    if (entries.size() == entries.capacity())
        return nullptr;
    ParameterValueQueue* q = takeQueue(id);
    // index is set only when a queue was taken; otherwise it keeps whatever the caller passed in.
    if (q != nullptr)
        index = static_cast<int32>(entries.size() - 1);
    return q;
}

}  // namespace testhost
