/*
 * Accumulates weighted pitch classes from accepted frames and, after each one, scores the
 * histogram against the 24 keys. update() filters and weights each frame, adds it to the histogram
 * and running total, then calls decide(). decide() keeps a streak of identical winners across
 * calls. reset() clears the histogram, the streak and any decision.
 */
#include "pitch/KeyDetector.h"

#include "pitch/ScaleMasks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvaskelde::vudozizudiru {

void KeyDetector::update(float p, float c, float s) {
    if (!std::isfinite(p) || !std::isfinite(c) || !std::isfinite(s) || c < 0.86f || p < 0.0f || p > 127.0f ||
        s <= 0.0f) {
        return;
    }
    // n is the nearest MIDI note and d its distance from the note centre, at most 0.5.
    const long n = std::lround(p);
    const float d = std::fabs(p - static_cast<float>(n));
    if (d > 0.36f) {
        return;
    }
    // Weight falls off with off-centre distance and rises with time and confidence. Example: d =
    // 0.2, s = 0.01, c = 0.9 gives (1 - 0.08) * 0.01 * 0.9 = 0.00828.
    const float w = (1.0f - 0.4f * d) * std::min(s, 0.05f) * c;
    if (w <= 0.0f) {
        return;
    }
    // Decay only begins above a total of 12, so early frames build up undamped and later notes
    // then outweigh older ones.
    if (total > 12.0f) {
        for (float& bin : histogram) {
            bin *= 0.996f;
        }
        total *= 0.996f;
    }
    // n is 0..127 here, so n % 12 is always a valid bin.
    histogram[static_cast<std::size_t>(n % 12)] += w;
    total += w;
    decide();
}

void KeyDetector::decide() {
    // At least four bins must hold 0.09 or more before any key is scored.
    const auto strongBins = std::count_if(histogram.begin(), histogram.end(), [](float v) { return v >= 0.09f; });
    if (total < 1.2f || strongBins < 4) {
        return;
    }

    const auto h = [this](int pc) { return histogram[static_cast<std::size_t>(pc % 12)]; };
    float best = -std::numeric_limits<float>::infinity();
    float second = -std::numeric_limits<float>::infinity();
    int winner = -1;
    for (int index = 0; index < 24; ++index) {
        const bool minor = index >= 12;
        const int k = index % 12;
        const std::uint16_t mask = scaleMask(minor ? kScaleNaturalMinor : kScaleMajor, static_cast<std::uint8_t>(k));
        float in = 0.0f;
        float out = 0.0f;
        for (int pc = 0; pc < 12; ++pc) {
            ((mask >> pc) & 1u ? in : out) += histogram[static_cast<std::size_t>(pc)];
        }
        const float third = minor ? h(k + 3) : h(k + 4);
        // In-scale weight minus twice the out-of-scale weight, plus small bonuses for the tonic,
        // third and fifth (h wraps k + 7 modulo 12).
        const float score = in - 2.0f * out + 0.38f * h(k) + 0.13f * third + 0.1f * h(k + 7);
        // A tie with best does not replace the winner but sets second equal to it, so the margin
        // becomes 0 and the test below fails.
        if (score > best) {
            second = best;
            best = score;
            winner = index;
        } else if (score > second) {
            second = score;
        }
    }

    // The margin is relative to the total weight, so it does not depend on how much has been sung.
    const float margin = (best - second) / std::max(total, 0.01f);
    if (margin >= 0.075f && best / total >= 0.88f) {
        if (winner != candidate) {
            candidate = winner;
            candidateCount = 1;
        } else {
            ++candidateCount;
        }
        if (candidateCount >= 3) {
            decided = 1;
            detectedKey = static_cast<std::uint8_t>(winner % 12);
            detectedMode = winner < 12 ? kModeMajor : kModeMinor;
        }
    } else {
        // A failed test ends the streak, but an earlier decision stays reported.
        candidate = -1;
        candidateCount = 0;
    }
}

void KeyDetector::reset() {
    histogram.fill(0.0f);
    total = 0.0f;
    detectedKey = 0;
    detectedMode = 0;
    candidate = -1;
    candidateCount = 0;
    decided = 0;
}

}  // namespace morvaskelde::vudozizudiru
