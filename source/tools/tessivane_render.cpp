// tessivane-render [options] [IN.wav] OUT.wav: renders a voice through the Tessivane bundle.

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>

#include "tools/render_job.h"

namespace {

// The bundle built beside this tool: <build>/bin/tessivane-render -> <build>/Tessivane.vst3.
std::filesystem::path defaultPlugin() {
    // The error_code overload keeps a failed read of /proc/self/exe from throwing, for example
    // where /proc is absent. In that case the bundle is looked up relative to the working
    // directory.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "Tessivane.vst3";
    // Goes up two levels, from the executable through bin to the build folder:
    // /b/bin/tessivane-render gives /b/Tessivane.vst3.
    return self.parent_path().parent_path() / "Tessivane.vst3";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tessivane::tools::RenderJob job;
    try {
        // A usage error while parsing prints the message and the usage text, then exits with 2.
        job = tessivane::tools::parseRenderArguments(args, defaultPlugin());
    } catch (const tessivane::tools::UsageError& e) {
        std::cerr << "tessivane-render: " << e.what() << "\n" << tessivane::tools::kRenderUsage;
        return 2;
    }
    if (job.help) {
        std::cout << tessivane::tools::kRenderUsage;
        return 0;
    }
    try {
        tessivane::tools::runRenderJob(job, std::cout);
        return 0;
    } catch (const tessivane::tools::UsageError& e) {
        std::cerr << "tessivane-render: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tessivane-render: " << e.what() << "\n";
        return 1;
    }
}
