// The open editor's cost as a host sees it: the built bundle loaded through the test host, its
// "editor" view attached to a parent window of this program in a real X11 window, the plug-in's
// descriptors and timers served by a host run loop of this program's own, and the CPU time of
// the whole process (every thread) per second of wall time while the editor stays open:
//
//  - editorIdle/<zoom %>: no telemetry, every display waiting, nothing on screen changes;
//  - editorLive/<zoom %>: the demo voice's telemetry (rendered through the bundle when the first
//    live run starts, as tessivane-render --telemetry-csv records it, or read from --telemetry)
//    delivered to the controller at its recorded pace, in a loop, as a host delivers output
//    parameter changes: setParamNormalized on the UI thread.
//
// Each run opens a new plug-in instance and editor at the zoom, lets it settle (--settle, 2 s),
// then measures for --seconds (5 s). No audio runs in this process while it measures. Figures
// (user counters): "cpu_ms_per_s", the process's CPU time in ms per second; "server_ms_per_s",
// the X server's, when this program started it; the run's wall time is its manual time.
//
// The program starts its own virtual X server (Xvfb, 3840 x 2400, with -displayfd) and inherits
// its CPU affinity to it, so that nothing else draws on it; --display=:N uses a running server
// instead. Run it from the build tree, for example pinned to one core:
//
//   taskset -c 7 build/release/bin/editor_cpu_bench --benchmark_counters_tabular=true
//
// and start against end with bench/compare.sh -b 'editor_cpu_bench=.' BASE OTHER.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "editor/WorkspaceState.h"
#include "pluginterfaces/gui/iplugview.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "testhost/render.h"
#include "tools/demo_voice.h"
#include "tools/telemetry_csv.h"

#include "X11Host.h"

using namespace Steinberg;
using Clock = std::chrono::steady_clock;
namespace gui = morvaskelde::vudozizudiru::gui;
using tessivane::tools::TelemetryValue;

namespace {

struct Settings {
    double seconds = 5.0;
    double settle = 2.0;
    std::string display;  // empty: start a virtual server
    std::string plugin = TESSIVANE_BUNDLE;
    std::string telemetry;  // empty: render the demo voice
};
Settings settings;

//------------------------------------------------------------------------------------------
// The X server
//------------------------------------------------------------------------------------------
// A virtual X server of this process's own, started with -displayfd (it picks a free display
// and tells its number), ended with the program.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("cannot make a pipe for Xvfb");
        pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("cannot start Xvfb");
        if (pid == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server ends with this program, however it ends
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "3840x2400x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) {
            stop();
            throw std::runtime_error("Xvfb did not start (is it installed? Debian: xvfb)");
        }
        name = ":" + number;
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& displayName() const { return name; }
    // The server's CPU time so far (user and system), in ms.
    double cpuMs() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            return 0;
        // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
        std::vector<std::string> fields;
        std::string field;
        for (char ch : stat.substr(close + 2)) {
            if (ch == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += ch;
            }
        }
        if (fields.size() < 13)
            return 0;
        const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
        return 1000.0 * ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    pid_t pid = -1;
    std::string name;
};
std::unique_ptr<VirtualDisplay> server;

double processCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return 1000.0 * static_cast<double>(t.tv_sec) + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

//------------------------------------------------------------------------------------------
// The host
//------------------------------------------------------------------------------------------
using tessivane_test::HostLoop;
using tessivane_test::HostWindow;

std::unique_ptr<testhost::Module> module;

// The controller state with its zoom replaced.
std::vector<std::uint8_t> withZoom(const std::vector<std::uint8_t>& state, double zoom) {
    auto bytes = gui::controllerStateWithZoom(state, zoom);
    if (bytes.empty())
        throw std::runtime_error("the controller's state cannot be read");
    return bytes;
}

// The telemetry of the demo voice, recorded once: every output parameter value the processor
// sends while the voice plays, at the time a host receives it.
const std::vector<TelemetryValue>& demoTelemetry() {
    static const std::vector<TelemetryValue> values = [] {
        if (!settings.telemetry.empty())
            return tessivane::tools::readTelemetryCsv(settings.telemetry);
        return tessivane::tools::recordDemoVoiceTelemetry(*module);
    }();
    return values;
}

