/*
 * Turns a pitch ratio, a formant factor and a preservation amount into the envelope look-up ratio
 * and weight, returning the default, invalid record for non-finite or non-positive input.
 */
#include "pitch/FormantRatio.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {

bool FormantRatio::isActive() const {
    // A ratio within 1e-6 of 1 reads the envelope at the same place and counts as no change.
    return valid && weight > 0.0f && std::fabs(ratio - 1.0f) > 1e-6f;
}

FormantRatio makeFormantRatio(float pitchRatio, float formantFactor, float preservation, bool geometric) {
    if (!std::isfinite(pitchRatio) || !(pitchRatio > 0.0f) || !std::isfinite(formantFactor) ||
        !(formantFactor > 0.0f) || !std::isfinite(preservation)) {
        return {};
    }
    const float p = std::clamp(pitchRatio, 0.125f, 8.0f);
    const float q = std::clamp(formantFactor, 0.5f, 2.0f);
    const float m = std::clamp(preservation, 0.0f, 1.0f);
    float e = 1.0f;
    // At full preservation p is used directly, without the rounding of exp(log p); at m = 0 e
    // stays 1. Example: p = 4, m = 0.5 gives e = 2, and geometric with q = 1 gives ratio 2.
    if (m == 1.0f) {
        e = p;
    } else if (m > 0.0f) {
        e = std::exp(m * std::log(p));
    }
    FormantRatio f;
    if (geometric) {
        f.ratio = e / q;
        f.weight = 1.0f;
    } else {
        f.ratio = p / q;
        f.weight = m;
    }
    f.valid = true;
    return f;
}

}  // namespace morvaskelde::vudozizudiru
