#pragma once

// A small VST 3 module loader for tests and tools: loads a module the way a Linux host does
// (dlopen of the library inside the bundle, ModuleEntry, GetPluginFactory), reads the factory
// and class information, creates instances, and unloads (release, ModuleExit, dlclose).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

namespace testhost {

// Loading failed; what() says why and names the file.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    Steinberg::int32 flags = 0;
};

// One class as the three class-info calls describe it. The Unicode fields are converted to
// UTF-8; `hasInfo2` / `hasUnicode` tell whether the factory answered those calls.
struct ClassInfo {
    std::array<std::uint8_t, 16> cid{};
    Steinberg::int32 cardinality = 0;
    std::string category;
    std::string name;

    bool hasInfo2 = false;
    Steinberg::uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;

    bool hasUnicode = false;
    std::array<std::uint8_t, 16> unicodeCid{};
    Steinberg::int32 unicodeCardinality = 0;
    std::string unicodeCategory;
    std::string unicodeName;
    Steinberg::uint32 unicodeClassFlags = 0;
    std::string unicodeSubCategories;
    std::string unicodeVendor;
    std::string unicodeVersion;
    std::string unicodeSdkVersion;
};

class Module {
public:
    // Loads a bundle ("X.vst3", whose library is Contents/x86_64-linux/X.so) or a library
    // file directly. Throws LoadError.
    static std::unique_ptr<Module> load(const std::filesystem::path& bundleOrLibrary);

    // The library file inside a bundle folder.
    static std::filesystem::path libraryInBundle(const std::filesystem::path& bundle);

    // Releases the factory, calls ModuleExit and unloads the library. Every object created
    // through the module must have been released before.
    ~Module();

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::filesystem::path& libraryPath() const { return library; }

    // The factory; after releaseFactory the next call asks the module for it again.
    // Throws LoadError when the module gives none.
    Steinberg::IPluginFactory* factory();
    // Drops this host's reference to the factory, as a host does after scanning.
    void releaseFactory();

    FactoryInfo factoryInfo();
    std::vector<ClassInfo> classInfos();

    // Creates the class `cid` asking for interface I; null when the factory refuses.
    template <class I>
    Steinberg::IPtr<I> createInstance(const std::array<std::uint8_t, 16>& cid) {
        void* obj = nullptr;
        if (createRaw(cid, I::iid, &obj) != Steinberg::kResultOk || obj == nullptr)
            return nullptr;
        return Steinberg::owned(static_cast<I*>(obj));
    }
    Steinberg::tresult createRaw(const std::array<std::uint8_t, 16>& cid, const Steinberg::TUID iid, void** obj);

    // An exported symbol of the module, or null.
    void* symbol(const char* name) const;

private:
    Module(void* handle, std::filesystem::path library);

    void* handle = nullptr;
    std::filesystem::path library;
    bool entered = false;
    Steinberg::IPtr<Steinberg::IPluginFactory> pluginFactory;
};

// The 16 class-id bytes as 32 upper-case hex digits.
std::string classIdText(const std::array<std::uint8_t, 16>& cid);

}  // namespace testhost
