// tessivane-render run as a user runs it, on WAV files, through the built bundle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "ToolRun.h"
#include "tools/demo_voice.h"
#include "tools/wav_file.h"

using namespace tessivane::tools;

namespace {

const std::filesystem::path kScratch = SCRATCH_DIR;

using tessivane_test::ToolRun;

ToolRun render(const std::string& arguments) {
    return tessivane_test::runToolOnBundle(TESSIVANE_RENDER, TESSIVANE_BUNDLE, arguments);
}

std::string path(const std::string& name) {
    return "'" + (kScratch / name).string() + "'";
}

testhost::Signal tone(double rate, std::size_t channels, std::size_t frames) {
    testhost::Signal s;
    s.sampleRate = rate;
    s.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i)
            s.channels[c][i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i) * (c + 1)));
    }
    return s;
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(kScratch); }
};

// In bypass the plug-in outputs its input delayed by its latency, which the tool takes out
// again: the output is the input, whatever the block size, profile and rate.
TEST_F(RenderTool, BypassedRenderGivesBackTheInputAligned) {
    struct Case {
        double rate;
        std::size_t channels;
        const char* options;
        const char* latency;
    };
    const Case cases[] = {
        {44100.0, 2, "--block 37", "latency: 256 samples"},
        {48000.0, 1, "--block 4096 --set kLatencyProfile=Studio", "latency: 2048 samples"},
        {96000.0, 2, "--block 1 --set \"Studio / Live / UltraLow=Live Standard\"", "latency: 512 samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const testhost::Signal input = tone(c.rate, c.channels, 9000);
        writeWav(kScratch / "in.wav", input, WavSampleFormat::Float32);
        const ToolRun run =
            render(std::string(c.options) + " --set kBypass=On " + path("in.wav") + " " + path("out.wav"));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(c.latency), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("set kBypass = On"), std::string::npos) << run.output;

        const WavFile out = readWav(kScratch / "out.wav");
        EXPECT_EQ(out.signal.sampleRate, c.rate);
        EXPECT_EQ(out.format, WavSampleFormat::Float32) << "written in the input's format";
        ASSERT_EQ(out.signal.channels.size(), 2u);
        ASSERT_EQ(out.signal.frames(), input.frames());
        EXPECT_EQ(out.signal.channels[0], input.channels[0]);
        EXPECT_EQ(out.signal.channels[1], input.channels[c.channels - 1]) << "a mono voice feeds both sides";
    }
}

