// WAV files written and read back, and unreadable files named in the error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>

#include "tools/wav_file.h"

using namespace tessivane::tools;

namespace {

// A folder of this test process's own, as other builds may run the same tests at the same time.
std::filesystem::path scratchFolder() {
    // The process id keeps concurrent runs from writing into the same folder.
    return std::filesystem::temp_directory_path() / ("tessivane-wav-test-" + std::to_string(::getpid()));
}

// The folder is created on every call, so each scratch path can be written after an earlier test
// has removed it.
std::filesystem::path scratch(const std::string& name) {
    std::filesystem::create_directories(scratchFolder());
    return scratchFolder() / name;
}

// Float32 must round-trip exactly. Pcm16 may be off by 1/16384, two steps of 1/32768, and Pcm24 by
// 1/4194304, two steps of 1/8388608.
TEST(WavFile, RoundTripInEachFormatKeepsRateChannelsAndSamples) {
    testhost::Signal signal;
    signal.sampleRate = 22050.0;
    signal.channels.assign(2, std::vector<float>(1000));
    for (std::size_t i = 0; i < 1000; ++i) {
        signal.channels[0][i] = static_cast<float>(0.9 * std::sin(0.05 * static_cast<double>(i)));
        signal.channels[1][i] = -0.25f;
    }
    // The 1.7 sample is left out of the comparison loop because integer formats cannot hold it; it
    // is only checked to stay near full scale after reading back.
    signal.channels[0][10] = 1.7f;  // beyond full scale
    struct Case {
        WavSampleFormat format;
        float tolerance;
    };
    for (const Case& c : {Case{WavSampleFormat::Float32, 0.0f}, Case{WavSampleFormat::Pcm16, 1.0f / 16384.0f},
                          Case{WavSampleFormat::Pcm24, 1.0f / 4194304.0f}}) {
        // Every format writes to the same path, so each round overwrites the previous file.
        const std::filesystem::path path = scratch("round-trip.wav");
        writeWav(path, signal, c.format);
        const WavFile back = readWav(path);
        // The format is read back from the file itself, so it must match the one written.
        EXPECT_EQ(back.format, c.format);
        EXPECT_EQ(back.signal.sampleRate, 22050.0);
        ASSERT_EQ(back.signal.channels.size(), 2u);
        ASSERT_EQ(back.signal.frames(), 1000u);
        for (std::size_t i = 0; i < 1000; ++i) {
            if (i == 10)
                continue;
            EXPECT_NEAR(back.signal.channels[0][i], signal.channels[0][i], c.tolerance);
            EXPECT_NEAR(back.signal.channels[1][i], -0.25f, c.tolerance);
        }
        // Integer formats clip rather than wrap around.
        EXPECT_GT(back.signal.channels[0][10], 0.99f);
    }
    std::filesystem::remove_all(scratchFolder());
}

TEST(WavFile, FilesThatAreNoAudioAreNamed) {
    const std::filesystem::path text = scratch("not-audio.wav");
    std::ofstream(text) << "this is no WAV file";
    // Both a text file and a missing path must raise a WavError that names the path.
    for (const std::filesystem::path& path : {text, scratch("missing.wav")}) {
        try {
            readWav(path);
            ADD_FAILURE() << "read " << path;
        } catch (const WavError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        }
    }
    // A signal with no channels must be refused rather than written.
    testhost::Signal empty;
    EXPECT_THROW(writeWav(scratch("none.wav"), empty, WavSampleFormat::Float32), WavError);
    std::filesystem::remove_all(scratchFolder());
}

}  // namespace
