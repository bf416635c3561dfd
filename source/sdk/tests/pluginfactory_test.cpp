/*
 * Tests PluginFactory and FactorySlot: class descriptions in all three forms, registrations that
 * are refused without changing the list, createInstance failures that return null and leave no
 * instance alive, the host context reaching the create function, and the interfaces answered. The
 * Counted class tracks live instances and the context it was given. The FactorySlot test checks
 * that one factory is shared, that a new one is built after the last release, and that a failing
 * builder yields null.
 */
#include "sdk/pluginfactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/source/fobject.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "sdk/textconvert.h"

using namespace Steinberg;

namespace {

// A plain object whose live instances are counted, to see that the factory releases what it
// created when the caller cannot have it.
class Counted : public FObject {
public:
    // Counts live instances across a whole test, so every case must end at zero.
    static inline int alive = 0;
    static inline void* lastContext = nullptr;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
    static FUnknown* create(void* context) {
        lastContext = context;
        // The new object holds one reference, which the factory takes over.
        return static_cast<FObject*>(new Counted());
    }
};

// Stands for a failed allocation, which the factory reports as kOutOfMemory.
FUnknown* createNothing(void*) {
    return nullptr;
}

// firstByte makes each class id distinct, while the other fields stay the same.
plugsdk::ClassRegistration sampleClass(std::uint8_t firstByte) {
    plugsdk::ClassRegistration c;
    c.cid = {firstByte, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    c.category = "Audio Module Class";
    // The 8-bit forms get these UTF-8 bytes unchanged, and the Unicode form must convert them.
    c.name = "Grüße 🎤";  // non-ASCII, with a code point outside the BMP
    c.classFlags = 1;
    c.subCategories = "Fx|Delay";
    c.vendor = "";
    c.version = "1.2.3";
    c.sdkVersion = "VST 3.x";
    c.create = &Counted::create;
    return c;
}

IPtr<plugsdk::PluginFactory> makeFactory() {
    // owned takes over the constructor's reference, so the IPtr alone destroys the factory.
    return owned(new plugsdk::PluginFactory(PFactoryInfo("Maker", "https://maker.test", "", PFactoryInfo::kUnicode)));
}

TEST(PluginFactory, DescribesItsClassesInAllThreeForms) {
    auto factory = makeFactory();
    ASSERT_EQ(factory->registerClass(sampleClass(0xA0)), kResultOk);
    ASSERT_EQ(factory->countClasses(), 1);

    PFactoryInfo fi;
    ASSERT_EQ(factory->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Maker");
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);

    const auto expected = sampleClass(0xA0);
    PClassInfo ci;
    ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
    EXPECT_EQ(std::memcmp(ci.cid, expected.cid.data(), 16), 0);
    EXPECT_EQ(ci.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    // The 8-bit name holds the raw UTF-8 bytes, so it compares equal to the registered string.
    EXPECT_EQ(std::string(ci.name), expected.name);

    PClassInfo2 ci2;
    ASSERT_EQ(factory->getClassInfo2(0, &ci2), kResultOk);
    EXPECT_EQ(ci2.classFlags, 1u);
    EXPECT_STREQ(ci2.subCategories, "Fx|Delay");
    EXPECT_STREQ(ci2.vendor, "");
    EXPECT_STREQ(ci2.version, "1.2.3");
    EXPECT_STREQ(ci2.sdkVersion, "VST 3.x");

    PClassInfoW ciw;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &ciw), kResultOk);
    EXPECT_EQ(std::memcmp(ciw.cid, expected.cid.data(), 16), 0);
    EXPECT_EQ(plugsdk::utf16Field(ciw.name, 64), u"Grüße 🎤");
    // Category and sub-categories stay 8-bit even in the Unicode form.
    EXPECT_STREQ(ciw.category, "Audio Module Class");
    EXPECT_STREQ(ciw.subCategories, "Fx|Delay");
    EXPECT_EQ(plugsdk::utf16Field(ciw.version, 64), u"1.2.3");
    EXPECT_EQ(plugsdk::utf16Field(ciw.sdkVersion, 64), u"VST 3.x");
    EXPECT_EQ(ciw.classFlags, 1u);

    // Index 1 is past the only class, -1 is negative, and the info pointer is null.
    EXPECT_EQ(factory->getClassInfo(1, &ci), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(-1, &ci2), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

TEST(PluginFactory, RefusesRegistrationsItCannotDescribe) {
    using Registration = plugsdk::ClassRegistration;
    struct Case {
        const char* what;
        void (*spoil)(Registration&);
    };
    // Each case spoils a second registration. Setting cid[0] to 1 makes its id equal to
    // sampleClass(1). The lengths are meant to be one too many for their fields: as the 63-byte
    // name below shows, a text as long as its field leaves no room for the terminator.
    const Case cases[] = {
        {"no create function", [](Registration& c) { c.create = nullptr; }},
        {"class id already registered", [](Registration& c) { c.cid[0] = 1; }},
        {"name longer than its field", [](Registration& c) { c.name = std::string(64, 'n'); }},
        {"category longer than its field", [](Registration& c) { c.category = std::string(32, 'c'); }},
        {"sub-categories longer than their field", [](Registration& c) { c.subCategories = std::string(128, 's'); }},
        {"version longer than its field", [](Registration& c) { c.version = std::string(64, 'v'); }},
    };
    for (const Case& c : cases) {
        auto factory = makeFactory();
        ASSERT_EQ(factory->registerClass(sampleClass(1)), kResultOk);
        auto spoilt = sampleClass(2);
        c.spoil(spoilt);
        EXPECT_EQ(factory->registerClass(spoilt), kInvalidArgument) << c.what;
        // A refused registration must leave the first class as the only one.
        EXPECT_EQ(factory->countClasses(), 1) << c.what;
    }
    auto factory = makeFactory();
    auto longest = sampleClass(3);
    longest.name = std::string(63, 'n');
    EXPECT_EQ(factory->registerClass(longest), kResultOk) << "63 bytes and the terminator fit";
}

TEST(PluginFactory, CreateInstanceFailsWithANullObject) {
    auto factory = makeFactory();
    ASSERT_EQ(factory->registerClass(sampleClass(1)), kResultOk);
    auto empty = sampleClass(2);
    empty.create = &createNothing;
    ASSERT_EQ(factory->registerClass(empty), kResultOk);

    const auto known = sampleClass(1).cid;
    const auto unknown = sampleClass(9).cid;
    const auto failing = sampleClass(2).cid;
    // The factory compares raw id bytes, so the array's storage serves as the class id.
    const auto cidText = [](const std::array<std::uint8_t, 16>& cid) {
        return reinterpret_cast<FIDString>(cid.data());
    };
    struct Case {
        const char* what;
        FIDString cid;
        FIDString iid;
        tresult result;
    };
    const Case cases[] = {
        {"unknown class", cidText(unknown), FUnknown::iid, kResultFalse},
        {"allocation fails", cidText(failing), FUnknown::iid, kOutOfMemory},
        {"interface not implemented", cidText(known), IPluginFactory::iid, kNoInterface},
        {"no class id", nullptr, FUnknown::iid, kInvalidArgument},
        {"no interface id", cidText(known), nullptr, kInvalidArgument},
    };
    for (const Case& c : cases) {
        // A non-null sentinel shows that every failure path writes null.
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->createInstance(c.cid, c.iid, &obj), c.result) << c.what;
        EXPECT_EQ(obj, nullptr) << c.what;
        EXPECT_EQ(Counted::alive, 0) << c.what << ": a refused instance must not stay alive";
    }
    EXPECT_EQ(factory->createInstance(cidText(known), FUnknown::iid, nullptr), kInvalidArgument);
}

TEST(PluginFactory, CreatedInstanceHasTheOnlyReferenceAndSeesTheHostContext) {
    auto factory = makeFactory();
    ASSERT_EQ(factory->registerClass(sampleClass(1)), kResultOk);
    IPtr<FObject> host = owned(new FObject());
    // The factory keeps its own reference to the context until it is cleared below.
    ASSERT_EQ(factory->setHostContext(host->unknownCast()), kResultOk);

    void* obj = nullptr;
    const auto cid = sampleClass(1).cid;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(cid.data()), FUnknown::iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(Counted::lastContext, host->unknownCast());
    // A count of 0 after this release shows that the factory kept no reference to the instance.
    EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u);
    EXPECT_EQ(Counted::alive, 0);
    // Clearing the context releases the factory's reference to the host object.
    factory->setHostContext(nullptr);
}

TEST(PluginFactory, AnswersAllFactoryInterfaces) {
    auto factory = makeFactory();
    for (const TUID* iid : {&FUnknown::iid.toTUID(), &IPluginFactory::iid.toTUID(), &IPluginFactory2::iid.toTUID(),
                            &IPluginFactory3::iid.toTUID()}) {
        void* obj = nullptr;
        ASSERT_EQ(factory->queryInterface(*iid, &obj), kResultOk);
        EXPECT_EQ(obj, static_cast<IPluginFactory3*>(factory.get()));
        static_cast<FUnknown*>(obj)->release();
    }
}

// A slot builds its factory on first use, hands out the same one with one more reference
// while any is held, and builds a new one once the last reference has gone.
int builds = 0;
plugsdk::PluginFactory* buildCounted() {
    ++builds;
    return new plugsdk::PluginFactory(PFactoryInfo("Maker", "", "", PFactoryInfo::kUnicode));
}
plugsdk::PluginFactory* buildNothing() {
    return nullptr;
}

TEST(FactorySlot, SharesOneFactoryAndRebuildsAfterTheLastRelease) {
    builds = 0;
    plugsdk::FactorySlot slot;
    IPluginFactory* first = slot.acquire(&buildCounted);
    ASSERT_NE(first, nullptr);
    IPluginFactory* second = slot.acquire(&buildCounted);
    EXPECT_EQ(second, first);
    EXPECT_EQ(builds, 1);
    // The first acquire handed out the constructor's reference and the second added one, so this
    // addRef makes 3.
    EXPECT_EQ(first->addRef(), 3u) << "two acquisitions hold two references";
    first->release();

    EXPECT_EQ(second->release(), 1u);
    // The count reaches zero here, so the factory detaches from the slot and is deleted.
    EXPECT_EQ(first->release(), 0u);  // the factory is gone now

    IPluginFactory* fresh = slot.acquire(&buildCounted);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(builds, 2);
    PFactoryInfo info;
    EXPECT_EQ(fresh->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Maker");
    EXPECT_EQ(fresh->release(), 0u);

    // The slot is empty after the fresh factory's release, so a builder that returns null makes
    // acquire return null.
    EXPECT_EQ(slot.acquire(&buildNothing), nullptr);
}

}  // namespace
