#pragma once

namespace morvaskelde::vudozizudiru {

// Milliseconds of a delay value that holds either a time or a tempo division. A value of 0 or
// more is milliseconds, limited to 0.05..4000. A negative value -1..-7 selects the division
// "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1" of a 4/4 bar at `tempo` beats per minute
// (clamped to 30..400; a non-finite tempo counts as 120), limited to 0.05..8000 ms.
// A NaN value gives the shortest delay.
float resolveSyncDelay(float value, float tempo) noexcept;

}  // namespace morvaskelde::vudozizudiru
