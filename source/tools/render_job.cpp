/*
 * Turns the tessivane-render command line into a RenderJob and then carries it out. The job reads
 * the input WAV or makes the demo voice, checks its channels and rate against the engine's limits,
 * and checks the side chain. It then loads the bundle, writes every --set value into the processor
 * state the plug-in restores, renders in blocks and writes the output WAV. On request it also
 * writes CSV files, filled from a per-block callback during the render. parseRenderArguments comes
 * first; runRenderJob reads only the job it returns.
 */
#include "tools/render_job.h"

#include <charconv>
#include <iomanip>
#include <ostream>

#include "engine/EngineLimits.h"
#include "frame/ProcessorState.h"
#include "frame/registry/ParameterRegistry.h"
#include "pitch/PitchLimits.h"
#include "testhost/render.h"
#include "tools/demo_voice.h"
#include "tools/telemetry_csv.h"
#include "tools/tuner_csv.h"
#include "tools/wav_file.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace tessivane::tools {

// The "1 to 65536" in the --block line is fixed text, while parseBlockSize checks against
// kMaxBlock, so changing one leaves the other as it was.
const char* const kRenderUsage =
    "usage: tessivane-render [options] [IN.wav] OUT.wav\n"
    "Renders IN.wav (or, without it, a built-in demo voice) through the Tessivane plug-in and\n"
    "writes the stereo result, aligned with the input, to OUT.wav.\n"
    "  --plugin PATH       the plug-in bundle (default: Tessivane.vst3 beside the bin folder)\n"
    "  --block N           process in blocks of N samples, 1 to 65536 (default 512)\n"
    "  --sidechain FILE    a side-chain (key) signal, a WAV file at the input's rate\n"
    "  --set NAME=VALUE    set a parameter before rendering; NAME is its symbol (kTuneKey)\n"
    "                      or its title, VALUE a text as the plug-in shows it (D, -3 dB, On);\n"
    "                      may be repeated\n"
    "  --tuner-csv         also write the tuner readings (detected Hz, target note, correction\n"
    "                      cents, confidence, detector gate) about 30 times a second to\n"
    "                      OUT.tuner.csv beside OUT.wav\n"
    "  --telemetry-csv     also write every output parameter value the plug-in sends (time,\n"
    "                      id, normalized value) to OUT.telemetry.csv beside OUT.wav, for\n"
    "                      tessivane-editor-shot --telemetry\n"
    "  --help              show this text\n";

namespace {

// Upper bound for --block, taken from the engine's largest block size so the host never asks for
// more than the engine accepts.
constexpr int kMaxBlock = morvaskelde::vudozizudiru::kLargestBlockSize;
// Rate at which the demo voice is made and declared; it must also pass the sample-rate range check
// in runRenderJob.
constexpr double kDemoRate = 48000.0;

// Advances i onto the value so the caller's loop steps past it: for {"--block","256"} with i = 0
// it returns "256" and leaves i = 1. Throws when the option is the last argument.
std::string takeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& option) {
    if (i + 1 >= args.size())
        throw UsageError(option + " needs a value");
    return args[++i];
}

// from_chars rejects a leading '+' or space, the end check rejects trailing text such as "256k",
// and text too large for int fails with result_out_of_range; all of these throw, as does 0.
int parseBlockSize(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMaxBlock)
        throw UsageError("--block needs a whole number from 1 to " + std::to_string(kMaxBlock) + ", not \"" + text +
                         "\"");
    return value;
}

// The name is kept as the user typed it, for the log and error messages.
struct ResolvedSetting {
    ParamID id;
    std::string name;
    double normalized;
};

// The registry is searched for a symbol first, and every row is checked without stopping, so the
// last matching row wins. Only then is the plug-in asked for a title. The value text goes through
// the plug-in's own conversion, so "D" or "-3 dB" mean what the plug-in displays.
ResolvedSetting resolve(testhost::PluginInstance& plugin, const ParameterSetting& setting) {
    using morvaskelde::vudozizudiru::kParameterRegistry;
    std::optional<ParamID> id;
    for (const auto& row : kParameterRegistry) {
        if (setting.name == row.symbol)
            id = static_cast<ParamID>(row.id);
    }
    if (!id)
        id = plugin.parameterByTitle(setting.name);
    if (!id)
        throw UsageError("unknown parameter \"" + setting.name +
                         "\": give a symbol such as kTuneKey or a title such as \"Input Gain\"");
    // Rejects output (telemetry) parameters. An id missing from parameters() passes here and is
    // left to setProcessorStateValue.
    for (const ParameterInfo& info : plugin.parameters()) {
        if (info.id == *id && (info.flags & ParameterInfo::kIsReadOnly) != 0)
            throw UsageError("\"" + setting.name + "\" is a read-only telemetry parameter");
    }
    const std::optional<double> value = plugin.valueFromText(*id, setting.value);
    if (!value)
        throw UsageError("cannot read \"" + setting.value + "\" as a value of " + setting.name);
    return {*id, setting.name, *value};
}

