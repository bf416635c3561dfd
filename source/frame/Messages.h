#pragma once

// Messages between the controller and the processor.

namespace morvaskelde::vudozizudiru {

// The controller asks the processor for a latency profile, applied at the processor's next
// prepare. One integer attribute: the profile 0 "Studio", 1 "Live Standard" or
// 2 "Live Safe (legacy UltraLow)".
inline constexpr const char* kProfileRequestMessageId = "TessivaneProfileRequest";
inline constexpr const char* kProfileRequestAttribute = "profile";

}  // namespace morvaskelde::vudozizudiru