TEST_F(RenderTool, SideChainAndSixteenBitFiles) {
    writeWav(kScratch / "voice16.wav", tone(48000.0, 1, 4800), WavSampleFormat::Pcm16);
    writeWav(kScratch / "key.wav", tone(48000.0, 2, 1000), WavSampleFormat::Pcm16);
    const ToolRun run = render("--sidechain " + path("key.wav") + " " + path("voice16.wav") + " " + path("out16.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("side chain: "), std::string::npos) << run.output;
    const WavFile out = readWav(kScratch / "out16.wav");
    EXPECT_EQ(out.format, WavSampleFormat::Pcm16);
    EXPECT_EQ(out.signal.frames(), 4800u);
}

// The tuner readings come out beside the output, one row per telemetry send, stamped with the
// input time of the block that sent it.
TEST_F(RenderTool, TunerReadingsAreWrittenAsCsvBesideTheOutput) {
    writeWav(kScratch / "voice.wav", tone(48000.0, 1, 48000), WavSampleFormat::Float32);
    std::filesystem::remove(kScratch / "tuned.tuner.csv");
    const ToolRun run = render("--block 2048 --tuner-csv " + path("voice.wav") + " " + path("tuned.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // 48000 samples and the 256 of the latency in blocks of 2048: 23 whole blocks, each sending
    // once, and a last one of 1152 samples, too short for a send.
    EXPECT_NE(run.output.find("tuned.tuner.csv: 23 tuner readings"), std::string::npos) << run.output;

    std::ifstream csv(kScratch / "tuned.tuner.csv");
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "time_s,detected_hz,target_note,correction_cents,confidence,gate_open,gate_level_db");
    int rows = 0;
    while (std::getline(csv, line)) {
        ++rows;
        const double time = std::stod(line.substr(0, line.find(',')));
        EXPECT_NEAR(time, (2048.0 * rows - 1.0) / 48000.0, 1e-6) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 6) << line;
    }
    EXPECT_EQ(rows, 23);
}

// On the demo voice the tuner readings are those of the correction: no pitch and a closed gate
// before the phrase; on the held part of each note (after the glide into it, before its
// vibrato) the sung pitch, its note as the target and the correction that cancels how far off
// it is sung; no pitch once the phrase has ended.
TEST_F(RenderTool, TunerReadingsOfTheDemoVoiceFollowTheSungNotes) {
    std::filesystem::remove(kScratch / "demo.tuner.csv");
    const ToolRun run = render("--tuner-csv " + path("demo.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream csv(kScratch / "demo.tuner.csv");
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    struct Row {
        double time, hz, cents, confidence;
        std::string target;
        int gateOpen;
    };
    std::vector<Row> rows;
    while (std::getline(csv, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, ',');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 7u) << line;
        rows.push_back({std::stod(fields[0]), std::stod(fields[1]), std::stod(fields[3]), std::stod(fields[4]),
                        fields[2], std::stoi(fields[5])});
    }
    const std::vector<DemoNote>& notes = demoVoiceNotes();
    std::size_t held = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "at " << row.time << " s");
        if (row.time < notes.front().start) {
            EXPECT_EQ(row.hz, 0.0);
            EXPECT_EQ(row.target, "");
            EXPECT_EQ(row.gateOpen, 0);
        }
        if (row.time > demoVoiceSeconds() - 0.05) {
            EXPECT_EQ(row.hz, 0.0);
            EXPECT_EQ(row.target, "");
        }
        for (const DemoNote& note : notes) {
            if (row.time < note.start + 0.1 || row.time > note.start + 0.25)
                continue;
            ++held;
            SCOPED_TRACE(testing::Message() << "note " << note.midiNote << " sung " << note.cents << " cents off");
            const double sungHz = 440.0 * std::pow(2.0, (note.midiNote + note.cents / 100.0 - 69.0) / 12.0);
            // The C4 notes are sung on a vowel that puts their second harmonic 20 dB above the
            // fundamental; the detector hears them an octave high.
            const double octaves = std::round(std::log2(row.hz / sungHz));
            EXPECT_TRUE(octaves == 0.0 || (note.midiNote == 60 && octaves == 1.0)) << row.hz << " Hz";
            EXPECT_NEAR(1200.0 * std::log2(row.hz / sungHz) - 1200.0 * octaves, 0.0, 10.0);
            ASSERT_FALSE(row.target.empty());
            EXPECT_EQ(std::stod(row.target), note.midiNote + 12.0 * octaves);
            EXPECT_NEAR(row.cents, -note.cents, 6.0);
            EXPECT_GT(row.confidence, 0.9);
            EXPECT_EQ(row.gateOpen, 1);
        }
    }
    EXPECT_GE(held, 3 * notes.size()) << "readings on every held note";
}

TEST_F(RenderTool, ProblemsAreReportedWithoutWritingAnything) {
    writeWav(kScratch / "voice48.wav", tone(48000.0, 1, 100), WavSampleFormat::Float32);
    writeWav(kScratch / "key44.wav", tone(44100.0, 1, 100), WavSampleFormat::Float32);
    writeWav(kScratch / "surround.wav", tone(48000.0, 3, 100), WavSampleFormat::Float32);
    writeWav(kScratch / "slow.wav", tone(8000.0, 1, 100), WavSampleFormat::Float32);
    struct Case {
        std::string arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {path("missing.wav") + " " + path("x.wav"), 1, "cannot read"},
        {"--sidechain " + path("key44.wav") + " " + path("voice48.wav") + " " + path("x.wav"), 1, "runs at 44100 Hz, "},
        {path("surround.wav") + " " + path("x.wav"), 1, "has 3 channels; the plug-in takes a mono or stereo voice"},
        {path("slow.wav") + " " + path("x.wav"), 1, "runs at 8000 Hz; the plug-in runs at 16000 to 192000 Hz"},
        {"--set kNoSuchThing=1 " + path("x.wav"), 2, "unknown parameter \"kNoSuchThing\""},
        {"--set \"Input L=0\" " + path("x.wav"), 2, "\"Input L\" is a read-only telemetry parameter"},
        {"--block 0 " + path("x.wav"), 2, "--block needs a whole number"},
        {"--plugin /nowhere/None.vst3 " + path("x.wav"), 1, "no module library at"},
    };
    std::filesystem::remove(kScratch / "x.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = render(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(kScratch / "x.wav"));
    }
}

}  // namespace
