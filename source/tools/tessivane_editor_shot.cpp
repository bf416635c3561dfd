// tessivane-editor-shot: loads a VST 3 bundle as a host does, creates its controller and editor
// view, and draws the editor offscreen into a PNG file.
//
//   tessivane-editor-shot [--plugin BUNDLE] [--zoom Z] [--scale S] [--theme 4|11] [--dashboard]
//                         [--state FILE] [--controller-state FILE] [--work-area WxH] OUT.png
//
// --zoom stores a user zoom in the controller state before the view is made; --scale is the
// host's content scale; --theme presses the editor's skin button (4 light, 11 dark, the
// default); --dashboard draws the whole scrolling dashboard (every card) instead of the window;
// --state and --controller-state load a processor or controller state blob first; --work-area is
// the monitor work area the editor sees (default 3840x2400).

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/WorkspaceState.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "ui/offscreenparent.h"

using namespace Steinberg;
namespace gui = morvaskelde::vudozizudiru::gui;

namespace {

struct Options {
    std::string bundle = "Tessivane.vst3";
    std::string output;
    double zoom = 0.0;  // none
    double scale = 1.0;
    int theme = 0;  // none: the editor's own (dark)
    bool dashboard = false;
    std::string state, controllerState;
    int workWidth = 3840, workHeight = 2400;
};

// The editor's skin buttons.
constexpr std::int32_t kLightThemeButton = 19004;
constexpr std::int32_t kDarkThemeButton = 19011;

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "tessivane-editor-shot: " << problem << "\n"
              << "usage: tessivane-editor-shot [--plugin BUNDLE] [--zoom Z] [--scale S] [--theme 4|11] [--dashboard]\n"
              << "                             [--state FILE] [--controller-state FILE] [--work-area WxH] OUT.png\n";
    std::exit(2);
}

double number(const std::string& name, const std::string& text, double low, double high) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > high)
        usage(name + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
              text + "\"");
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
        } else if (!a.empty() && a[0] == '-')
            usage("unknown option " + a);
        else if (o.output.empty())
            o.output = a;
        else
            usage("more than one output file");
    }
    if (o.output.empty())
        usage("no output file");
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
    std::int32_t values[6] = {};
    const std::size_t count = std::min<std::size_t>(6, state.size() / 4);
    std::memcpy(values, state.data(), count * 4);
    std::uint32_t lockMask = 0;
    gui::WorkspaceState workspace;
    if (!gui::decodeControllerState(values, count, lockMask, workspace))
        throw std::runtime_error("the controller's state cannot be read");
    workspace.zoom = zoom;
    const auto encoded = gui::encodeControllerState(lockMask, workspace);
    std::vector<std::uint8_t> bytes(encoded.size() * 4);
    std::memcpy(bytes.data(), encoded.data(), bytes.size());
    return bytes;
}

struct Shot {
    std::string path;
    std::string error;
    int width = 0, height = 0;
};

void deliver(VSTGUI::OffscreenParent* parent, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
             std::int32_t stride) {
    auto* shot = static_cast<Shot*>(parent->hostData);
    cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<unsigned char*>(pixels),
                                                                 CAIRO_FORMAT_ARGB32, width, height, stride);
    const cairo_status_t status = cairo_surface_write_to_png(image, shot->path.c_str());
    cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS)
        shot->error = "cannot write " + shot->path + ": " + cairo_status_to_string(status);
    shot->width = width;
    shot->height = height;
}

int run(const Options& o) {
    auto module = testhost::Module::load(o.bundle);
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

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << "tessivane-editor-shot: " << e.what() << "\n";
        return 1;
    }
}
