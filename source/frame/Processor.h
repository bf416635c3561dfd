#pragma once

// The audio processor component: BasicProcessor running the audio engine.

#include "engine/DspEngine.h"
#include "frame/BasicProcessor.h"

namespace morvaskelde::vudozizudiru {

extern template class BasicProcessor<DspEngine>;

class Processor final : public BasicProcessor<DspEngine> {
public:
    OBJ_METHODS(Processor, BasicProcessor<DspEngine>)
};

}  // namespace morvaskelde::vudozizudiru
