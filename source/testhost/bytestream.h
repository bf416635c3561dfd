#pragma once

// A state stream in memory, as hosts hand to getState and setState. It can be limited, so that
// writes fail once the limit is reached, to see how a plug-in handles a full disk.

#include <cstdint>
#include <limits>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "testhost/hostobject.h"

namespace testhost {

class ByteStream : public HostObject<Steinberg::IBStream> {
public:
    ByteStream() = default;
    explicit ByteStream(std::vector<std::uint8_t> bytes) : buffer(std::move(bytes)) {}

    const std::vector<std::uint8_t>& bytes() const { return buffer; }
    // Writes that would pass this size fail without writing anything.
    void limitSize(std::size_t bytes) { sizeLimit = bytes; }
    void rewind() { position = 0; }

    Steinberg::tresult PLUGIN_API read(void* data, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* data, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

private:
    std::vector<std::uint8_t> buffer;
    std::size_t position = 0;
    std::size_t sizeLimit = std::numeric_limits<std::size_t>::max();
};

}  // namespace testhost
