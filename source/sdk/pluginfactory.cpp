/*
 * Implements the factory that describes a module's registered classes and creates their instances,
 * plus the slot that keeps one such factory per module. registerClass checks each registration
 * before appending it, and the three class-info queries share describeClass. createInstance finds
 * the class by its 16 id bytes, builds an instance with the stored host context, asks it for the
 * wanted interface and then drops the creation reference. A factory starts with one reference.
 * When release drops the count to zero, the factory detaches from its slot under the slot's mutex
 * and then deletes itself. acquire only revives a factory through tryAddRef, which never counts up
 * from zero.
 */
#include "sdk/pluginfactory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "sdk/textconvert.h"

using namespace Steinberg;

namespace plugsdk {

namespace {

// Copies a NUL-terminated text into a fixed char8 field, zero-filling the rest.
template <size_t N>
void copyField(char8 (&field)[N], const std::string& text) {
    // Zeroing first and copying at most N - 1 bytes keeps the last byte zero. With N = 8 and a
    // 10-byte text, 7 bytes are copied and byte 7 stays 0.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

template <size_t N>
void copyField(char16 (&field)[N], const std::string& text) {
    // The limit here counts char16 units of the converted text, not UTF-8 bytes.
    const std::u16string wide = utf8ToUtf16(text);
    std::fill(field, field + N, char16{0});
    std::copy_n(wide.data(), std::min(wide.size(), N - 1), field);
}

// Fills a class-info structure of any of the three forms from a registration. PClassInfo2 and
// PClassInfoW add the same fields to PClassInfo; their texts are 8-bit or 16-bit by field, as
// copyField picks. The Unicode form converts, which may run out of memory.
template <class Info>
tresult describeClass(const std::vector<ClassRegistration>& classes, int32 index, Info* info) {
    // The sign is checked before the cast, so -1 is refused instead of wrapping to a huge size_t.
    if (info == nullptr || index < 0 || static_cast<size_t>(index) >= classes.size())
        return kInvalidArgument;
    const ClassRegistration& c = classes[static_cast<size_t>(index)];
    try {
        std::memcpy(info->cid, c.cid.data(), sizeof(TUID));
        info->cardinality = c.cardinality;
        copyField(info->category, c.category);
        copyField(info->name, c.name);
        // Only PClassInfo2 and PClassInfoW have these fields, so this branch is compiled out for
        // PClassInfo.
        if constexpr (!std::is_same_v<Info, PClassInfo>) {
            info->classFlags = c.classFlags;
            copyField(info->subCategories, c.subCategories);
            copyField(info->vendor, c.vendor);
            copyField(info->version, c.version);
            copyField(info->sdkVersion, c.sdkVersion);
        }
    } catch (const std::bad_alloc&) {
        // Fields written before the failed conversion stay in *info.
        return kOutOfMemory;
    }
    return kResultOk;
}

bool fits(const std::string& text, size_t capacity) {
    // Strictly less leaves room for the terminator: 63 bytes fit a 64-byte field, and 64 do not.
    return text.size() < capacity;
}

bool fitsWide(const std::string& text, size_t capacity) {
    // Measured after conversion, because the Unicode form stores the text in char16 units.
    return utf8ToUtf16(text).size() < capacity;
}

}  // namespace

PluginFactory::PluginFactory(const PFactoryInfo& info) : factoryInfo(info) {}

// Drops the reference that setHostContext took.
PluginFactory::~PluginFactory() {
    if (hostContext != nullptr)
        hostContext->release();
}

tresult PluginFactory::registerClass(const ClassRegistration& r) {
    if (r.create == nullptr)
        return kInvalidArgument;
    // Category and sub-categories are checked only against their 8-bit fields because every form
    // keeps them 8-bit. Name, vendor, version and SDK version are also checked in their Unicode
    // size.
    const bool textsFit =
        fits(r.category, PClassInfo::kCategorySize) && fits(r.name, PClassInfo::kNameSize) &&
        fitsWide(r.name, PClassInfo::kNameSize) && fits(r.subCategories, PClassInfo2::kSubCategoriesSize) &&
        fits(r.vendor, PClassInfo2::kVendorSize) && fitsWide(r.vendor, PClassInfoW::kVendorSize) &&
        fits(r.version, PClassInfo2::kVersionSize) && fitsWide(r.version, PClassInfoW::kVersionSize) &&
        fits(r.sdkVersion, PClassInfo2::kVersionSize) && fitsWide(r.sdkVersion, PClassInfoW::kVersionSize);
    if (!textsFit)
        return kInvalidArgument;
    // Compares all 16 id bytes, so two registrations may differ in any single byte.
    const bool known =
        std::any_of(classes.begin(), classes.end(), [&](const ClassRegistration& c) { return c.cid == r.cid; });
    if (known)
        return kInvalidArgument;
    // Registration order becomes the index order used by the class-info queries.
    classes.push_back(r);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr)
        return kInvalidArgument;
    std::memcpy(info, &factoryInfo, sizeof(PFactoryInfo));
    return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses() {
    return static_cast<int32>(classes.size());
}

tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    return describeClass(classes, index, info);
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    return describeClass(classes, index, info);
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    return describeClass(classes, index, info);
}

// obj is cleared before any other check, so the caller sees null on every later failure.
tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr)
        return kInvalidArgument;
    // Reads sizeof(TUID) bytes from cid, so cid must point to at least that many.
    const auto match = std::find_if(classes.begin(), classes.end(), [&](const ClassRegistration& c) {
        return std::memcmp(c.cid.data(), cid, sizeof(TUID)) == 0;
    });
    if (match == classes.end())
        return kResultFalse;

    FUnknown* instance = nullptr;
    try {
        instance = match->create(hostContext);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInternalError;
    }
    // A create function that returns null is reported as an allocation failure.
    if (instance == nullptr)
        return kOutOfMemory;

    TUID wanted;
    std::memcpy(wanted, iid, sizeof(TUID));
    // On success queryInterface adds the caller's reference. Releasing the creation reference then
    // leaves that one as the only reference, and on refusal it drops the instance, as the tests
    // see with Counted::alive.
    const tresult result = instance->queryInterface(wanted, obj);
    instance->release();
    if (result != kResultOk) {
        *obj = nullptr;
        return kNoInterface;
    }
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::setHostContext(FUnknown* context) {
    // The new context is referenced before the old one is released, so setting the same context
    // again never drops it to zero in between.
    if (context != nullptr)
        context->addRef();
    if (hostContext != nullptr)
        hostContext->release();
    hostContext = context;
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    // All four ids get the same pointer, since each interface is a base of IPluginFactory3.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API PluginFactory::addRef() {
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 PLUGIN_API PluginFactory::release() {
    // acq_rel lets the thread that deletes see every write made by threads that released earlier.
    const uint32 remaining = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) {
        // Detaching before delete means the slot never keeps a pointer to freed memory. An acquire
        // that ran in between found the count at zero and already replaced current.
        if (slot != nullptr)
            slot->detach(this);
        delete this;
    }
    return remaining;
}