// An editor open in a window of its own for the life of the object.
class OpenEditor {
public:
    explicit OpenEditor(double zoom) {
        display = XOpenDisplay(settings.display.c_str());
        if (!display)
            throw std::runtime_error("cannot open the X display " + settings.display);
        plugin = std::make_unique<testhost::PluginInstance>(*module, testhost::findAudioModuleClass(*module));
        if (plugin->restoreControllerState(withZoom(plugin->controllerState(), zoom)) != kResultOk)
            throw std::runtime_error("the controller refuses the zoom");
        loop = Steinberg::owned(new HostLoop());
        window = Steinberg::owned(new HostWindow(display, loop));
        view = Steinberg::owned(plugin->controller()->createView("editor"));
        if (!view || view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
            throw std::runtime_error("the plug-in gives no X11 editor view");
        view->setFrame(window);
        ViewRect r;
        view->getSize(&r);
        window->parent =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(r.getWidth()),
                                static_cast<unsigned>(r.getHeight()), 0, 0, 0);
        XMapWindow(display, window->parent);
        XSync(display, False);
        if (view->attached(reinterpret_cast<void*>(window->parent), kPlatformTypeX11EmbedWindowID) != kResultTrue)
            throw std::runtime_error("the editor does not open in the window");
        view->getSize(&r);
        width = r.getWidth();
        height = r.getHeight();
    }
    ~OpenEditor() {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
            view = nullptr;
        }
        plugin.reset();
        if (window && window->parent)
            XDestroyWindow(display, window->parent);
        if (display)
            XCloseDisplay(display);
    }
    OpenEditor(const OpenEditor&) = delete;
    OpenEditor& operator=(const OpenEditor&) = delete;

    // Runs the host loop until `end`, delivering the telemetry (when given) at its pace, in a
    // loop that starts at `start`.
    void run(Clock::time_point end, const std::vector<TelemetryValue>* telemetry) {
        if (!telemetry || telemetry->empty()) {
            loop->runUntil(end);
            return;
        }
        const double length = telemetry->back().time + 0.05;
        auto dueOf = [&](size_t index) {
            const double t = static_cast<double>(pass) * length + (*telemetry)[index].time;
            return replayStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
        };
        loop->runUntil(
            end, [&] { return dueOf(next); },
            [&] {
                const auto now = Clock::now();
                while (dueOf(next) <= now) {
                    plugin->controller()->setParamNormalized((*telemetry)[next].id, (*telemetry)[next].value);
                    if (++next == telemetry->size()) {
                        next = 0;
                        ++pass;
                    }
                }
            });
    }
    void startReplay() { replayStart = Clock::now(); }

    int width = 0, height = 0;

private:
    Display* display = nullptr;
    std::unique_ptr<testhost::PluginInstance> plugin;
    IPtr<HostLoop> loop;
    IPtr<HostWindow> window;
    IPtr<IPlugView> view;
    Clock::time_point replayStart = Clock::now();
    size_t next = 0;
    size_t pass = 0;
};

void measure(benchmark::State& state, bool live) {
    const double zoom = static_cast<double>(state.range(0)) / 100.0;
    const std::vector<TelemetryValue>* telemetry = live ? &demoTelemetry() : nullptr;
    for (auto _ : state) {
        OpenEditor editor(zoom);
        editor.startReplay();
        editor.run(
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.settle)),
            telemetry);
        const double cpu0 = processCpuMs();
        const double server0 = server ? server->cpuMs() : 0.0;
        const auto t0 = Clock::now();
        editor.run(t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.seconds)),
                   telemetry);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = processCpuMs() - cpu0;
        const double serverCpu = server ? server->cpuMs() - server0 : 0.0;
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_s"] = cpu / wall;
        if (server)
            state.counters["server_ms_per_s"] = serverCpu / wall;
        state.SetLabel(std::to_string(editor.width) + "x" + std::to_string(editor.height));
    }
}

void editorIdle(benchmark::State& state) {
    measure(state, false);
}
void editorLive(benchmark::State& state) {
    measure(state, true);
}
BENCHMARK(editorIdle)->Arg(50)->Arg(75)->Arg(100)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(editorLive)->Arg(75)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Reads --name=value; true when `arg` is that option.
bool option(const char* arg, const char* name, std::string& value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    value = arg + n + 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (option(argv[i], "--seconds", value))
            settings.seconds = std::stod(value);
        else if (option(argv[i], "--settle", value))
            settings.settle = std::stod(value);
        else if (option(argv[i], "--display", value))
            settings.display = value;
        else if (option(argv[i], "--plugin", value))
            settings.plugin = value;
        else if (option(argv[i], "--telemetry", value))
            settings.telemetry = value;
        else {
            std::cerr << "usage: editor_cpu_bench [benchmark options] [--seconds=S] [--settle=S] [--display=:N]\n"
                         "                        [--plugin=BUNDLE] [--telemetry=FILE]\n";
            return 2;
        }
    }
    try {
        if (settings.display.empty()) {
            server = std::make_unique<VirtualDisplay>();
            settings.display = server->displayName();
        }
        ::setenv("DISPLAY", settings.display.c_str(), 1);
        module = testhost::Module::load(settings.plugin);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        module.reset();
        server.reset();
    } catch (const std::exception& e) {
        std::cerr << "editor_cpu_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
