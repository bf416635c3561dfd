/*
 * Converts between the host's normalized values and each registry row's plain values, and answers
 * per-row questions: which rows are ms/sync, which ids are hidden or telemetry, what flags and
 * units the host sees, and which name a list value has. Every lookup goes from id to row through
 * rowById and then reads the static table. plainToNormalized and normalizedToPlain hand the nine
 * ms/sync rows to msSyncToNormalized and normalizedToMsSync, which ignore the rows' min and max.
 * Every other row is treated linearly between min and max. No function keeps state.
 */
#include "frame/registry/ParameterRegistry.h"

#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterTableInternal.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace morvaskelde::vudozizudiru {
namespace {

// Legacy indexes of the nine ms/sync rows; 117 (the reverb pre-delay) uses the long range.
constexpr std::array<std::int32_t, 9> kMsSyncIndexes = {6, 7, 12, 13, 16, 17, 21, 22, 117};
constexpr std::int32_t kLongMsSyncIndex = 117;

// Both ranges start at 0.1 ms at normalized 0. On the short range v = 0.39 gives 0.1 x 1200^0.5,
// about 3.46 ms, and v just below 0.78 gives nearly 120 ms.
struct MsSyncRange {
    double msMax;     // longest time in milliseconds
    double base;      // 10 x msMax: 0.1 x base^(v / 0.78) is the time at normalized v
    double logScale;  // 0.78 / ln(base)
};
constexpr MsSyncRange kShortMsSyncRange{120.0, 1200.0, 0.11001291213998811};
constexpr MsSyncRange kLongMsSyncRange{4000.0, 40000.0, 0.07360827466892439};

constexpr double kMsSyncMinMs = 0.1;
// Normalized values from here up are tempo divisions, below it milliseconds.
constexpr double kMsSyncSplit = 0.78;
// The largest double below 0.78: the longest time maps here, so that it stays a time.
constexpr double kLargestMsNormalized = 0x1.8f5c28f5c28f5p-1;
static_assert(kLargestMsNormalized < kMsSyncSplit);
constexpr double kInverseSplit = 1.282051282051282;          // 1 / 0.78
constexpr double kDivisionsPerUnit = 31.81818181818182;      // 7 / 0.22
constexpr double kFirstDivisionCentre = 0.7957142857142857;  // 0.78 + 0.5 x 0.22 / 7
constexpr double kDivisionWidth = 0.031428571428571424;      // 0.22 / 7
constexpr int kDivisionCount = 7;

// Rows whose parameter objects the host hides.
struct IdRange {
    std::int32_t first;
    std::int32_t last;
};
// Bounds are inclusive: 1044 and 1049 are both hidden.
constexpr std::array<IdRange, 2> kHiddenIds = {{{1044, 1049}, {1320, 1324}}};

constexpr std::array<IdRange, 4> kTelemetryIds = {{{901, 908}, {910, 923}, {3000, 3255}, {3300, 3303}}};

constexpr const char* kMsSyncHostUnits = "ms / sync";

const MsSyncRange& msSyncRange(std::int32_t legacyIndex) noexcept {
    return legacyIndex == kLongMsSyncIndex ? kLongMsSyncRange : kShortMsSyncRange;
}

// The id is widened to 64 bits so that an unsigned id from isTelemetryParameter and a signed
// descriptor id both compare by value against the int32 bounds.
bool inRanges(std::int64_t id, const auto& ranges) noexcept {
    return std::any_of(ranges.begin(), ranges.end(), [id](const IdRange& r) { return id >= r.first && id <= r.last; });
}

}  // namespace

std::uint64_t parameterRow(std::uint32_t id) noexcept {
    // Ids at or above the limit return the no-row marker before rowById is indexed, so any uint32
    // may be passed.
    return id < kParameterIdLimit ? rowById[id] : kParameterCount;
}

const ParameterDescriptor* findParameterDescriptor(std::uint32_t id) noexcept {
    const auto row = parameterRow(id);
    return row < kParameterCount ? &kParameterRegistry[row] : nullptr;
}

const ParameterDescriptor& descriptorAt(std::uint64_t row) noexcept {
    assert(row < kParameterCount);
    return kParameterRegistry[row];
}

bool isMsSyncIndex(std::int32_t legacyIndex) noexcept {
    return std::find(kMsSyncIndexes.begin(), kMsSyncIndexes.end(), legacyIndex) != kMsSyncIndexes.end();
}

// A non-finite plain becomes 0.1 ms, which maps to 0 because log(10 x 0.1) = 0. Any negative plain
// is a division: -3 gives n = 2 and 0.7957 + 2 x 0.0314 = 0.8586, the centre of the third segment.
// -0.3 is clamped up to the first division and -9 down to the seventh. A time of 12 ms on the
// short range gives log(120) x 0.1100 = 0.5267.
double msSyncToNormalized(std::int32_t legacyIndex, double plain) noexcept {
    if (!std::isfinite(plain)) {
        plain = kMsSyncMinMs;
    }
    if (plain < 0.0) {
        const double division = std::round(std::clamp(-plain, 1.0, double(kDivisionCount))) - 1.0;
        const double n = std::clamp(division, 0.0, double(kDivisionCount - 1));
        return kFirstDivisionCentre + n * kDivisionWidth;
    }
    const MsSyncRange& range = msSyncRange(legacyIndex);
    const double ms = std::clamp(plain, kMsSyncMinMs, range.msMax);
    // At msMax the logarithm lands on 0.78 itself, which would read back as the first division;
    // keep every time strictly on the millisecond side.
    return std::min(std::log(10.0 * ms) * range.logScale, kLargestMsNormalized);
}

