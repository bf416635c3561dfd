/*
 * Resolves a delay parameter, which holds either milliseconds or a negative division index, to
 * limited milliseconds.
 */
#include "engine/SyncDelay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/EngineLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr float kShortestMs = 0.05f;
constexpr float kLongestTimeMs = 4000.0f;
// Beats (quarter notes) of the divisions 1/64 .. 1/1.
constexpr std::array<float, 7> kDivisionBeats{0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f};

}  // namespace

float resolveSyncDelay(float value, float tempo) noexcept {
    if (std::isnan(value)) {
        return kShortestMs;
    }
    if (value >= 0.0f) {
        return std::max(std::min(value, kLongestTimeMs), kShortestMs);
    }
    // -value rounded to the nearest division number 1..7 (large values all pick "1/1").
    const float division = std::min(-value, 100.0f);
    const long n = std::clamp(std::lround(division) - 1, 0L, 6L);
    if (!std::isfinite(tempo)) {
        tempo = 120.0f;
    }
    const float beatMs = 60000.0f / std::max(std::min(tempo, 400.0f), 30.0f);
    const float ms = beatMs * kDivisionBeats[static_cast<std::size_t>(n)];
    return std::max(std::min(ms, kLongestSyncDelayMs), kShortestMs);
}

}  // namespace morvaskelde::vudozizudiru
