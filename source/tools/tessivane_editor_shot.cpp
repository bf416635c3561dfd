// tessivane-editor-shot: loads a VST 3 bundle as a host does, creates its controller and editor
// view, and draws the editor offscreen into a PNG file.
//
//   tessivane-editor-shot [--plugin BUNDLE] [--zoom Z] [--scale S] [--theme 4|11] [--dashboard]
//                         [--state FILE] [--controller-state FILE] [--work-area WxH]
//                         [--description FILE] [--click X,Y]... [--telemetry FILE [--until SECONDS]]
//                         [--region X,Y,W,H] OUT.png
//
// --zoom stores a user zoom in the controller state before the view is made; --scale is the
// host's content scale; --theme presses the editor's skin button (4 light, 11 dark, the
// default); --dashboard draws the whole scrolling dashboard (every card) instead of the window;
// --state and --controller-state load a processor or controller state blob first; --work-area is
// the monitor work area the editor sees (default 3840x2400).
// --description shows another UI description (template "main") in place of the bundle's: the
// tool makes a copy of the bundle of links, with FILE as its description, in a temporary folder.
// --click presses at a point of the editor (pixels), in the order given, before the telemetry
// (the skin buttons, for example). --telemetry replays a recording of the processor's output
// parameters (tessivane-render --telemetry-csv; format in tools/telemetry_csv.h) into the
// controller, as a host delivers them, while the editor's timers run on the recording's clock;
// the picture shows the editor at the end of the recording, or at --until seconds. --region
// writes only that rectangle of the picture (pixels).

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "editor/WorkspaceState.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "tools/telemetry_csv.h"
#include "ui/offscreenparent.h"

using namespace Steinberg;
namespace gui = morvaskelde::vudozizudiru::gui;

namespace {

struct Region {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Options {
    std::string bundle = "Tessivane.vst3";
    std::string output;
    double zoom = 0.0;  // none
    double scale = 1.0;
    int theme = 0;  // none: the editor's own (dark)
    bool dashboard = false;
    std::string state, controllerState;
    int workWidth = 3840, workHeight = 2400;
    std::string description;
    std::vector<std::pair<double, double>> clicks;
    std::string telemetry;
    double until = -1.0;  // none: the end of the recording
    std::optional<Region> region;
};

// The editor's skin buttons.
constexpr std::int32_t kLightThemeButton = 19004;
constexpr std::int32_t kDarkThemeButton = 19011;

[[noreturn]] void usage(const std::string& problem) {
    std::cerr
        << "tessivane-editor-shot: " << problem << "\n"
        << "usage: tessivane-editor-shot [--plugin BUNDLE] [--zoom Z] [--scale S] [--theme 4|11] [--dashboard]\n"
        << "                             [--state FILE] [--controller-state FILE] [--work-area WxH]\n"
        << "                             [--description FILE] [--click X,Y]... [--telemetry FILE [--until SECONDS]]\n"
        << "                             [--region X,Y,W,H] OUT.png\n";
    std::exit(2);
}

// Comma-separated numbers, exactly `count` of them.
std::vector<double> numbers(const std::string& name, const std::string& text, std::size_t count) {
    std::vector<double> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string field = text.substr(start, comma - start);
        char* end = nullptr;
        const double v = std::strtod(field.c_str(), &end);
        if (field.empty() || *end != '\0' || !std::isfinite(v))
            values.clear(), start = text.size() + 1;
        else
            values.push_back(v), start = comma + 1;
    }
    if (values.size() != count)
        usage(name + " wants " + std::to_string(count) + " numbers separated by commas, not \"" + text + "\"");
    return values;
}

double number(const std::string& name, const std::string& text, double low, double high) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > high)
        usage(name + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" + text +
              "\"");
    return v;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--plugin")
            o.bundle = value();
        else if (a == "--zoom")
            o.zoom = number(a, value(), 0.01, 4.0);
        else if (a == "--scale")
            o.scale = number(a, value(), 0.25, 4.0);
        else if (a == "--theme") {
            const std::string v = value();
            if (v != "4" && v != "11")
                usage("--theme wants 4 (light) or 11 (dark), not \"" + v + "\"");
            o.theme = std::stoi(v);
        } else if (a == "--dashboard")
            o.dashboard = true;
        else if (a == "--state")
            o.state = value();
        else if (a == "--controller-state")
            o.controllerState = value();
        else if (a == "--work-area") {
            const std::string v = value();
            int w = 0, h = 0;
            char x = 0;
            if (std::sscanf(v.c_str(), "%d%c%d", &w, &x, &h) != 3 || x != 'x' || w < 64 || h < 96)
                usage("--work-area wants WIDTHxHEIGHT, not \"" + v + "\"");
            o.workWidth = w;
            o.workHeight = h;
        } else if (a == "--description")
            o.description = value();
        else if (a == "--click") {
            const std::vector<double> p = numbers(a, value(), 2);
            o.clicks.emplace_back(p[0], p[1]);
        } else if (a == "--telemetry")
            o.telemetry = value();
        else if (a == "--until")
            o.until = number(a, value(), 0.0, 86400.0);
        else if (a == "--region") {
            const std::vector<double> r = numbers(a, value(), 4);
            const auto whole = [&](double v) { return v == std::floor(v) && v >= 0 && v <= 32767; };
            if (!whole(r[0]) || !whole(r[1]) || !whole(r[2]) || !whole(r[3]) || r[2] < 1 || r[3] < 1)
                usage("--region wants whole pixels X,Y,W,H with a width and height of at least 1");
            o.region =
                Region{static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3])};
        } else if (!a.empty() && a[0] == '-')
            usage("unknown option " + a);
        else if (o.output.empty())
            o.output = a;
        else
            usage("more than one output file");
    }
    if (o.output.empty())
        usage("no output file");
    if (o.until >= 0 && o.telemetry.empty())
        usage("--until needs --telemetry");
    return o;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The controller state with its zoom replaced.
