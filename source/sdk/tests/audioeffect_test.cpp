/*
 * Tests plugsdk::AudioEffect through a subclass with two audio inputs and one output. Each test
 * owns a fresh instance through IPtr and checks one area: bus counts and info, all-or-nothing bus
 * arrangement changes, refused setups keeping the previous one, the default answers, the
 * controller class id, the interfaces answered, and that processing silences outputs. The helper
 * current reads back every bus arrangement so that a test can compare the buses before and after a
 * call.
 */
#include "sdk/audioeffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstmessage.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// An effect with one main stereo input, one mono side input and one stereo output.
class TwoInOneOut : public plugsdk::AudioEffect {
public:
    TwoInOneOut() {
        addAudioInput(u"In", SpeakerArr::kStereo);
        // The trailing 0 becomes the bus flags, which BusInfoMatchesDeclaredBuses expects to be
        // zero.
        addAudioInput(u"Side", SpeakerArr::kMono, kAux, 0);
        addAudioOutput(u"Out", SpeakerArr::kStereo);
    }
};

struct Arrangements {
    std::vector<SpeakerArrangement> in;
    std::vector<SpeakerArrangement> out;
};

// Reads indices until getBusArrangement stops answering kResultTrue, so each vector is as long as
// that direction has buses.
Arrangements current(plugsdk::AudioEffect& fx) {
    Arrangements a;
    SpeakerArrangement arr = 0;
    for (int32 i = 0; fx.getBusArrangement(kInput, i, arr) == kResultTrue; ++i)
        a.in.push_back(arr);
    for (int32 i = 0; fx.getBusArrangement(kOutput, i, arr) == kResultTrue; ++i)
        a.out.push_back(arr);
    return a;
}

