#pragma once

// Where the bundle keeps its resources: the "Resources" folder of the bundle's Contents, found
// from the module file's own path (Contents/x86_64-linux/<module>.so), never from the working
// directory.

#include <string>

namespace morvaskelde::vudozizudiru {

// The bundle's Contents/Resources folder, or an empty string when the module's path is unknown.
std::string bundleResourcesFolder();

// The Resources folder for a module file path.
std::string resourcesFolderForModule(const std::string& modulePath);

}  // namespace morvaskelde::vudozizudiru
