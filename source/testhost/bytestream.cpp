/*
 * Implements IBStream over a byte vector with a cursor. Reads copy from the cursor up to the end.
 * Writes grow the vector and can be capped by sizeLimit, and seek moves the cursor relative to the
 * start, the cursor or the end. The cursor may sit past the end after a seek: a read there gets
 * nothing, and a write fills the gap with zero bytes through resize.
 */
#include "testhost/bytestream.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace testhost {

tresult PLUGIN_API ByteStream::read(void* data, int32 numBytes, int32* numBytesRead) {
    // The out-count is zeroed first so that it is valid even on the kInvalidArgument return.
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (data == nullptr && numBytes > 0))
        return kInvalidArgument;
    // The cursor can be beyond the buffer after a seek, so available is clamped to 0 rather than
    // wrapping around.
    const std::size_t available = position < buffer.size() ? buffer.size() - position : 0;
    const std::size_t n = std::min(available, static_cast<std::size_t>(numBytes));
    if (n > 0)
        std::memcpy(data, buffer.data() + position, n);
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(n);
    // A short read copies what there is and returns kResultFalse with that count. Example: 10
    // bytes left and 16 asked for gives 10 bytes and kResultFalse.
    return n == static_cast<std::size_t>(numBytes) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API ByteStream::write(void* data, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (data == nullptr && numBytes > 0))
        return kInvalidArgument;
    const std::size_t n = static_cast<std::size_t>(numBytes);
    // Writes are all or nothing. Example: with a limit of 100 and the cursor at 90, a 20-byte
    // write is refused and the buffer and cursor stay unchanged.
    if (position + n > sizeLimit)
        return kResultFalse;
    if (position + n > buffer.size())
        buffer.resize(position + n);
    if (n > 0)
        std::memcpy(buffer.data() + position, data, n);
    position += n;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API ByteStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kIBSeekCur)
        base = static_cast<int64>(position);
    else if (mode == kIBSeekEnd)
        base = static_cast<int64>(buffer.size());
    else if (mode != kIBSeekSet)
        return kInvalidArgument;
    // A target before the start is refused and leaves the cursor where it was; a target past the
    // end is accepted.
    if (base + pos < 0)
        return kResultFalse;
    position = static_cast<std::size_t>(base + pos);
    if (result != nullptr)
        *result = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API ByteStream::tell(int64* pos) {
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultOk;
}

}  // namespace testhost
