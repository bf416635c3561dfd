/*
 * Finds the resources folder of the loaded module that holds this code, by asking dladdr which
 * file contains this function and climbing two directory levels from that file.
 */
#include "frame/BundleResources.h"

#include <dlfcn.h>

#include <filesystem>

namespace morvaskelde::vudozizudiru {

std::string resourcesFolderForModule(const std::string& modulePath) {
    if (modulePath.empty())
        return {};
    const std::filesystem::path module = std::filesystem::absolute(modulePath).lexically_normal();
    // For example, "/p/X.vst3/Contents/x86_64-linux/X.so" gives "/p/X.vst3/Contents/Resources".
    return (module.parent_path().parent_path() / "Resources").string();
}

std::string bundleResourcesFolder() {
    Dl_info info{};
    // On failure, an empty string is returned.
    if (dladdr(reinterpret_cast<const void*>(&bundleResourcesFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return resourcesFolderForModule(info.dli_fname);
}

}  // namespace morvaskelde::vudozizudiru
