#pragma once

// Parameter changes of one block: the host fills the input changes before process and reads
// the output changes the plug-in added during process. All storage is reserved when the object
// is made, so that a plug-in adding output values on the audio thread never makes the host
// allocate. The host owns these objects; the plug-in only borrows them during process.

#include <memory>
#include <optional>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "testhost/hostobject.h"

namespace testhost {

class ParameterValueQueue final : public LentObject<Steinberg::Vst::IParamValueQueue> {
public:
    struct Point {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };

    explicit ParameterValueQueue(Steinberg::int32 capacity);

    // Host side: empties the queue and gives it to `id`.
    void reset(Steinberg::Vst::ParamID id);
    // Host side: appends a point, in the order given (grows beyond the capacity if needed).
    void append(Steinberg::int32 offset, Steinberg::Vst::ParamValue value);
    // Host side: getPoint of this index fails, as a broken host's might.
    void failReadOf(Steinberg::int32 index) { failingIndex = index; }
    const std::vector<Point>& points() const { return queued; }
    Steinberg::Vst::ParamID parameterId() const { return id; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override;
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    // Plug-in side: a point at the offset of the last one replaces it, any other is appended;
    // kResultFalse when the reserved room is used up.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

private:
    Steinberg::Vst::ParamID id = 0;
    std::vector<Point> queued;
    std::size_t capacity;
    Steinberg::int32 failingIndex = -1;
};

class ParameterChanges : public LentObject<Steinberg::Vst::IParameterChanges> {
public:
    explicit ParameterChanges(Steinberg::int32 queueCapacity = 1024, Steinberg::int32 pointCapacity = 64);

    // Removes every queue (and every refusal of addParameterData).
    void clear();
    // Host side: the queue of `id`, added at the end when there is none.
    ParameterValueQueue& queue(Steinberg::Vst::ParamID id);
    void addPoint(Steinberg::Vst::ParamID id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value) {
        queue(id).append(offset, value);
    }
    // Host side: a list entry without a queue (getParameterData gives null for it).
    void addMissingQueue();
    // addParameterData gives no queue for this id, as a host that does not take it.
    void refuseQueueFor(Steinberg::Vst::ParamID id) { refused.push_back(id); }

    // The queue of an id, or null.
    const ParameterValueQueue* find(Steinberg::Vst::ParamID id) const;
    // The value of the last point of an id's queue.
    std::optional<Steinberg::Vst::ParamValue> lastValue(Steinberg::Vst::ParamID id) const;

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // Plug-in side: the existing queue of the id, or a new one from the reserved room; null when
    // the id is refused or the room is used up.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

private:
    ParameterValueQueue* takeQueue(Steinberg::Vst::ParamID id);

    std::vector<std::unique_ptr<ParameterValueQueue>> pool;
    std::size_t poolUsed = 0;
    std::vector<ParameterValueQueue*> entries;  // null: a missing queue
    std::vector<Steinberg::Vst::ParamID> refused;
    Steinberg::int32 pointCapacity;
};

}  // namespace testhost
