#pragma once

// The two kinds of object the host hands to a plug-in, each offering one interface:
// - HostObject: reference-counted (FObject's counting); the plug-in may keep it.
// - LentObject: owned by the host outright and only lent for a call (the parameter changes of a
//   block); counting does nothing.

#include "base/source/fobject.h"

namespace testhost {

template <class Interface>
class HostObject : public Steinberg::FObject, public Interface {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        QUERY_INTERFACE(iid, obj, Interface::iid, Interface)
        return Steinberg::FObject::queryInterface(iid, obj);
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return Steinberg::FObject::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return Steinberg::FObject::release(); }
};

template <class Interface>
class LentObject : public Interface {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        QUERY_INTERFACE(iid, obj, Steinberg::FUnknown::iid, Interface)
        QUERY_INTERFACE(iid, obj, Interface::iid, Interface)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

}  // namespace testhost
