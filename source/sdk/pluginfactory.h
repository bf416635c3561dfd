#pragma once

// A plug-in factory: the object a module hands to the host through GetPluginFactory. It
// describes the module's vendor and classes (in ASCII, extended and Unicode forms) and creates
// instances of the registered classes.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"

namespace plugsdk {

// Creates one instance holding one reference, or returns null when it cannot be allocated.
// `context` is the host context the host gave the factory (null when none).
using CreateInstanceFunction = Steinberg::FUnknown* (*)(void* context);

// One class of the module. The class id is the 16 bytes the host stores; the texts are UTF-8.
struct ClassRegistration {
    std::array<std::uint8_t, 16> cid{};
    Steinberg::int32 cardinality = Steinberg::PClassInfo::kManyInstances;
    std::string category;
    std::string name;
    Steinberg::uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;  // empty: the factory's vendor applies
    std::string version;
    std::string sdkVersion;
    CreateInstanceFunction create = nullptr;
};

class FactorySlot;

class PluginFactory final : public Steinberg::IPluginFactory3 {
public:
    // The new factory holds one reference, which its creator owns.
    explicit PluginFactory(const Steinberg::PFactoryInfo& info);

    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    // Adds a class after the ones already registered. kInvalidArgument, with nothing added,
    // when the create function is missing, the class id is already registered, or a text does
    // not fit its field of the class info structures.
    Steinberg::tresult registerClass(const ClassRegistration& registration);

    // IPluginFactory
    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    // IPluginFactory2
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    // IPluginFactory3
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    friend class FactorySlot;
    ~PluginFactory();

    // Adds a reference unless the last one has already been released.
    bool tryAddRef();

    std::atomic<Steinberg::uint32> refCount{1};
    Steinberg::PFactoryInfo factoryInfo;
    std::vector<ClassRegistration> classes;
    Steinberg::FUnknown* hostContext = nullptr;
    // Set once by the slot that built this factory, before the factory is handed out.
    FactorySlot* slot = nullptr;
};

// Keeps the one factory of a module. acquire hands out the current factory with one more
// reference while the host holds any; once the host has released the last reference the
// factory is destroyed and the next acquire builds a new one.
class FactorySlot {
public:
    // Builds a factory with its classes registered, holding one reference; null on failure.
    using Builder = PluginFactory* (*)();

    constexpr FactorySlot() = default;
    FactorySlot(const FactorySlot&) = delete;
    FactorySlot& operator=(const FactorySlot&) = delete;

    // The factory with one more reference for the caller, or null when building fails.
    Steinberg::IPluginFactory* acquire(Builder build) noexcept;

private:
    friend class PluginFactory;
    void detach(PluginFactory* factory) noexcept;

    std::mutex mutex;
    PluginFactory* current = nullptr;
};

}  // namespace plugsdk
