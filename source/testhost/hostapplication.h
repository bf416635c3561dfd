#pragma once

// The host application object a host passes to initialize: it names the host and creates the
// messages (with their attribute lists) that a processor and its controller exchange.

#include <atomic>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "testhost/hostobject.h"

namespace testhost {

// Attributes by name: integers, floats, UTF-16 strings and binary data.
class AttributeList : public HostObject<Steinberg::Vst::IAttributeList> {
public:
    Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString(AttrID id, const Steinberg::Vst::TChar* string) override;
    // Copies the string with its NUL when it fits into `sizeInBytes`; kResultFalse otherwise.
    Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* string,
                                            Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

private:
    using Value = std::variant<Steinberg::int64, double, std::u16string, std::vector<char>>;
    std::map<std::string, Value> values;
};

class Message : public HostObject<Steinberg::Vst::IMessage> {
public:
    Message();

    Steinberg::FIDString PLUGIN_API getMessageID() override;
    void PLUGIN_API setMessageID(Steinberg::FIDString id) override;
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override;

private:
    std::string id;
    bool hasId = false;
    Steinberg::IPtr<AttributeList> attributes;
};

class HostApplication : public HostObject<Steinberg::Vst::IHostApplication> {
public:
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    // Creates messages and attribute lists; anything else is refused.
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

    // While set, createInstance refuses to make messages, as a host out of memory would.
    void refuseMessages(bool refuse) { refusingMessages = refuse; }

private:
    std::atomic<bool> refusingMessages{false};
};

}  // namespace testhost
