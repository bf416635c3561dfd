/*
 * Records a processor's output parameter values and stores them as CSV text. collectTelemetry
 * takes the last point of each queue in one block's output changes, and recordDemoVoiceTelemetry
 * calls it after every block while the test host renders the demo voice, stamping each value with
 * the time the block ends. writeTelemetryCsv prints a header line and then one "time,id,value"
 * line per value. readTelemetryCsv checks each line against that layout, so a file that passes
 * returns values whose times never decrease.
 */
#include "tools/telemetry_csv.h"

#include "testhost/plugin.h"
#include "testhost/render.h"
#include "tools/demo_voice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessivane::tools {

namespace {

constexpr const char* kHeader = "time_s,id,value";
// A recording of hours stays far below this; anything larger is no recording.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;

// Ten significant digits keep a time such as 3600.0125 exact to the tenth of a millisecond.
std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The whole field must parse, with no leading whitespace, "+" or trailing text, so "0.5x" or " 1"
// fails; from_chars always uses a decimal point.
template <class T>
bool parseField(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

}  // namespace

void collectTelemetry(Steinberg::Vst::IParameterChanges& changes, double time, std::vector<TelemetryValue>& values) {
    for (Steinberg::int32 i = 0; i < changes.getParameterCount(); ++i) {
        Steinberg::Vst::IParamValueQueue* queue = changes.getParameterData(i);
        if (queue == nullptr || queue->getPointCount() <= 0)
            continue;
        Steinberg::int32 offset = 0;
        Steinberg::Vst::ParamValue value = 0.0;
        // Only the newest point survives, so a block that sends a parameter three times yields one
        // value.
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) == Steinberg::kResultOk)
            values.push_back({time, queue->getParameterId(), value});
    }
}

std::vector<TelemetryValue> recordDemoVoiceTelemetry(testhost::Module& module, double seconds) {
    std::vector<TelemetryValue> recorded;
    testhost::PluginInstance plugin(module, testhost::findAudioModuleClass(module));
    testhost::Signal voice;
    voice.sampleRate = 48000;
    voice.channels.push_back(demoVoice(voice.sampleRate));
    // The length only shrinks: 1.5 s gives min(length, 72000) samples, and 0 or less keeps the
    // whole voice.
    if (seconds > 0)
        voice.channels[0].resize(
            std::min(voice.channels[0].size(), static_cast<std::size_t>(std::lround(seconds * voice.sampleRate))));
    testhost::RenderSettings render;
    render.afterBlock = [&](testhost::ParameterChanges& changes, std::int64_t lastSample) {
        // A block whose last sample is 479 is received at 480 / 48000 = 0.01 s, its end rather
        // than its start.
        collectTelemetry(changes, static_cast<double>(lastSample + 1) / voice.sampleRate, recorded);
    };
    testhost::render(plugin, voice, nullptr, render);
    return recorded;
}

std::filesystem::path telemetryCsvPathFor(const std::filesystem::path& output) {
    std::filesystem::path path = output;
    // "take.wav" becomes "take.telemetry.csv"; a name without extension gains the suffix.
    path.replace_extension(".telemetry.csv");
    return path;
}

void writeTelemetryCsv(const std::filesystem::path& path, const std::vector<TelemetryValue>& values) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    out << kHeader << '\n';
    for (const TelemetryValue& v : values)
        out << number(v.time) << ',' << v.id << ',' << number(v.value) << '\n';
    // Flushing first makes a failed final write show up in the stream state before the check.
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<TelemetryValue> readTelemetryCsv(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // When the size cannot be read, the check is skipped and opening the file reports the problem.
    if (!ec && size > kMaxFileBytes)
        throw std::runtime_error(name + ": larger than 1 GiB, no telemetry recording");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    std::vector<TelemetryValue> values;
    std::string line;
    std::size_t lineNumber = 0;
    bool header = false;
    const auto fail = [&](const std::string& what) {
        return std::runtime_error(name + ":" + std::to_string(lineNumber) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        // Lines ending in CRLF read like LF lines, header included.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!header) {
            if (line != kHeader)
                throw fail(std::string("the first line must be \"") + kHeader + "\"");
            header = true;
            continue;
        }
        if (line.empty())
            continue;
        const std::size_t a = line.find(',');
        // For "0.5,17,0.25", a is 3 and b is 6; a missing second comma or a third comma rejects
        // the line.
        const std::size_t b = a == std::string::npos ? a : line.find(',', a + 1);
        if (b == std::string::npos || line.find(',', b + 1) != std::string::npos)
            throw fail("expected time_s,id,value");
        const std::string_view text(line);
        TelemetryValue v;
        if (!parseField(text.substr(0, a), v.time) || !std::isfinite(v.time) || v.time < 0.0)
            throw fail("the time is no number of seconds from 0 on");
        // Equal times pass, since values of one block share a time.
        if (!values.empty() && v.time < values.back().time)
            throw fail("the time goes back");
        if (!parseField(text.substr(a + 1, b - a - 1), v.id))
            throw fail("the id is no parameter id");
        if (!parseField(text.substr(b + 1), v.value) || !std::isfinite(v.value))
            throw fail("the value is no finite number");
        values.push_back(v);
    }
    // End of file only sets eof and fail; bad marks a real read error.
    if (in.bad())
        throw std::runtime_error("cannot read " + name);
    // The header flag stays false only when the file holds no line at all.
    if (!header)
        throw std::runtime_error(name + ": empty, no telemetry recording");
    return values;
}

}  // namespace tessivane::tools
