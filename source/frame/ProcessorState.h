#pragma once

// The processor's state stream, which the host stores with a project and hands back to the
// processor (setState) and to the controller (setComponentState). Little-endian:
//   int32 magic 'TS01' (bytes 31 30 53 54), int32 version 1, uint32 record count n,
//   then n records of int32 parameter id and float64 normalized value.
// The writer emits the registry rows in row order; readers take any order, skip ids without a
// registry row and let a later record of an id win.

#include <cstdint>
#include <vector>

#include "frame/registry/ParameterRegistry.h"
#include "pluginterfaces/base/ibstream.h"

namespace morvaskelde::vudozizudiru {

inline constexpr std::int32_t kProcessorStateMagic = 0x54533031;
inline constexpr std::int32_t kProcessorStateVersion = 1;
inline constexpr std::uint32_t kMaxProcessorStateRecords = 4096;

// Reads a state stream: starts from every row's default and applies the records, each value
// clamped to [0, 1]. kInvalidArgument without a stream; kResultFalse, with `values` untouched,
// for a short read, a wrong magic, a version other than 1, more than 4096 records or a value
// that is not finite.
Steinberg::tresult readProcessorState(Steinberg::IBStream* stream, ParameterSnapshot& values);

// Writes the header and the 324 records. kInvalidArgument without a stream; kResultFalse when a
// write fails.
Steinberg::tresult writeProcessorState(Steinberg::IBStream* stream, const ParameterSnapshot& values);

// Sets the value of every record of `id` in a state held as bytes (as a host keeps it), the
// rest left as it is: how a host or tool changes one parameter in a stored project. False, with
// `state` untouched, when the bytes are no version-1 state or hold no record of `id`.
bool setProcessorStateValue(std::vector<std::uint8_t>& state, std::uint32_t id, double normalized);

}  // namespace morvaskelde::vudozizudiru
