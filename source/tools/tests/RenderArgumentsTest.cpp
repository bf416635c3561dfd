// The command line of tessivane-render.

#include <gtest/gtest.h>

#include "tools/render_job.h"

using tessivane::tools::parseRenderArguments;
using tessivane::tools::RenderJob;
using tessivane::tools::UsageError;

namespace {

// The fallback plugin path. The parser must copy it unchanged into the job when no --plugin is
// given.
const std::filesystem::path kDefaultPlugin = "/opt/Tessivane.vst3";

// A single file argument is taken as the output. The defaults are no input and a block size of
// 512.
TEST(RenderArguments, FilesOptionsAndRepeatedSettings) {
    const RenderJob demo = parseRenderArguments({"out.wav"}, kDefaultPlugin);
    EXPECT_FALSE(demo.input) << "no input renders the demo voice";
    EXPECT_EQ(demo.output, "out.wav");
    EXPECT_EQ(demo.plugin, kDefaultPlugin);
    EXPECT_EQ(demo.blockSize, 512);

    // Options may come before, between or after the two file arguments. The first file is the
    // input and the second is the output, and the --set values keep their order on the command
    // line.
    const RenderJob job =
        parseRenderArguments({"--block", "64", "--set", "kTuneKey=D", "in.wav", "--plugin", "/x/T.vst3", "--set",
                              "Input Gain=-3 dB", "--sidechain", "key.wav", "--set", "kDryWet==5", "out.wav"},
                             kDefaultPlugin);
    EXPECT_EQ(job.input, std::filesystem::path("in.wav"));
    EXPECT_EQ(job.output, "out.wav");
    EXPECT_EQ(job.plugin, "/x/T.vst3");
    EXPECT_EQ(job.sidechain, std::filesystem::path("key.wav"));
    EXPECT_EQ(job.blockSize, 64);
    ASSERT_EQ(job.settings.size(), 3u);
    EXPECT_EQ(job.settings[0].name, "kTuneKey");
    EXPECT_EQ(job.settings[0].value, "D");
    EXPECT_EQ(job.settings[1].name, "Input Gain");
    EXPECT_EQ(job.settings[1].value, "-3 dB");
    // "kDryWet==5" splits at its first '=', giving the name kDryWet and the value "=5".
    EXPECT_EQ(job.settings[2].value, "=5") << "the first '=' splits name from value";

    // Both CSV flags are off unless their own option is given.
    EXPECT_FALSE(job.tunerCsv);
    EXPECT_TRUE(parseRenderArguments({"--tuner-csv", "o.wav"}, kDefaultPlugin).tunerCsv);
    EXPECT_FALSE(job.telemetryCsv);
    EXPECT_TRUE(parseRenderArguments({"--telemetry-csv", "o.wav"}, kDefaultPlugin).telemetryCsv);

    // --help alone is accepted even though it names no output file, which would otherwise be an
    // error.
    EXPECT_TRUE(parseRenderArguments({"--help"}, kDefaultPlugin).help);
    // The block size bounds are inclusive: 1 and 65536 are both accepted.
    EXPECT_EQ(parseRenderArguments({"--block", "65536", "o.wav"}, kDefaultPlugin).blockSize, 65536);
    EXPECT_EQ(parseRenderArguments({"--block", "1", "o.wav"}, kDefaultPlugin).blockSize, 1);
}

// Every case must throw a UsageError whose message contains the expected fragment. Matching a
// fragment lets a case check only the end of a message, as the 65537 and 12x cases do.
TEST(RenderArguments, MistakesAreNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "no output file given"},
        {{"a.wav", "b.wav", "c.wav"}, "too many files"},
        {{"--block", "0", "o.wav"}, "--block needs a whole number from 1 to 65536, not \"0\""},
        {{"--block", "65537", "o.wav"}, "not \"65537\""},
        {{"--block", "12x", "o.wav"}, "not \"12x\""},
        {{"o.wav", "--block"}, "--block needs a value"},
        {{"--set", "kTuneKey", "o.wav"}, "--set needs NAME=VALUE, not \"kTuneKey\""},
        {{"--set", "=D", "o.wav"}, "--set needs NAME=VALUE"},
        {{"--loud", "o.wav"}, "unknown option --loud"},
    };
    // A case that parses without throwing is reported as accepted. An exception of any other type
    // escapes the loop and fails the test.
    for (const Case& c : cases) {
        try {
            parseRenderArguments(c.args, kDefaultPlugin);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