TEST(AudioEffect, BusInfoMatchesDeclaredBuses) {
    IPtr<TwoInOneOut> fx = owned(new TwoInOneOut());
    EXPECT_EQ(fx->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(fx->getBusCount(kAudio, kOutput), 1);
    // No event bus was declared.
    EXPECT_EQ(fx->getBusCount(kEvent, kInput), 0);

    BusInfo side{};
    ASSERT_EQ(fx->getBusInfo(kAudio, kInput, 1, side), kResultTrue);
    EXPECT_EQ(std::u16string(side.name), u"Side");
    EXPECT_EQ(side.busType, kAux);
    EXPECT_EQ(side.channelCount, 1);
    EXPECT_EQ(side.flags, 0u);
    // Index 2 is past the two inputs and -1 is negative, so both give null.
    EXPECT_EQ(fx->getAudioInput(2), nullptr);
    EXPECT_EQ(fx->getAudioOutput(-1), nullptr);
}

TEST(AudioEffect, SetBusArrangementsAppliesOnlyAFullMatchingSet) {
    SpeakerArrangement monoIns[] = {SpeakerArr::kMono, SpeakerArr::kStereo};
    SpeakerArrangement monoOut[] = {SpeakerArr::kMono};
    SpeakerArrangement threeIns[] = {SpeakerArr::kMono, SpeakerArr::kMono, SpeakerArr::kMono};
    struct Case {
        const char* what;
        SpeakerArrangement* ins;
        int32 numIns;
        SpeakerArrangement* outs;
        int32 numOuts;
        tresult result;
    };
    // Only the first case gives exactly two inputs and one output with both arrays present. A
    // wrong count or a null array with a nonzero count gives kResultFalse, and a negative count
    // gives kInvalidArgument.
    const Case cases[] = {
        {"one per bus", monoIns, 2, monoOut, 1, kResultTrue},
        {"too few inputs", monoIns, 1, monoOut, 1, kResultFalse},
        {"too many inputs", threeIns, 3, monoOut, 1, kResultFalse},
        {"no outputs", monoIns, 2, nullptr, 0, kResultFalse},
        {"missing input array", nullptr, 2, monoOut, 1, kResultFalse},
        {"missing output array", monoIns, 2, nullptr, 1, kResultFalse},
        {"negative count", monoIns, -1, monoOut, 1, kInvalidArgument},
    };
    for (const Case& c : cases) {
        IPtr<TwoInOneOut> fx = owned(new TwoInOneOut());
        // The snapshot taken before the call is what a refused call must leave unchanged.
        const Arrangements before = current(*fx);
        EXPECT_EQ(fx->setBusArrangements(c.ins, c.numIns, c.outs, c.numOuts), c.result) << c.what;
        const Arrangements after = current(*fx);
        if (c.result == kResultTrue) {
            // The arrangements are applied as given, even a stereo one on the side bus that was
            // declared mono.
            EXPECT_EQ(after.in, (std::vector<SpeakerArrangement>{SpeakerArr::kMono, SpeakerArr::kStereo})) << c.what;
            EXPECT_EQ(after.out, std::vector<SpeakerArrangement>{SpeakerArr::kMono}) << c.what;
        } else {
            EXPECT_EQ(after.in, before.in) << c.what;
            EXPECT_EQ(after.out, before.out) << c.what;
        }
    }
}

TEST(AudioEffect, SetupProcessingKeepsThePreviousSetupWhenRefused) {
    IPtr<TwoInOneOut> fx = owned(new TwoInOneOut());
    // The fields are process mode, sample size, maximum block size and sample rate, in that order.
    ProcessSetup good{kRealtime, kSample32, 256, 96000.0};
    ASSERT_EQ(fx->setupProcessing(good), kResultOk);

    struct Case {
        const char* what;
        ProcessSetup setup;
    };
    // 64-bit samples are refused because canProcessSampleSize refuses them. The other cases have a
    // non-finite or zero rate, or a zero block size.
    const Case refused[] = {
        {"64-bit samples", {kRealtime, kSample64, 512, 48000.0}},
        {"NaN rate", {kRealtime, kSample32, 512, std::numeric_limits<double>::quiet_NaN()}},
        {"infinite rate", {kRealtime, kSample32, 512, std::numeric_limits<double>::infinity()}},
        {"zero rate", {kRealtime, kSample32, 512, 0.0}},
        {"zero block", {kRealtime, kSample32, 0, 48000.0}},
    };
    for (Case c : refused) {
        EXPECT_EQ(fx->setupProcessing(c.setup), kResultFalse) << c.what;
        // Each refusal must leave the accepted 256-sample, 96 kHz setup in place.
        EXPECT_EQ(fx->currentSetup().sampleRate, 96000.0) << c.what;
        EXPECT_EQ(fx->currentSetup().maxSamplesPerBlock, 256) << c.what;
    }
    EXPECT_EQ(fx->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(fx->canProcessSampleSize(kSample64), kResultFalse);
}

TEST(AudioEffect, DefaultAnswers) {
    IPtr<TwoInOneOut> fx = owned(new TwoInOneOut());
    EXPECT_EQ(fx->getLatencySamples(), 0u);
    EXPECT_EQ(fx->getTailSamples(), kNoTail);
    EXPECT_EQ(fx->getProcessContextRequirements(), 0u);
    EXPECT_EQ(fx->setProcessing(true), kResultOk);
    EXPECT_EQ(fx->setProcessing(false), kResultOk);
}

TEST(AudioEffect, ControllerClassIdComesFromTheComponent) {
    IPtr<TwoInOneOut> fx = owned(new TwoInOneOut());
    TUID cid{};
    // The id is unavailable until setControllerClass has named one.
    EXPECT_EQ(fx->getControllerClassId(cid), kResultFalse) << "no controller class named yet";

    const TUID named = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    fx->setControllerClass(FUID::fromTUID(named));
    ASSERT_EQ(fx->getControllerClassId(cid), kResultTrue);
    EXPECT_EQ(std::memcmp(cid, named, sizeof(TUID)), 0);
}

TEST(AudioEffect, AnswersEveryInterfaceOfAnEffectComponent) {
    IPtr<TwoInOneOut> fx = owned(new TwoInOneOut());
    const TUID* iids[] = {&FUnknown::iid.toTUID(),         &IPluginBase::iid.toTUID(),
                          &IComponent::iid.toTUID(),       &IAudioProcessor::iid.toTUID(),
                          &IConnectionPoint::iid.toTUID(), &IProcessContextRequirements::iid.toTUID()};
    for (const TUID* iid : iids) {
        void* obj = nullptr;
        ASSERT_EQ(fx->queryInterface(*iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        // Each successful query added a reference, so releasing it here lets the IPtr free the
        // object.
        static_cast<FUnknown*>(obj)->release();
    }
    // A non-null sentinel shows that a refused query clears *obj.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(fx->queryInterface(IPluginFactory::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST(AudioEffect, ProcessWritesSilenceToEveryOutputChannel) {
    IPtr<TwoInOneOut> fx = owned(new TwoInOneOut());
    // The right channel starts as NaN, which never equals 0.0f, so its check passes only if
    // process overwrote every sample.
    std::vector<float> left(64, 0.5f), right(64, std::nanf(""));
    float* channels[] = {left.data(), right.data()};
    AudioBusBuffers out;
    out.numChannels = 2;
    out.channelBuffers32 = channels;
    ProcessData data;
    data.numSamples = 64;
    data.symbolicSampleSize = kSample32;
    data.numOutputs = 1;
    data.outputs = &out;

    ASSERT_EQ(fx->process(data), kResultOk);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(left[i], 0.0f);
        EXPECT_EQ(right[i], 0.0f);
    }
    // One silence bit per channel: bits 0 and 1 give 3.
    EXPECT_EQ(out.silenceFlags, 3u);

    // A default-constructed ProcessData has no outputs to write, yet the call must still succeed.
    ProcessData empty;  // a flush call without buffers
    EXPECT_EQ(fx->process(empty), kResultOk);
}

}  // namespace
