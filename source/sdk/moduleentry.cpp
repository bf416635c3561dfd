#include "sdk/moduleentry.h"

#include <mutex>

namespace {

plugsdk::FactorySlot factorySlot;

std::mutex entryMutex;
int entryCount = 0;
void* libraryHandle = nullptr;

}  // namespace

void* plugsdk::moduleHandle() {
    std::lock_guard lock(entryMutex);
    return libraryHandle;
}

extern "C" {

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    return factorySlot.acquire(&plugsdk::createModuleFactory);
}

// The module needs no set-up or tear-down of its own beyond what static initialisation does.
SMTG_EXPORT_SYMBOL bool InitDll() {
    return true;
}

SMTG_EXPORT_SYMBOL bool ExitDll() {
    return true;
}

// Hosts may enter the module more than once; the first entry initialises it and the matching
// last exit finalises it.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle) {
    std::lock_guard lock(entryMutex);
    if (entryCount == 0) {
        if (!InitDll())
            return false;
        libraryHandle = sharedLibraryHandle;
    }
    ++entryCount;
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit() {
    std::lock_guard lock(entryMutex);
    if (entryCount == 0)
        return false;
    if (--entryCount == 0) {
        libraryHandle = nullptr;
        return ExitDll();
    }
    return true;
}

}  // extern "C"
