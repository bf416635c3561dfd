#include "frame/Processor.h"

#include "frame/ClassIds.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace morvaskelde::vudozizudiru {

Processor::Processor() { setControllerClass(kControllerClassId); }

tresult PLUGIN_API Processor::initialize(FUnknown* context) {
    const tresult result = AudioEffect::initialize(context);
    if (result != kResultOk)
        return result;
    addAudioInput(u"VOC IN", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioInput(u"FX Key", SpeakerArr::kStereo, kAux, 0);
    addAudioOutput(u"Master Output", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    return kResultOk;
}

} // namespace morvaskelde::vudozizudiru
