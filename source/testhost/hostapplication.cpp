/*
 * Message attributes live in one map from attribute name to a variant, so each name holds a single
 * value of a single kind. A later set of any kind replaces it, and a get of another kind fails as
 * if the name were absent. Each message owns one attribute list for its lifetime. The host
 * application's createInstance is the only place that makes messages and lists, and it refuses
 * messages while its flag is set.
 */
#include "testhost/hostapplication.h"

#include <cstring>
#include <utility>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost {

namespace {

constexpr char16_t kHostName[] = u"Tessivane test host";

using Values = std::map<std::string, std::variant<int64, double, std::u16string, std::vector<char>>>;

// A null id and a value of another kind both give null. For example, setInt("gain", 1) followed by
// getFloat("gain") finds the int64 alternative and fails.
template <class T>
const T* find(const Values& values, const char* id) {
    if (id == nullptr)
        return nullptr;
    const auto it = values.find(id);
    return it != values.end() ? std::get_if<T>(&it->second) : nullptr;
}

template <class T>
tresult store(Values& values, const char* id, T value) {
    if (id == nullptr)
        return kInvalidArgument;
    // Plain assignment replaces any earlier value under the name, whatever its kind.
    values[id] = std::move(value);
    return kResultOk;
}

template <class T>
tresult load(const Values& values, const char* id, T& value) {
    const T* v = find<T>(values, id);
    // Missing and mistyped names both give kResultFalse and leave the caller's value untouched.
    if (v == nullptr)
        return kResultFalse;
    value = *v;
    return kResultOk;
}

}  // namespace

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value) {
    return store(values, id, value);
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value) {
    return load(values, id, value);
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value) {
    return store(values, id, value);
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value) {
    return load(values, id, value);
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const TChar* string) {
    if (string == nullptr)
        return kInvalidArgument;
    return store(values, id, std::u16string(string));
}

tresult PLUGIN_API AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
    const auto* v = find<std::u16string>(values, id);
    if (v == nullptr || string == nullptr)
        return kResultFalse;
    // Only whole TChar units count: a 4-character string needs 5 units, so 10 bytes succeed while
    // 9 bytes give 4 units and fail.
    const std::size_t units = sizeInBytes / sizeof(TChar);
    if (v->size() + 1 > units)
        return kResultFalse;
    std::memcpy(string, v->c_str(), (v->size() + 1) * sizeof(TChar));
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    // An empty blob may come with a null pointer; it is stored as an empty vector.
    if (data == nullptr && sizeInBytes > 0)
        return kInvalidArgument;
    const char* bytes = static_cast<const char*>(data);
    return store(values, id, std::vector<char>(bytes, bytes + sizeInBytes));
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    const auto* v = find<std::vector<char>>(values, id);
    if (v == nullptr)
        return kResultFalse;
    // The pointer refers into the list's own storage, so a later set of the same name can
    // invalidate it.
    data = v->data();
    sizeInBytes = static_cast<uint32>(v->size());
    return kResultOk;
}

Message::Message() : attributes(owned(new AttributeList())) {}

FIDString PLUGIN_API Message::getMessageID() {
    // A message whose id was never set, or was set to null, reports null rather than an empty
    // string.
    return hasId ? id.c_str() : nullptr;
}

void PLUGIN_API Message::setMessageID(FIDString messageId) {
    hasId = messageId != nullptr;
    id = hasId ? messageId : "";
}

IAttributeList* PLUGIN_API Message::getAttributes() {
    return attributes;
}

tresult PLUGIN_API HostApplication::getName(String128 name) {
    std::memcpy(name, kHostName, sizeof(kHostName));
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    const FUID classId = FUID::fromTUID(cid);
    const FUID interfaceId = FUID::fromTUID(iid);
    // Both ids must be the interface id itself: a message is made only when IMessage is asked for
    // as both class and interface.
    if (classId == IMessage::iid && interfaceId == IMessage::iid) {
        // kOutOfMemory imitates a host that cannot allocate, so a plug-in's handling of a failed
        // message creation can be exercised.
        if (refusingMessages)
            return kOutOfMemory;
        *obj = static_cast<IMessage*>(new Message());
        return kResultOk;
    }
    if (classId == IAttributeList::iid && interfaceId == IAttributeList::iid) {
        *obj = static_cast<IAttributeList*>(new AttributeList());
        return kResultOk;
    }
    return kNoInterface;
}

}  // namespace testhost
