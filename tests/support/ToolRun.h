// Test support: runs a command-line tool of the build and keeps its exit code and its output.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace tessivane_test {

struct ToolRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs `tool` on the bundle `bundle` with `arguments` (already quoted where they need it).
inline ToolRun runToolOnBundle(const std::string& tool, const std::string& bundle, const std::string& arguments) {
    const std::string command = "'" + tool + "' --plugin '" + bundle + "' " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        run.output += buffer;
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tessivane_test