// Callers reach this only after counts above two were rejected.
const char* channelsText(std::size_t n) {
    return n == 1 ? "mono" : "stereo";
}

}  // namespace

// Options and file names may come in any order. A later --plugin, --block or --sidechain replaces
// an earlier one, while --set accumulates. --help returns before the file checks, so it works
// alone. One file is the output (demo voice input); two are input then output.
RenderJob parseRenderArguments(const std::vector<std::string>& args, const std::filesystem::path& defaultPlugin) {
    RenderJob job;
    job.plugin = defaultPlugin;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            job.help = true;
        } else if (arg == "--plugin") {
            job.plugin = takeValue(args, i, arg);
        } else if (arg == "--block") {
            job.blockSize = parseBlockSize(takeValue(args, i, arg));
        } else if (arg == "--sidechain") {
            job.sidechain = takeValue(args, i, arg);
        } else if (arg == "--tuner-csv") {
            job.tunerCsv = true;
        } else if (arg == "--telemetry-csv") {
            job.telemetryCsv = true;
        } else if (arg == "--set") {
            const std::string assignment = takeValue(args, i, arg);
            const std::size_t equals = assignment.find('=');
            // Splits at the first '=', so the value may itself contain '='. "=D" is rejected, but
            // "kTuneKey=" passes with an empty value text for resolve to judge.
            if (equals == std::string::npos || equals == 0)
                throw UsageError("--set needs NAME=VALUE, not \"" + assignment + "\"");
            job.settings.push_back({assignment.substr(0, equals), assignment.substr(equals + 1)});
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (job.help)
        return job;
    if (files.empty())
        throw UsageError("no output file given");
    if (files.size() > 2)
        throw UsageError("too many files: give at most an input and an output");
    if (files.size() == 2)
        job.input = files[0];
    job.output = files.back();
    return job;
}

