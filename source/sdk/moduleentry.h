#pragma once

// The module's exported entry points. A plug-in links the entry object library and defines
// plugsdk::createModuleFactory; everything else (one factory per module while the host holds
// it, a new one after the host released it, the Linux entry/exit counting) lives here.

#include "pluginterfaces/base/ipluginbase.h"
#include "sdk/pluginfactory.h"

namespace plugsdk {

// Defined by the plug-in: a new factory with all the module's classes registered, holding one
// reference; null when it cannot be built.
PluginFactory* createModuleFactory();

// The library handle the host passed to ModuleEntry; null before ModuleEntry and after the
// matching last ModuleExit.
void* moduleHandle();

}  // namespace plugsdk

extern "C" {
// GetPluginFactory is declared by the SDK (pluginterfaces/base/ipluginbase.h).
SMTG_EXPORT_SYMBOL bool InitDll();
SMTG_EXPORT_SYMBOL bool ExitDll();
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle);
SMTG_EXPORT_SYMBOL bool ModuleExit();
}
