#pragma once

// The parameter randomiser: a static table of rules says which parameters each lock group
// randomises and within which plain range. Randomising is a pure function of the rules, the
// groups asked for, the lock mask and a 32-bit random state held by the caller; it returns the
// normalized values to write, in the order in which they should be written, and allocates
// nothing.

#include "editor/LockGroups.h"
#include "frame/registry/ParameterRegistry.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvaskelde::vudozizudiru::gui {

struct RandomizeRule {
    std::uint32_t id;     // registry parameter id
    std::uint32_t group;  // lock group 0..28
    double min;           // plain range of the random value
    double max;
    std::uint8_t skip;  // 1: used only when flagged rules are asked for (key, scale, reference)
};

inline constexpr std::size_t kRandomizeRuleCount = 232;
// In table order; the rules of one group are drawn in this order.
extern const std::array<RandomizeRule, kRandomizeRuleCount> randomizeRules;

// Whether any rule belongs to the group.
bool lockGroupHasRules(std::int32_t group) noexcept;

struct ParameterValue {
    std::uint32_t id;
    double value;  // normalized
};

// Up to kParameterCount values of a fixed-size value object; values beyond it are not added.
struct ParameterValueSet {
    static constexpr std::size_t kCapacity = kParameterCount;

    std::array<ParameterValue, kCapacity> entries{};
    std::uint64_t count = 0;

    // Appends a value; false when the set is full.
    bool append(std::uint32_t id, double value) noexcept {
        if (count >= kCapacity)
            return false;
        entries[count++] = {id, value};
        return true;
    }
    bool empty() const noexcept { return count == 0; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(count); }
    const ParameterValue& operator[](std::size_t i) const noexcept { return entries[i]; }
    const ParameterValue* begin() const noexcept { return entries.data(); }
    const ParameterValue* end() const noexcept { return entries.data() + count; }
};

// One xorshift32 step (shifts 13, 17, 5). A state of 0 is first replaced by 0xA341316C, so the
// result, which also becomes the new state, is never 0.
std::uint32_t nextRandom(std::uint32_t& state) noexcept;

// Random values for the rules of one lock group, or of every group for -1, in table order.
// Rules of groups locked in lockMask are left out, and so are flagged rules when skipFlagged is
// set. Every rule drawn advances the state once. Toggle and list parameters get an integer of
// the rule's range with equal chances, the others a value of the range.
ParameterValueSet randomizeLockGroup(std::int32_t group, bool skipFlagged, std::uint32_t lockMask,
                                     std::uint32_t& state) noexcept;

// Random values for every group of groupMask that lockMask leaves free, group by group in
// ascending order, followed by the switch-on of each such group's enable toggle (once per
// toggle, in the order first met). A toggle is not switched on when its own group is locked:
// the reverb's EQ and echo groups share the main reverb switch, which a locked main reverb
// group keeps as it is.
ParameterValueSet randomizeLockGroups(std::uint32_t groupMask, bool skipFlagged, std::uint32_t lockMask,
                                      std::uint32_t& state) noexcept;

}  // namespace morvaskelde::vudozizudiru::gui