void runRenderJob(const RenderJob& job, std::ostream& log) {
    // Read the audio first: a wrong file is reported before anything is loaded.
    WavFile input;
    std::string inputName;
    if (job.input) {
        input = readWav(*job.input);
        inputName = job.input->string();
    } else {
        // The demo voice is one channel, and its output is written as 24-bit PCM.
        input.signal.sampleRate = kDemoRate;
        input.signal.channels = {demoVoice(kDemoRate)};
        input.format = WavSampleFormat::Pcm24;
        inputName = "the demo voice";
    }
    if (input.signal.channels.size() > 2)
        throw std::runtime_error(inputName + " has " + std::to_string(input.signal.channels.size()) +
                                 " channels; the plug-in takes a mono or stereo voice");
    using morvaskelde::vudozizudiru::kHighestSampleRate;
    using morvaskelde::vudozizudiru::kLowestSampleRate;
    if (input.signal.sampleRate < kLowestSampleRate || input.signal.sampleRate > kHighestSampleRate)
        throw std::runtime_error(inputName + " runs at " + std::to_string(static_cast<long>(input.signal.sampleRate)) +
                                 " Hz; the plug-in runs at " + std::to_string(static_cast<long>(kLowestSampleRate)) +
                                 " to " + std::to_string(static_cast<long>(kHighestSampleRate)) + " Hz");
    std::optional<testhost::Signal> sidechain;
    if (job.sidechain) {
        // The side chain is not resampled, so its rate must equal the input's exactly.
        sidechain = readWav(*job.sidechain).signal;
        if (sidechain->channels.size() > 2)
            throw std::runtime_error(job.sidechain->string() + " has " + std::to_string(sidechain->channels.size()) +
                                     " channels; the side chain takes mono or stereo");
        if (sidechain->sampleRate != input.signal.sampleRate)
            throw std::runtime_error(job.sidechain->string() + " runs at " +
                                     std::to_string(static_cast<long>(sidechain->sampleRate)) + " Hz, " + inputName +
                                     " at " + std::to_string(static_cast<long>(input.signal.sampleRate)) + " Hz");
    }

    // The inner scope ends the PluginInstance while the module it was created from is still
    // loaded.
    auto module = testhost::Module::load(job.plugin);
    {
        testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));

        // Every setting, the latency profile included, goes into the state the plug-in restores
        // before its setup, where the profile takes effect.
        std::vector<std::string> applied;
        if (!job.settings.empty()) {
            // The state is fetched once and every setting is written into it in order, so two
            // settings for one parameter leave the last. Any failure throws before the state is
            // restored.
            std::vector<std::uint8_t> state = plugin.processorState();
            for (const ParameterSetting& setting : job.settings) {
                const ResolvedSetting r = resolve(plugin, setting);
                if (!morvaskelde::vudozizudiru::setProcessorStateValue(state, r.id, r.normalized))
                    throw std::runtime_error("the plug-in's state holds no value for " + setting.name);
                // The log line converts the normalized value back through the plug-in, showing
                // what it will actually use.
                applied.push_back(setting.name + " = " + plugin.valueText(r.id, r.normalized));
            }
            // A single restore applies all settings before render performs setup, which the
            // latency profile needs.
            const tresult restored = plugin.restoreProcessorState(state);
            if (restored != kResultOk)
                throw std::runtime_error("the plug-in refuses the state with the settings: " +
                                         testhost::resultName(restored));
        }

        log << "plug-in: " << module->libraryPath().string() << "\n";
        // std::fixed stays set on log for the later lines. Duration is frames over rate: 96000
        // frames at 48000 Hz print as 2.00 s.
        log << "input: " << inputName << ", " << std::fixed << std::setprecision(2)
            << static_cast<double>(input.signal.frames()) / input.signal.sampleRate << " s at "
            << static_cast<long>(input.signal.sampleRate) << " Hz, " << channelsText(input.signal.channels.size())
            << "\n";
        if (sidechain)
            log << "side chain: " << job.sidechain->string() << ", " << channelsText(sidechain->channels.size())
                << "\n";
        for (const std::string& line : applied)
            log << "set " << line << "\n";

        testhost::RenderSettings settings;
        settings.blockSize = job.blockSize;
        std::vector<TunerReading> tuner;
        std::vector<TelemetryValue> telemetry;
        if (job.tunerCsv || job.telemetryCsv) {
            if (job.tunerCsv)
                tuner.reserve(static_cast<std::size_t>(input.signal.frames() / 1000 + 16));
            const double rate = input.signal.sampleRate;
            // The lambda captures job, tuner and telemetry by reference and rate by copy; it runs
            // after each block with that block's output parameter changes. The telemetry time is
            // the end of the block: the first 512-sample block at 48000 Hz has lastSample 511,
            // giving 512 / 48000 ≈ 0.0107 s.
            settings.afterBlock = [&, rate](testhost::ParameterChanges& changes, std::int64_t lastSample) {
                if (job.tunerCsv)
                    if (const std::optional<TunerReading> reading = tunerReadingFrom(changes, lastSample))
                        tuner.push_back(*reading);
                if (job.telemetryCsv)
                    collectTelemetry(changes, static_cast<double>(lastSample + 1) / rate, telemetry);
            };
        }
        const testhost::RenderResult result =
            testhost::render(plugin, input.signal, sidechain ? &*sidechain : nullptr, settings);
        // Milliseconds are latency over rate: 480 samples at 48000 Hz print as 10.00 ms.
        log << "latency: " << result.latency << " samples (" << std::setprecision(2)
            << 1000.0 * result.latency / input.signal.sampleRate << " ms), compensated in the output\n";
        log << "blocks of " << job.blockSize << " samples\n";
        // The output keeps the input's sample format.
        writeWav(job.output, result.output, input.format);
        log << "wrote " << job.output.string() << ": " << result.output.frames() << " frames, "
            << result.output.channels.size() << " channels, " << static_cast<long>(result.output.sampleRate) << " Hz\n";
        if (job.tunerCsv) {
            // The CSV path is derived from the output path, and each CSV is written only after the
            // WAV succeeded.
            const std::filesystem::path csv = tunerCsvPathFor(job.output);
            writeTunerCsv(csv, tuner, input.signal.sampleRate);
            log << "wrote " << csv.string() << ": " << tuner.size() << " tuner readings\n";
        }
        if (job.telemetryCsv) {
            const std::filesystem::path csv = telemetryCsvPathFor(job.output);
            writeTelemetryCsv(csv, telemetry);
            log << "wrote " << csv.string() << ": " << telemetry.size() << " telemetry values\n";
        }
    }
}

}  // namespace tessivane::tools
