#pragma once

// Shared pieces of the frame's fuzz targets: a check that stops the run with a message (libFuzzer
// then keeps the input that broke it), a forward reader of the input bytes, state streams in
// memory, and the limit that the processor's output must keep.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"
#include "pluginterfaces/base/ibstream.h"
#include "testhost/bytestream.h"

#define FUZZ_CHECK(condition, ...)                                                                         \
    do {                                                                                                   \
        if (!(condition)) {                                                                                \
            std::fprintf(stderr, "\n*** check failed at %s:%d: %s\n    ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                             \
            std::fputc('\n', stderr);                                                                      \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (0)

namespace morvaskelde::vudozizudiru::fuzz {

// Reads the input front to back; past its end every read gives zeros.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool empty() const { return position >= size; }
    std::size_t remaining() const { return size - position; }

    template <class T>
    T read() {
        T value{};
        const std::size_t n = std::min(sizeof value, remaining());
        if (n > 0)
            std::memcpy(&value, data + position, n);
        position += n;
        return value;
    }
    std::uint8_t byte() { return read<std::uint8_t>(); }
    // Up to `n` bytes.
    std::string bytes(std::size_t n) {
        n = std::min(n, remaining());
        std::string out(reinterpret_cast<const char*>(data + position), n);
        position += n;
        return out;
    }
    std::string rest() { return bytes(remaining()); }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

inline Steinberg::IPtr<testhost::ByteStream> streamOf(const std::uint8_t* data, std::size_t size) {
    return Steinberg::owned(new testhost::ByteStream(std::vector<std::uint8_t>(data, data + size)));
}

inline Steinberg::IPtr<testhost::ByteStream> streamOf(const std::vector<std::uint8_t>& bytes) {
    return streamOf(bytes.data(), bytes.size());
}

// The state a component writes (its getState), or an empty blob when getState fails.
template <class Component>
std::vector<std::uint8_t> stateOf(Component& component) {
    Steinberg::IPtr<testhost::ByteStream> stream = Steinberg::owned(new testhost::ByteStream());
    if (component.getState(stream) != Steinberg::kResultOk)
        return {};
    return stream->bytes();
}

// The largest output sample magnitude the processor may produce: the effect chain's output stage
// clamps to +-4 before the output gains (output gain and the louder of the two channel gains at
// their maxima); bypassed, the output is the input sanitised to +-8.
inline float outputBound() {
    const auto maxGain = [](std::uint32_t id) { return std::pow(10.0, findParameterDescriptor(id)->max / 20.0); };
    const double chain =
        4.0 * maxGain(kOutputGainId) * std::max(maxGain(kOutputLeftGainId), maxGain(kOutputRightGainId));
    return static_cast<float>(std::max(8.0, chain) * (1.0 + 1e-5));
}

}  // namespace morvaskelde::vudozizudiru::fuzz
