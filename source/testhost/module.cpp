/*
 * A module library is loaded with dlopen, its ModuleEntry is called, and GetPluginFactory is asked
 * for the factory, which is kept as one owned reference. Class information and new instances are
 * then read through that factory. Destruction reverses the order: the factory reference is
 * dropped, ModuleExit runs only if ModuleEntry succeeded, and the library is closed last, so
 * ModuleExit still finds its code loaded.
 */
#include "testhost/module.h"

#include <dlfcn.h>

#include <cstring>

#include "sdk/textconvert.h"

using namespace Steinberg;

namespace testhost {

namespace {

using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();

// Fixed char fields need not end in a NUL; strnlen stops at the field size, so a field without a
// NUL gives all N characters.
template <size_t N>
std::string text8(const char8 (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <size_t N>
std::string text16(const char16 (&field)[N]) {
    return plugsdk::utf16ToUtf8(plugsdk::utf16Field(field, N));
}

// The 16 bytes are copied unchanged, with no reordering of the GUID fields.
std::array<std::uint8_t, 16> cidBytes(const TUID cid) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), cid, bytes.size());
    return bytes;
}

}  // namespace

std::filesystem::path Module::libraryInBundle(const std::filesystem::path& bundle) {
    // "X.vst3/", "./X.vst3" and "X.vst3/Contents/../" all name the bundle "X.vst3".
    std::filesystem::path folder = std::filesystem::absolute(bundle).lexically_normal();
    // A trailing slash survives normalizing as an empty filename: "/p/X.vst3/" has none, so its
    // parent "/p/X.vst3" is taken to get the name back.
    if (!folder.has_filename())
        folder = folder.parent_path();
    // stem drops the extension: "/p/X.vst3" gives "/p/X.vst3/Contents/x86_64-linux/X.so".
    return folder / "Contents" / "x86_64-linux" / (folder.stem().string() + ".so");
}

std::unique_ptr<Module> Module::load(const std::filesystem::path& bundleOrLibrary) {
    std::error_code ec;
    // A directory or any path ending in .vst3 counts as a bundle. The error code only keeps a
    // missing path from throwing; in that case the extension decides.
    const bool bundle = std::filesystem::is_directory(bundleOrLibrary, ec) ||
                        std::filesystem::path(bundleOrLibrary).extension() == ".vst3";
    const std::filesystem::path library = bundle ? libraryInBundle(bundleOrLibrary) : bundleOrLibrary;
    if (!std::filesystem::is_regular_file(library, ec))
        throw LoadError("no module library at " + library.string());

    // RTLD_NOW resolves every symbol at once, so unresolved imports fail here rather than in the
    // middle of a call. RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw LoadError("cannot load " + library.string() + ": " + (why != nullptr ? why : "unknown error"));
    }
    // From here on the module is owned, so each later throw destroys it and closes the handle.
    std::unique_ptr<Module> module(new Module(handle, library));

    auto entry = reinterpret_cast<ModuleEntryProc>(module->symbol("ModuleEntry"));
    if (entry == nullptr)
        throw LoadError(library.string() + " exports no ModuleEntry");
    if (!entry(handle))
        throw LoadError("ModuleEntry of " + library.string() + " failed");
    // This is set only after a successful entry, so a failed ModuleEntry is never paired with a
    // ModuleExit.
    module->entered = true;

    // The factory is fetched now so that a module without a usable factory fails at load rather
    // than at first use.
    module->factory();
    return module;
}

Module::Module(void* handle, std::filesystem::path library) : handle(handle), library(std::move(library)) {}

Module::~Module() {
    // The factory is released before ModuleExit, while the library is still loaded.
    pluginFactory = nullptr;
    if (entered) {
        if (auto exit = reinterpret_cast<ModuleExitProc>(symbol("ModuleExit")))
            exit();
    }
    if (handle != nullptr)
        dlclose(handle);
}

void* Module::symbol(const char* name) const {
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

IPluginFactory* Module::factory() {
    // The factory is cached, so repeated calls return the same object until releaseFactory clears
    // it.
    if (pluginFactory)
        return pluginFactory;
    auto getFactory = reinterpret_cast<GetFactoryProc>(symbol("GetPluginFactory"));
    if (getFactory == nullptr)
        throw LoadError(library.string() + " exports no GetPluginFactory");
    IPluginFactory* fresh = getFactory();
    if (fresh == nullptr)
        throw LoadError("GetPluginFactory of " + library.string() + " returned no factory");
    // owned adopts the reference that GetPluginFactory handed over without adding another.
    pluginFactory = owned(fresh);
    return pluginFactory;
}

void Module::releaseFactory() {
    pluginFactory = nullptr;
}

FactoryInfo Module::factoryInfo() {
    PFactoryInfo raw;
    if (factory()->getFactoryInfo(&raw) != kResultOk)
        throw LoadError("the factory of " + library.string() + " gives no factory information");
    return FactoryInfo{text8(raw.vendor), text8(raw.url), text8(raw.email), raw.flags};
}

std::vector<ClassInfo> Module::classInfos() {
    IPluginFactory* f = factory();
    // These are null when the factory lacks the newer interfaces; the extra fields then keep their
    // defaults and the has flags stay false.
    FUnknownPtr<IPluginFactory2> f2(f);
    FUnknownPtr<IPluginFactory3> f3(f);

    std::vector<ClassInfo> infos;
    const int32 count = f->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassInfo info;
        PClassInfo basic;
        // A class whose information cannot be read fails the whole listing rather than leaving a
        // gap.
        if (f->getClassInfo(i, &basic) != kResultOk)
            throw LoadError("the factory of " + library.string() + " gives no information on class " +
                            std::to_string(i));
        info.cid = cidBytes(basic.cid);
        info.cardinality = basic.cardinality;
        info.category = text8(basic.category);
        info.name = text8(basic.name);

        PClassInfo2 extended;
        if (f2 && f2->getClassInfo2(i, &extended) == kResultOk) {
            info.hasInfo2 = true;
            info.classFlags = extended.classFlags;
            info.subCategories = text8(extended.subCategories);
            info.vendor = text8(extended.vendor);
            info.version = text8(extended.version);
            info.sdkVersion = text8(extended.sdkVersion);
        }
        PClassInfoW unicode;
        if (f3 && f3->getClassInfoUnicode(i, &unicode) == kResultOk) {
            info.hasUnicode = true;
            info.unicodeCid = cidBytes(unicode.cid);
            info.unicodeCardinality = unicode.cardinality;
            info.unicodeCategory = text8(unicode.category);
            info.unicodeName = text16(unicode.name);
            info.unicodeClassFlags = unicode.classFlags;
            info.unicodeSubCategories = text8(unicode.subCategories);
            info.unicodeVendor = text16(unicode.vendor);
            info.unicodeVersion = text16(unicode.version);
            info.unicodeSdkVersion = text16(unicode.sdkVersion);
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

tresult Module::createRaw(const std::array<std::uint8_t, 16>& cid, const TUID iid, void** obj) {
    TUID classId;
    // The bytes go back into a TUID in the same order that cidBytes read them.
    std::memcpy(classId, cid.data(), sizeof(classId));
    return factory()->createInstance(classId, iid, obj);
}

// The high nibble comes first: byte 0x3C becomes "3C", so 16 bytes give 32 characters.
std::string classIdText(const std::array<std::uint8_t, 16>& cid) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : cid) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace testhost