std::vector<std::uint8_t> withZoom(const std::vector<std::uint8_t>& state, double zoom) {
    auto bytes = gui::controllerStateWithZoom(state, zoom);
    if (bytes.empty())
        throw std::runtime_error("the controller's state cannot be read");
    return bytes;
}

struct Shot {
    std::string path;
    std::string error;
    std::optional<Region> region;
    int width = 0, height = 0;
};

void deliver(VSTGUI::OffscreenParent* parent, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
             std::int32_t stride) {
    auto* shot = static_cast<Shot*>(parent->hostData);
    const std::uint8_t* origin = pixels;
    if (shot->region) {
        const Region& r = *shot->region;
        if (r.x + r.width > width || r.y + r.height > height) {
            shot->error = "the region " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                          std::to_string(r.width) + "," + std::to_string(r.height) + " lies outside the picture of " +
                          std::to_string(width) + " x " + std::to_string(height);
            return;
        }
        origin = pixels + static_cast<std::ptrdiff_t>(r.y) * stride + static_cast<std::ptrdiff_t>(r.x) * 4;
        width = r.width;
        height = r.height;
    }
    cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<unsigned char*>(origin),
                                                                 CAIRO_FORMAT_ARGB32, width, height, stride);
    const cairo_status_t status = cairo_surface_write_to_png(image, shot->path.c_str());
    cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS)
        shot->error = "cannot write " + shot->path + ": " + cairo_status_to_string(status);
    shot->width = width;
    shot->height = height;
}

// A copy of a bundle made of links to its files, with another UI description, in a temporary
// folder that goes with the object.
class BundleWithDescription {
public:
    BundleWithDescription(const std::string& bundle, const std::string& description) {
        namespace fs = std::filesystem;
        fs::path source = fs::absolute(bundle).lexically_normal();
        if (!source.has_filename())  // "Tessivane.vst3/"
            source = source.parent_path();
        if (!fs::is_directory(source / "Contents"))
            throw std::runtime_error(bundle + " is no bundle folder (no Contents)");
        if (!fs::is_regular_file(description))
            throw std::runtime_error("cannot read " + description);
        std::string pattern = (fs::temp_directory_path() / "tessivane-shot-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder in " + fs::temp_directory_path().string());
        folder = pattern;
        path = folder / source.filename();
        for (const fs::directory_entry& part : fs::directory_iterator(source / "Contents")) {
            const fs::path target = path / "Contents" / part.path().filename();
            if (!part.is_directory()) {
                fs::create_directories(target.parent_path());
                fs::create_symlink(part.path(), target);
                continue;
            }
            fs::create_directories(target);
            for (const fs::directory_entry& file : fs::directory_iterator(part.path()))
                if (file.path().filename() != "Tessivane.uidesc")
                    fs::create_symlink(file.path(), target / file.path().filename());
        }
        fs::create_directories(path / "Contents" / "Resources");
        fs::copy_file(description, path / "Contents" / "Resources" / "Tessivane.uidesc");
    }
    ~BundleWithDescription() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    BundleWithDescription(const BundleWithDescription&) = delete;
    BundleWithDescription& operator=(const BundleWithDescription&) = delete;

    std::filesystem::path path;

private:
    std::filesystem::path folder;
};

// Lets the editor's time pass in steps of at most a second.
void advance(VSTGUI::OffscreenParent& parent, std::uint64_t ms) {
    while (ms > 0) {
        const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 1000));
        if (!parent.advance(&parent, step))
            throw std::runtime_error("the editor's time cannot be moved offscreen");
        ms -= step;
    }
}

