/*
 * Sorts parameter ids by where their value goes and turns values into gain targets, routing
 * requests and settings fields. applyChangedRows walks every registry row, skips rows equal to the
 * last applied snapshot and hands the rest to applyRow. applyRow sorts the row by id and writes
 * either EngineSettings or GainTargets. Correction rows are only reported as due, and routing rows
 * are read separately through routingRequestFrom.
 */
#include "engine/ParameterApplication.h"

#include "frame/registry/ParameterIds.h"

namespace morvaskelde::vudozizudiru {
namespace {

constexpr bool within(std::uint32_t id, std::uint32_t first, std::uint32_t last) noexcept {
    return id >= first && id <= last;
}

bool changed(double now, double before) noexcept {
    // NaN compares unequal to everything, itself included, so it always counts as changed.
    return !(now == before);
}

}  // namespace

ParameterTarget parameterTargetOf(std::uint32_t id) noexcept {
    // Gain ids are taken as one contiguous range from kBypassId to kOutputRightGainId;
    // gainTargetsFrom loops over the same range.
    if (within(id, kBypassId, kOutputRightGainId)) {
        return ParameterTarget::Gain;
    }
    if (id == kOutputChannelModeId || id == kTunePlacementId) {
        return ParameterTarget::Routing;
    }
    // These checks run before the settings lookup, so an id in these ranges counts as Correction
    // even if findEngineSettingsField also knows it.
    if (within(id, 20, 44) || within(id, 50, 54) || within(id, 60, 63)) {
        return ParameterTarget::Correction;
    }
    if (findEngineSettingsField(id) != nullptr || within(id, 1300, 1319) || within(id, 1330, 1332)) {
        return ParameterTarget::Settings;
    }
    return ParameterTarget::Nothing;
}

void setGainTarget(GainTargets& gains, std::uint32_t id, double plainValue) noexcept {
    switch (id) {
        case kBypassId:
            // A plain value above 0.5 counts as on and sets the target to 0; 0.5 and below set 1.
            gains.bypass = plainValue > 0.5 ? 0.0f : 1.0f;
            break;
        case kInputGainId:
            gains.input = decibelsToGain(plainValue);
            break;
        case kOutputGainId:
            gains.output = decibelsToGain(plainValue);
            break;
        case kDryWetId:
            // Dry/wet arrives as a percentage: a plain value of 75 becomes a target of 0.75.
            gains.dryWet = static_cast<float>(plainValue * 0.01);
            break;
        case kOutputLeftGainId:
            gains.left = decibelsToGain(plainValue);
            break;
        case kOutputRightGainId:
            gains.right = decibelsToGain(plainValue);
            break;
        default:
            break;
    }
}

GainTargets gainTargetsFrom(const ParameterSnapshot& values) noexcept {
    GainTargets gains;
    for (std::uint32_t id = kBypassId; id <= kOutputRightGainId; ++id) {
        // Ids in the range that the switch does not name keep the default targets of a fresh
        // GainTargets.
        setGainTarget(gains, id, plainValueOf(values, id));
    }
    return gains;
}

RoutingRequest routingRequestFrom(const ParameterSnapshot& values) noexcept {
    RoutingRequest request;
    request.channelMode = truncatePlainValue(plainValueOf(values, kOutputChannelModeId));
    request.placement = truncatePlainValue(plainValueOf(values, kTunePlacementId));
    return request;
}

ParameterTarget applyRow(std::uint32_t id, double normalized, EngineSettings& settings, GainTargets& gains) noexcept {
    const ParameterTarget target = parameterTargetOf(id);
    if (target == ParameterTarget::Settings) {
        const double plain = normalizedToPlain(id, normalized);
        // Each settings row is offered to both writers with the same plain value.
        setEngineParameter(settings, id, plain);
        setDirectEngineParameter(settings, id, plain);
    } else if (target == ParameterTarget::Gain) {
        setGainTarget(gains, id, normalizedToPlain(id, normalized));
    }
    return target;
}

AppliedChanges applyChangedRows(const ParameterSnapshot& values, const ParameterSnapshot* applied,
                                EngineSettings& settings, GainTargets& gains) noexcept {
    AppliedChanges changes;
    // With no previous snapshot, both records are reported due even if no row maps to them.
    changes.settings = applied == nullptr;
    changes.correction = applied == nullptr;
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        // Values are compared as doubles, so a row holding NaN is applied again on every call.
        if (applied != nullptr && !changed(values[row], (*applied)[row])) {
            continue;
        }
        const auto id = static_cast<std::uint32_t>(descriptorAt(row).id);
        const ParameterTarget target = applyRow(id, values[row], settings, gains);
        // The flags only accumulate, so a single changed row of a kind is enough to report it.
        changes.settings = changes.settings || target == ParameterTarget::Settings;
        changes.correction = changes.correction || target == ParameterTarget::Correction;
    }
    return changes;
}

}  // namespace morvaskelde::vudozizudiru
