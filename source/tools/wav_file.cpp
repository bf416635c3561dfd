/*
 * Moves audio between WAV files and testhost::Signal through libsndfile. readWav opens a file and
 * reads every frame as interleaved floats. It then splits them into one vector per channel and
 * records the file's sample subtype, so a result can be written back in kind. writeWav has
 * libsndfile check the channel count and sample rate, interleaves the channels and writes them in
 * the requested subtype. Both keep the SNDFILE handle in a unique_ptr that closes it on every exit
 * path, and each failure throws WavError with the path in its message.
 */
#include "tools/wav_file.h"

#include <sndfile.h>

#include <memory>
#include <string>

namespace tessivane::tools {

namespace {

// Deleter for the File handle, so an exception thrown after sf_open still closes the file.
struct CloseFile {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using File = std::unique_ptr<SNDFILE, CloseFile>;

WavSampleFormat formatOf(int sndfileFormat) {
    // Only the subtype bits decide, with the container bits masked off. Subtypes with no case
    // here, such as 8-bit PCM or 64-bit float, map to Float32.
    switch (sndfileFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
            return WavSampleFormat::Pcm16;
        case SF_FORMAT_PCM_24:
            return WavSampleFormat::Pcm24;
        case SF_FORMAT_PCM_32:
            return WavSampleFormat::Pcm32;
        default:
            return WavSampleFormat::Float32;
    }
}

int subtypeOf(WavSampleFormat format) {
    switch (format) {
        case WavSampleFormat::Pcm16:
            return SF_FORMAT_PCM_16;
        case WavSampleFormat::Pcm24:
            return SF_FORMAT_PCM_24;
        case WavSampleFormat::Pcm32:
            return SF_FORMAT_PCM_32;
        case WavSampleFormat::Float32:
            break;
    }
    return SF_FORMAT_FLOAT;
}

}  // namespace

WavFile readWav(const std::filesystem::path& path) {
    // Zeroed because libsndfile expects the format field to be zero when opening a non-raw file
    // for reading; the open fills the struct in.
    SF_INFO info{};
    File file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        throw WavError("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1)
        throw WavError(path.string() + " holds no audio");
    WavFile wav;
    wav.format = formatOf(info.format);
    wav.signal.sampleRate = info.samplerate;
    const auto channels = static_cast<std::size_t>(info.channels);
    const auto frames = static_cast<std::size_t>(info.frames);
    // One buffer of frames × channels floats. A file with zero frames gives an empty buffer, zero
    // frames read, and channels that are empty vectors.
    std::vector<float> interleaved(frames * channels);
    const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), static_cast<sf_count_t>(frames));
    // A short or failed read is an error rather than a shorter signal. A negative count is
    // reported as 0 frames.
    if (read < 0 || static_cast<std::size_t>(read) != frames)
        throw WavError("cannot read " + path.string() + ": it ends after " + std::to_string(read < 0 ? 0 : read) +
                       " of " + std::to_string(frames) + " frames");
    // Deinterleaving: frame i of channel c sits at i × channels + c, so with 2 channels frame 3 of
    // the second channel is element 7.
    wav.signal.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c)
            wav.signal.channels[c][i] = interleaved[i * channels + c];
    }
    return wav;
}

void writeWav(const std::filesystem::path& path, const testhost::Signal& signal, WavSampleFormat format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(signal.sampleRate);
    info.channels = static_cast<int>(signal.channels.size());
    info.format = SF_FORMAT_WAV | subtypeOf(format);
    // sf_format_check rejects a sample rate or channel count the WAV container cannot hold. Zero
    // channels is caught before it.
    if (info.channels < 1 || !sf_format_check(&info))
        throw WavError("cannot write " + path.string() + ": " + std::to_string(info.channels) + " channels at " +
                       std::to_string(info.samplerate) + " Hz do not make a WAV file");
    File file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file)
        throw WavError("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    // Turns on clipping for float-to-integer conversion, so a sample of 1.2 written as Pcm16
    // becomes full scale instead of wrapping to a negative value.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::size_t frames = signal.frames();
    const std::size_t channels = signal.channels.size();
    // Same layout as in readWav. The loop reads signal.frames() samples from every channel.
    std::vector<float> interleaved(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c)
            interleaved[i * channels + c] = signal.channels[c][i];
    }
    const sf_count_t written = sf_writef_float(file.get(), interleaved.data(), static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames))
        throw WavError("cannot write " + path.string() + ": " + sf_strerror(file.get()));
    // release() hands the handle over so the unique_ptr does not close it a second time. The
    // result is checked because sf_close finishes writing the file and can fail.
    if (sf_close(file.release()) != 0)
        throw WavError("cannot finish " + path.string());
}

}  // namespace tessivane::tools
