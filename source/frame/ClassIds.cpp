/*
 * Turns a 16-byte class id into an SDK FUID by copying the bytes unchanged into a TUID.
 */
#include "frame/ClassIds.h"

#include <cstring>

namespace morvaskelde::vudozizudiru {

Steinberg::FUID classIdFromBytes(const ClassIdBytes& bytes) {
    Steinberg::TUID tuid;
    std::memcpy(tuid, bytes.data(), sizeof(tuid));
    return Steinberg::FUID::fromTUID(tuid);
}

}  // namespace morvaskelde::vudozizudiru