bool PluginFactory::tryAddRef() {
    uint32 count = refCount.load(std::memory_order_relaxed);
    // Once the count is zero it stays zero. compare_exchange_weak reloads count when it fails, so
    // a race or a spurious failure only retries.
    while (count != 0) {
        if (refCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

IPluginFactory* FactorySlot::acquire(Builder build) noexcept {
    std::lock_guard lock(mutex);
    if (current != nullptr && current->tryAddRef())
        return current;
    // Either there is no factory yet, or the host released the last reference and the old
    // factory is on its way out (its release waits for this lock in detach and then finds
    // that it is no longer current).
    current = nullptr;
    PluginFactory* fresh = nullptr;
    try {
        // acquire is noexcept, so any exception from the builder turns into a null result.
        fresh = build();
    } catch (...) {
        return nullptr;
    }
    if (fresh == nullptr)
        return nullptr;
    // Set before the factory is published, so its last release can reach detach.
    fresh->slot = this;
    // The slot holds no reference of its own. The factory's one initial reference goes to this
    // caller.
    current = fresh;
    return fresh;
}

void FactorySlot::detach(PluginFactory* factory) noexcept {
    std::lock_guard lock(mutex);
    // A newer factory built since this one died stays current.
    if (current == factory)
        current = nullptr;
}

}  // namespace plugsdk
