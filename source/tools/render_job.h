#pragma once

// tessivane-render: renders a WAV file (or the built-in demo voice) through the plug-in bundle
// as a host would, offline, in blocks of a chosen size.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessivane::tools {

// The command line is wrong; what() says how.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ParameterSetting {
    std::string name;   // a parameter symbol ("kTuneKey") or title
    std::string value;  // a value text as the plug-in reads it ("D", "-3 dB", "On")
};

struct RenderJob {
    std::filesystem::path plugin;                // the bundle
    std::optional<std::filesystem::path> input;  // none: the demo voice
    std::filesystem::path output;
    std::optional<std::filesystem::path> sidechain;
    int blockSize = 512;
    std::vector<ParameterSetting> settings;
    bool tunerCsv = false;      // also write the tuner readings beside the output
    bool telemetryCsv = false;  // also write every output parameter value beside the output
    bool help = false;
};

extern const char* const kRenderUsage;

// Reads the arguments after the program name. `defaultPlugin` is used when --plugin is not
// given. Throws UsageError.
RenderJob parseRenderArguments(const std::vector<std::string>& arguments, const std::filesystem::path& defaultPlugin);

// Loads the bundle, applies the settings through the plug-in's own text conversion to the state
// it restores before setup, renders, reports on `log` and writes the output. The output is
// stereo at the input's rate, as long as the input and aligned with it: the reported latency is
// rendered past the end and cut from the start. Throws std::exception with a message for the
// user.
void runRenderJob(const RenderJob& job, std::ostream& log);

}  // namespace tessivane::tools
