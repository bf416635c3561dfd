/*
 * Checks that the class-id byte arrays are the COM layout of four 32-bit words and match the
 * class-id objects. Checks that an initialized processor reports two stereo input buses and one
 * stereo output bus, with the expected names, types and flags. Checks that processor and
 * controller instances from the factory functions expose their interfaces. Each test drops its
 * interface pointers before releasing the creation reference, so a final count of 0 shows that no
 * other reference was left.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame/ClassIds.h"
#include "frame/Controller.h"
#include "frame/Factory.h"
#include "frame/Processor.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;

namespace {

// The COM layout of a class id given as four 32-bit words: the first word little-endian, the
// second as two little-endian halves (high half first), the last two words big-endian.
ClassIdBytes comLayout(uint32 w1, uint32 w2, uint32 w3, uint32 w4) {
    ClassIdBytes b{};
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(w1 >> (8 * i));
    // Each half of the second word goes low byte first, high half first: 0xD0724624 gives 72 D0 24
    // 46.
    b[4] = static_cast<uint8_t>(w2 >> 16);
    b[5] = static_cast<uint8_t>(w2 >> 24);
    b[6] = static_cast<uint8_t>(w2);
    b[7] = static_cast<uint8_t>(w2 >> 8);
    for (int i = 0; i < 4; ++i) {
        // Bytes 8 to 15 are most significant first: 0x8313A19C gives 83 13 A1 9C.
        b[8 + i] = static_cast<uint8_t>(w3 >> (24 - 8 * i));
        b[12 + i] = static_cast<uint8_t>(w4 >> (24 - 8 * i));
    }
    return b;
}

TEST(ClassIds, BytesAreTheComLayoutOfTheFourWords) {
    EXPECT_EQ(kProcessorClassIdBytes, comLayout(0xD8FED2E3, 0xD0724624, 0x8313A19C, 0xF55859BC));
    EXPECT_EQ(kControllerClassIdBytes, comLayout(0xBD5D5061, 0x2A884B1D, 0xAAEBB59E, 0x075B9557));
    // The TUID from each class-id object must hold exactly the same 16 bytes as the array, so the
    // two definitions cannot drift apart.
    EXPECT_EQ(std::memcmp(kProcessorClassId.toTUID(), kProcessorClassIdBytes.data(), 16), 0);
    EXPECT_EQ(std::memcmp(kControllerClassId.toTUID(), kControllerClassIdBytes.data(), 16), 0);
}

TEST(Processor, DeclaresItsThreeBusesOnInitialize) {
    IPtr<Processor> processor = owned(new Processor());
    ASSERT_EQ(processor->initialize(nullptr), kResultOk);

    struct Expected {
        BusDirection dir;
        int32 index;
        const char16_t* name;
        BusType type;
        uint32 flags;
    };
    const Expected buses[] = {
        {kInput, 0, u"VOC IN", kMain, BusInfo::kDefaultActive},
        {kInput, 1, u"FX Key", kAux, 0},
        {kOutput, 0, u"Master Output", kMain, BusInfo::kDefaultActive},
    };
    EXPECT_EQ(processor->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(processor->getBusCount(kAudio, kOutput), 1);
    for (const Expected& e : buses) {
        BusInfo info{};
        // kResultTrue is required for every listed bus, so a missing or reordered bus fails here
        // before its fields are compared.
        ASSERT_EQ(processor->getBusInfo(kAudio, e.dir, e.index, info), kResultTrue);
        EXPECT_EQ(std::u16string(info.name), e.name);
        EXPECT_EQ(info.busType, e.type);
        EXPECT_EQ(info.flags, e.flags);
        EXPECT_EQ(info.channelCount, 2);
    }
    EXPECT_EQ(processor->terminate(), kResultOk);
}

TEST(Processor, NamesTheControllerClass) {
    FUnknown* created = createProcessorInstance(nullptr);
    ASSERT_NE(created, nullptr);
    FUnknownPtr<IComponent> component(created);
    ASSERT_TRUE(component);
    TUID cid{};
    ASSERT_EQ(component->getControllerClassId(cid), kResultTrue);
    EXPECT_EQ(std::memcmp(cid, kControllerClassIdBytes.data(), 16), 0);
    FUnknownPtr<IAudioProcessor> processor(created);
    EXPECT_TRUE(processor);
    // Each FUnknownPtr holds its own reference from queryInterface, so both are reset before the
    // release that should reach 0.
    component = nullptr;
    processor = nullptr;
    EXPECT_EQ(created->release(), 0u);
}

TEST(Controller, InitializesAndTerminates) {
    FUnknown* created = createControllerInstance(nullptr);
    ASSERT_NE(created, nullptr);
    {
        FUnknownPtr<IEditController> controller(created);
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->initialize(nullptr), kResultOk);
        EXPECT_EQ(controller->terminate(), kResultOk);
    }
    EXPECT_EQ(created->release(), 0u);
}

}  // namespace
