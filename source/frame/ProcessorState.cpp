/*
 * Stores the processor's parameter snapshot as a little-endian header (magic, version, record
 * count) followed by one int32 id and float64 value per parameter, and reads it back. A read fills
 * a default snapshot and copies it to the caller only after every record is read, so a failed read
 * leaves the values unchanged. setProcessorStateValue patches one value inside an already
 * serialized buffer.
 */
#include "frame/ProcessorState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/source/fstreamer.h"

using namespace Steinberg;

namespace morvaskelde::vudozizudiru {

namespace {

// Magic, version and count, 4 bytes each.
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kRecordBytes = 12;  // int32 id, float64 value

template <class T>
T readAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    T value{};
    // memcpy avoids unaligned reads; the caller keeps at + sizeof(T) within the buffer.
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

}  // namespace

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
        // A single non-finite value fails the whole read.
        if (!reader.readInt32(id) || !reader.readDouble(value) || !std::isfinite(value))
            return kResultFalse;
        // Negative ids map to an out-of-range row and are skipped like unknown ids; a later record
        // with the same id overwrites an earlier one.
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

bool setProcessorStateValue(std::vector<std::uint8_t>& state, std::uint32_t id, double normalized) {
    if (state.size() < kHeaderBytes || readAt<std::int32_t>(state, 0) != kProcessorStateMagic ||
        readAt<std::int32_t>(state, 4) != kProcessorStateVersion)
        return false;
    const std::size_t count =
        std::min<std::size_t>(readAt<std::uint32_t>(state, 8), (state.size() - kHeaderBytes) / kRecordBytes);
    bool found = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderBytes + i * kRecordBytes;
        // Every record with this id is overwritten, not only the first; the value goes at offset 4
        // of the record.
        if (readAt<std::int32_t>(state, at) == static_cast<std::int32_t>(id)) {
            std::memcpy(state.data() + at + 4, &normalized, sizeof normalized);
            found = true;
        }
    }
    return found;
}

}  // namespace morvaskelde::vudozizudiru
