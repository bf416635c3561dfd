#pragma once

// WAV files in and out of memory (libsndfile). Errors throw WavError naming the file.

#include <filesystem>
#include <stdexcept>

#include "testhost/render.h"

namespace tessivane::tools {

class WavError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class WavSampleFormat { Pcm16, Pcm24, Pcm32, Float32 };

struct WavFile {
    testhost::Signal signal;
    WavSampleFormat format = WavSampleFormat::Float32;
};

// Reads any file libsndfile reads (WAV above all), converted to float samples. The format of
// integer or float WAV data is kept for writing the result in kind; anything else reads as
// 32-bit float.
WavFile readWav(const std::filesystem::path& path);

// Writes a WAV file; integer formats are clipped to full scale rather than wrapped.
void writeWav(const std::filesystem::path& path, const testhost::Signal& signal, WavSampleFormat format);

}  // namespace tessivane::tools