// Divisions are found by rounding down to a segment. v = 0.8586 gives 0.0786 x 31.82 = 2.5, floor
// 2, plain -3. v = 1 gives 7, clamped to 6, plain -7. msSyncToNormalized writes segment centres,
// so a division that is read back lands mid-segment and survives small drift.
double normalizedToMsSync(std::int32_t legacyIndex, double normalized) noexcept {
    const double v = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    if (v >= kMsSyncSplit) {
        const double n =
            std::clamp(std::floor((v - kMsSyncSplit) * kDivisionsPerUnit), 0.0, double(kDivisionCount - 1));
        return -(n + 1.0);
    }
    return kMsSyncMinMs * std::pow(msSyncRange(legacyIndex).base, v * kInverseSplit);
}

// Toggles are not rounded here, so plain 0.3 on a toggle gives 0.3. A list such as id 41 (-1..19)
// rounds 2.4 to 2 and gives (2 + 1) / 20 = 0.15.
double plainToNormalized(std::uint32_t id, double plain) noexcept {
    const ParameterDescriptor* d = findParameterDescriptor(id);
    if (d == nullptr) {
        return 0.0;
    }
    double x = std::isfinite(plain) ? plain : d->defaultPlain;
    if (isMsSyncIndex(d->legacyIndex)) {
        return msSyncToNormalized(d->legacyIndex, x);
    }
    if (d->kind == kKindList) {
        x = std::round(x);
    }
    return std::clamp((x - d->min) / (d->max - d->min), 0.0, 1.0);
}

// On the key list (0..11), v = 0.5 gives 5.5, which rounds to 6. Toggles ignore min and max and
// return 0 or 1.
double normalizedToPlain(std::uint32_t id, double normalized) noexcept {
    const ParameterDescriptor* d = findParameterDescriptor(id);
    if (d == nullptr) {
        return 0.0;
    }
    if (!std::isfinite(normalized)) {
        return d->defaultPlain;
    }
    const double v = std::clamp(normalized, 0.0, 1.0);
    if (isMsSyncIndex(d->legacyIndex)) {
        return normalizedToMsSync(d->legacyIndex, v);
    }
    switch (d->kind) {
        case kKindToggle:
            return v >= 0.5 ? 1.0 : 0.0;
        case kKindList:
            return std::round(d->min + (d->max - d->min) * v);
        default:
            return d->min + (d->max - d->min) * v;
    }
}

double plainValueOf(const ParameterSnapshot& snapshot, std::uint32_t id) noexcept {
    const auto row = parameterRow(id);
    return row < kParameterCount ? normalizedToPlain(id, snapshot[row]) : 0.0;
}

// Ms/sync rows get their logarithmic position here, not the row's linear defaultNormalized.
void fillDefaultSnapshot(ParameterSnapshot& snapshot) noexcept {
    for (std::size_t r = 0; r < kParameterCount; ++r) {
        const ParameterDescriptor& d = kParameterRegistry[r];
        snapshot[r] = plainToNormalized(static_cast<std::uint32_t>(d.id), d.defaultPlain);
    }
}

// Scans the lists in order and stops at the first one with the row's id. The offset is formed in
// 64 bits so that an index near the int32 limits cannot overflow. On id 41 (first -1), index -1
// gives offset 0.
const char* choiceLabel(const ParameterDescriptor& descriptor, std::int32_t index) noexcept {
    for (const detail::ChoiceList& list : detail::kChoiceLists) {
        if (list.id == descriptor.id) {
            const std::int64_t offset = std::int64_t(index) - list.first;
            return offset >= 0 && offset < list.count ? list.labels[offset] : nullptr;
        }
    }
    return nullptr;
}

bool isTelemetryParameter(std::uint32_t id) noexcept {
    return inRanges(id, kTelemetryIds);
}

// The latency profile gets every flag false, so the host sees it as neither automatable, a list,
// the bypass nor hidden, even though its row is a list.
ParameterFlags parameterFlagsOf(const ParameterDescriptor& descriptor) noexcept {
    if (descriptor.id == static_cast<std::int32_t>(kLatencyProfileId)) {
        // Changing the latency profile restarts the component; the host must not automate it.
        return {};
    }
    ParameterFlags flags;
    flags.automatable = true;
    flags.list = descriptor.kind == kKindList;
    flags.bypass = descriptor.id == static_cast<std::int32_t>(kBypassId);
    flags.hidden = inRanges(descriptor.id, kHiddenIds);
    return flags;
}

const char* hostUnitsOf(const ParameterDescriptor& descriptor) noexcept {
    return isMsSyncIndex(descriptor.legacyIndex) ? kMsSyncHostUnits : descriptor.units;
}

}  // namespace morvaskelde::vudozizudiru
