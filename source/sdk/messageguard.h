#pragma once

// The SDK's component base answers the message "TextMessage" itself: it reads the "Text"
// attribute without checking that the message has an attribute list, and converts the text with
// a converter that throws (and loses its buffer) on UTF-16 that is not well-formed. A component
// that passes messages on to that base asks this first and refuses what it cannot take.

#include "pluginterfaces/vst/ivstmessage.h"

namespace plugsdk {

// False for a "TextMessage" without an attribute list, or whose "Text" (as the base reads it, at
// most 256 units with the terminating NUL) is not well-formed UTF-16; true for every other
// message, which the base reads safely.
bool sdkBaseCanTakeMessage(Steinberg::Vst::IMessage* message);

}  // namespace plugsdk
