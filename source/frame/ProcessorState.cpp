#include "frame/ProcessorState.h"

#include <algorithm>
#include <cmath>

#include "base/source/fstreamer.h"

using namespace Steinberg;

namespace morvaskelde::vudozizudiru {

tresult readProcessorState(IBStream* stream, ParameterSnapshot& values) {
    if (stream == nullptr)
        return kInvalidArgument;
    IBStreamer reader(stream, kLittleEndian);
    int32 magic = 0;
    int32 version = 0;
    uint32 count = 0;
    if (!reader.readInt32(magic) || !reader.readInt32(version) || !reader.readInt32u(count))
        return kResultFalse;
    if (magic != kProcessorStateMagic || version != kProcessorStateVersion || count > kMaxProcessorStateRecords)
        return kResultFalse;

    ParameterSnapshot restored;
    fillDefaultSnapshot(restored);
    for (uint32 i = 0; i < count; ++i) {
        int32 id = 0;
        double value = 0.0;
        if (!reader.readInt32(id) || !reader.readDouble(value) || !std::isfinite(value))
            return kResultFalse;
        const std::uint64_t row = id >= 0 ? parameterRow(static_cast<std::uint32_t>(id)) : kParameterCount;
        if (row < kParameterCount)
            restored[row] = std::clamp(value, 0.0, 1.0);
    }
    values = restored;
    return kResultOk;
}

tresult writeProcessorState(IBStream* stream, const ParameterSnapshot& values) {
    if (stream == nullptr)
        return kInvalidArgument;
    IBStreamer writer(stream, kLittleEndian);
    if (!writer.writeInt32(kProcessorStateMagic) || !writer.writeInt32(kProcessorStateVersion) ||
        !writer.writeInt32u(static_cast<uint32>(kParameterCount)))
        return kResultFalse;
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        if (!writer.writeInt32(descriptorAt(row).id) || !writer.writeDouble(values[row]))
            return kResultFalse;
    }
    return kResultOk;
}

} // namespace morvaskelde::vudozizudiru
