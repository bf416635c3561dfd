#include "sdk/messageguard.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sdk/textconvert.h"

using namespace Steinberg;

namespace plugsdk {

namespace {
// The buffer the base reads the text into.
constexpr size_t kBaseTextUnits = 256;
}  // namespace

bool sdkBaseCanTakeMessage(Vst::IMessage* message) {
    if (message == nullptr)
        return true;
    const FIDString id = message->getMessageID();
    if (id == nullptr || std::strcmp(id, "TextMessage") != 0)
        return true;
    Vst::IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr)
        return false;
    Vst::TChar text[kBaseTextUnits] = {};
    if (attributes->getString("Text", text, sizeof text) != kResultOk)
        return true;  // the base finds no text either and refuses the message
    const auto end = std::find(std::begin(text), std::end(text), u'\0');
    return end != std::end(text) && isWellFormedUtf16({text, static_cast<size_t>(end - text)});
}

}  // namespace plugsdk
