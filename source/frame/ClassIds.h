#pragma once

// The class ids of the two registered classes, as the 16 bytes a host stores in its projects.
// They are written as bytes rather than through the SDK's four-word macros because those lay
// the words out in a platform-dependent byte order; these bytes are the same everywhere.

#include <array>
#include <cstdint>

#include "pluginterfaces/base/funknown.h"

namespace morvaskelde::vudozizudiru {

using ClassIdBytes = std::array<std::uint8_t, 16>;

inline constexpr ClassIdBytes kProcessorClassIdBytes = {0xE3, 0xD2, 0xFE, 0xD8, 0x72, 0xD0, 0x24, 0x46,
                                                        0x83, 0x13, 0xA1, 0x9C, 0xF5, 0x58, 0x59, 0xBC};
inline constexpr ClassIdBytes kControllerClassIdBytes = {0x61, 0x50, 0x5D, 0xBD, 0x88, 0x2A, 0x1D, 0x4B,
                                                         0xAA, 0xEB, 0xB5, 0x9E, 0x07, 0x5B, 0x95, 0x57};

Steinberg::FUID classIdFromBytes(const ClassIdBytes& bytes);

inline const Steinberg::FUID kProcessorClassId = classIdFromBytes(kProcessorClassIdBytes);
inline const Steinberg::FUID kControllerClassId = classIdFromBytes(kControllerClassIdBytes);

}  // namespace morvaskelde::vudozizudiru
