#include "engine/FormantBank.h"

#include <algorithm>
#include <cmath>

#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

struct KindRow {
    std::int32_t interval;  // samples between updates
    float maxStep;          // largest move of `current` per update
    float limit;            // target range -limit..limit
    float amountScale;      // amount = clamp(amountScale x |current|, 0, 1)
    std::size_t filterCount;
};

constexpr std::array<KindRow, 3> kKinds{{
    {128, 0.28f, 12.0f, 0.25f, 10},  // Shift
    {96, 0.035f, 1.0f, 2.2f, 3},     // Throat
    {96, 0.035f, 1.0f, 2.0f, 4},     // Vowel
}};

// The five formants moved by the shift bank: frequency and gain of the cut and the boost.
struct Formant {
    double hz;
    double gainDb;
};
constexpr std::array<Formant, 5> kFormants{{{350.0, 4.5}, {700.0, 5.5}, {1250.0, 5.0}, {2350.0, 4.0}, {3400.0, 3.0}}};

// A throat or vowel band: frequency max(min(base + slope x x, ceiling x rate), floor) and
// gain gainPerUnit x y, where x and y are the bank's position measures; Q = q + qPerUnit x
// |current|.
struct Band {
    double base;
    double slope;
    double floorHz;
    double q;
    double gainPerUnit;
};

// Throat: x = y = current; Q 0.8 + 0.45 |current|; ceiling 0.38 x rate.
constexpr std::array<Band, 3> kThroat{{
    {230.0, 115.0, 90.0, 0.8, 3.8},
    {720.0, -240.0, 130.0, 0.8, -2.6},
    {1820.0, 300.0, 280.0, 0.8, 2.0},
}};
constexpr double kThroatQPerUnit = 0.45;

// Vowel: x = (current + 1) / 2 (closed 0 .. open 1), y = |current|; ceiling 0.4 x rate.
constexpr std::array<Band, 4> kVowel{{
    {320.0, 480.0, 70.0, 0.7, 3.8},
    {900.0, 450.0, 70.0, 1.15, 3.8},
    {1900.0, 700.0, 70.0, 1.15, 3.8},
    {3100.0, 500.0, 70.0, 1.15, -2.0},
}};

const KindRow& rowOf(FormantBank::Kind kind) noexcept {
    return kKinds[static_cast<std::size_t>(kind)];
}

}  // namespace

void FormantBank::prepare(double rate, Kind k) noexcept {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
    kind = k;
    reset();
}

void FormantBank::reset() noexcept {
    target = 0.0f;
    current = 0.0f;
    amount = 0.0f;
    countdown = 0;
    design();
    clearStates();
}

void FormantBank::clearStates() noexcept {
    for (auto& side : filters) {
        for (auto& f : side) {
            f.reset();
        }
    }
    resting = false;  // decided again by the next sample
}

bool FormantBank::quiet() const noexcept {
    const std::size_t count = rowOf(kind).filterCount;
    for (const auto& side : filters) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!side[i].isTransparent() || !side[i].isSilent()) {
                return false;
            }
        }
    }
    return true;
}

void FormantBank::setTarget(float value) noexcept {
    const float limit = rowOf(kind).limit;
    target = std::isfinite(value) ? std::clamp(value, -limit, limit) : 0.0f;
}

void FormantBank::update() noexcept {
    const KindRow& row = rowOf(kind);
    current += std::clamp(target - current, -row.maxStep, row.maxStep);
    amount = std::clamp(row.amountScale * std::abs(current), 0.0f, 1.0f);
    if (current != designedFor) {
        design();
    }
}

void FormantBank::design() noexcept {
    designedFor = current;
    resting = false;
    const double c = current;
    // Both sides take the same coefficients: the left side is designed, the right one copies.
    auto& side = filters[0];
    {
        switch (kind) {
            case Kind::Shift:
                for (std::size_t i = 0; i < kFormants.size(); ++i) {
                    const Formant& f = kFormants[i];
                    const double moved = std::clamp(f.hz * std::exp2(c / 12.0), 75.0, 0.42 * sampleRate);
                    side[2 * i].designPeaking(sampleRate, std::min(f.hz, 0.4 * sampleRate), 0.85, -f.gainDb);
                    side[2 * i + 1].designPeaking(sampleRate, moved, 0.9, f.gainDb);
                }
                break;
            case Kind::Throat:
                for (std::size_t i = 0; i < kThroat.size(); ++i) {
                    const Band& b = kThroat[i];
                    const double hz = std::max(std::min(b.base + b.slope * c, 0.38 * sampleRate), b.floorHz);
                    side[i].designPeaking(sampleRate, hz, b.q + kThroatQPerUnit * std::abs(c), b.gainPerUnit * c);
                }
                break;
            case Kind::Vowel:
                for (std::size_t i = 0; i < kVowel.size(); ++i) {
                    const Band& b = kVowel[i];
                    const double open = (c + 1.0) / 2.0;
                    const double hz = std::max(std::min(b.base + b.slope * open, 0.4 * sampleRate), b.floorHz);
                    side[i].designPeaking(sampleRate, hz, b.q, b.gainPerUnit * std::abs(c));
                }
                break;
        }
    }
    for (std::size_t i = 0; i < kMaxFilters; ++i) {
        filters[1][i].copyCoefficients(filters[0][i]);
    }
}

void FormantBank::process(float& left, float& right) noexcept {
    const KindRow& row = rowOf(kind);
    if (countdown <= 0) {
        update();
        countdown = row.interval;
    }
    --countdown;
    // The shift bank rests while it is neutral; the other two always run.
    if (kind == Kind::Shift && amount <= 0.00001f) {
        return;
    }
    // At rest (neutral, every filter flat and silent) each filter passes its input as x + 0 and
    // stays silent, and the blend adds 0: the result is the input plus 0.
    if (resting && std::isfinite(left) && std::isfinite(right)) {
        left += 0.0f;
        right += 0.0f;
        return;
    }
    float* io[2] = {&left, &right};
    for (std::size_t s = 0; s < 2; ++s) {
        const float in = *io[s];
        float y = in;
        for (std::size_t i = 0; i < row.filterCount; ++i) {
            y = filters[s][i].process(y);
        }
        *io[s] = in + (y - in) * amount;
    }
    if (amount == 0.0f) {
        // Flat filters left ringing by a move back to neutral decay to silence.
        resting = quiet();
    }
}

}  // namespace morvaskelde::vudozizudiru