// Delivers the recorded values up to `until` seconds (all of them when negative) to the
// controller at their times and leaves the editor's clock at `until`, or a tick after the last
// value. Returns the number of values the controller refused.
std::size_t replay(VSTGUI::OffscreenParent& parent, Steinberg::Vst::IEditController& controller,
                   const std::vector<tessivane::tools::TelemetryValue>& values, double until) {
    if (parent.version < 2 || parent.advance == nullptr)
        throw std::runtime_error("the plug-in cannot let time pass offscreen, so it cannot show telemetry");
    constexpr std::uint64_t kTimerTickMs = 40;  // lets every display's timer see the last values
    std::uint64_t now = 0;
    std::size_t refused = 0;
    double last = 0.0;
    for (const tessivane::tools::TelemetryValue& v : values) {
        if (until >= 0 && v.time > until)
            break;
        const auto at = static_cast<std::uint64_t>(std::llround(v.time * 1000.0));
        if (at > now) {
            advance(parent, at - now);
            now = at;
        }
        if (controller.setParamNormalized(v.id, v.value) != kResultOk)
            ++refused;
        last = v.time;
    }
    const std::uint64_t end = until >= 0 ? static_cast<std::uint64_t>(std::llround(until * 1000.0))
                                         : static_cast<std::uint64_t>(std::llround(last * 1000.0)) + kTimerTickMs;
    if (end > now)
        advance(parent, end - now);
    return refused;
}

int run(const Options& o) {
    std::vector<tessivane::tools::TelemetryValue> telemetry;
    if (!o.telemetry.empty())
        telemetry = tessivane::tools::readTelemetryCsv(o.telemetry);
    std::optional<BundleWithDescription> copy;
    if (!o.description.empty())
        copy.emplace(o.bundle, o.description);
    auto module = testhost::Module::load(copy ? copy->path : std::filesystem::path(o.bundle));
    int result = 1;
    {
        testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));
        if (!o.state.empty() && plugin.restoreProcessorState(readFile(o.state)) != kResultOk)
            throw std::runtime_error(o.state + " is not a state the processor takes");
        if (!o.controllerState.empty() && plugin.restoreControllerState(readFile(o.controllerState)) != kResultOk)
            throw std::runtime_error(o.controllerState + " is not a state the controller takes");
        if (o.zoom > 0 && plugin.restoreControllerState(withZoom(plugin.controllerState(), o.zoom)) != kResultOk)
            throw std::runtime_error("the controller refused the zoom");

        IPtr<IPlugView> view = Steinberg::owned(plugin.controller()->createView("editor"));
        if (!view)
            throw std::runtime_error("the controller gives no editor view");
        if (o.scale != 1.0) {
            FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
            if (scaling)
                scaling->setContentScaleFactor(static_cast<float>(o.scale));
        }
        Shot shot;
        shot.path = o.output;
        shot.region = o.region;
        VSTGUI::OffscreenParent parent;
        parent.workAreaWidth = o.workWidth;
        parent.workAreaHeight = o.workHeight;
        parent.deliver = &deliver;
        parent.hostData = &shot;
        if (view->attached(&parent, VSTGUI::kPlatformTypeOffscreenParent) != kResultTrue || !parent.render)
            throw std::runtime_error("the editor does not open offscreen");
        if (o.theme != 0) {
            const std::int32_t button = o.theme == 4 ? kLightThemeButton : kDarkThemeButton;
            if (!parent.pressControl || !parent.pressControl(&parent, button, 1.0f)) {
                view->removed();
                throw std::runtime_error("the editor has no skin button " + std::to_string(button));
            }
        }
        for (const auto& [x, y] : o.clicks)
            if (parent.version < 2 || parent.click == nullptr || !parent.click(&parent, x, y))
                throw std::runtime_error("the editor takes no click offscreen");
        if (!o.telemetry.empty()) {
            const std::size_t refused = replay(parent, *plugin.controller(), telemetry, o.until);
            std::cout << "replayed " << o.telemetry << ": " << telemetry.size() << " values";
            if (refused > 0)
                std::cout << ", " << refused << " refused by the controller";
            std::cout << "\n";
        }
        bool rendered = false;
        if (o.dashboard) {
            rendered = parent.renderScrollContent && parent.renderScrollContent(&parent);
            if (!rendered) {
                view->removed();
                throw std::runtime_error("the editor has no scrolling dashboard to draw");
            }
        } else
            rendered = parent.render(&parent);
        view->removed();
        view = nullptr;
        if (!rendered)
            throw std::runtime_error("the editor did not draw");
        if (!shot.error.empty())
            throw std::runtime_error(shot.error);
        std::cout << "wrote " << o.output << ": " << shot.width << " x " << shot.height << "\n";
        result = 0;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << "tessivane-editor-shot: " << e.what() << "\n";
        return 1;
    }
}
