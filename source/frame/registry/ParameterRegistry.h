#pragma once

// The parameter registry: one immutable row per host parameter, in a fixed row order, and the
// conversions between the host's normalized values (doubles in [0, 1]) and plain values (dB, ms,
// %, Hz, semitones, indices). Everything here is read-only static data and pure functions: the
// audio thread and the user-interface thread call them concurrently, and none of them allocates,
// locks or throws.

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvaskelde::vudozizudiru {

inline constexpr std::size_t kParameterCount = 324;
// Every parameter id is below this limit; every lookup rejects ids at or above it first.
inline constexpr std::uint32_t kParameterIdLimit = 2048;

enum ParameterKind : std::int32_t {
    kKindContinuous = 0,
    kKindToggle = 1,
    kKindList = 2,
};

struct ParameterDescriptor {
    std::int32_t id;           // host parameter id
    std::int32_t legacyIndex;  // slot in the engine's generic settings path, -1 for none
    const char* symbol;        // identifier text such as "kBypass"
    const char* title;         // title shown by the host
    const char* group;         // group name; each distinct group is one host unit
    const char* units;         // units text, "" for none
    double min;                // plain minimum
    double max;                // plain maximum
    double defaultPlain;
    // (defaultPlain - min) / (max - min), linear on every row (also the ms/sync rows). Only a
    // view without a controller reads it; everyone else uses plainToNormalized(id, defaultPlain).
    double defaultNormalized;
    std::int32_t kind;       // ParameterKind
    std::int32_t stepCount;  // 0 continuous, 1 toggle, max - min for lists
};

// The normalized values of all parameters in registry row order.
using ParameterSnapshot = std::array<double, kParameterCount>;

// The registry rows in row order.
extern const std::array<ParameterDescriptor, kParameterCount> kParameterRegistry;
// Entry i is the row of the parameter whose id is i, or kParameterCount where no row has id i.
extern const std::array<std::uint64_t, kParameterIdLimit> rowById;
// The tempo divisions of the ms/sync parameters; plain -1 is "1/64" ... plain -7 is "1/1".
extern const std::array<const char*, 7> syncDivisionLabels;

// Row of an id; kParameterCount when the id is at or above the limit or has no row.
std::uint64_t parameterRow(std::uint32_t id) noexcept;
// Descriptor of an id, or null when the id has no row.
const ParameterDescriptor* findParameterDescriptor(std::uint32_t id) noexcept;
// Descriptor of a row; the caller guarantees row < kParameterCount.
const ParameterDescriptor& descriptorAt(std::uint64_t row) noexcept;

// Plain value to normalized value. Unknown ids give 0; a non-finite plain value is replaced by
// the row's default; lists round halves away from zero; the result is clamped to [0, 1].
double plainToNormalized(std::uint32_t id, double plain) noexcept;
// Normalized value to plain value. Unknown ids give 0; a non-finite value gives the default;
// toggles switch on at 0.5; lists round halves away from zero.
double normalizedToPlain(std::uint32_t id, double normalized) noexcept;
// normalizedToPlain(id, snapshot[row of id]) for a known id, 0 otherwise.
double plainValueOf(const ParameterSnapshot& snapshot, std::uint32_t id) noexcept;
// Sets every value to its row's normalized default.
void fillDefaultSnapshot(ParameterSnapshot& snapshot) noexcept;

// The nine ms/sync parameters carry a time (plain >= 0, milliseconds) or a tempo division
// (plain -1 to -7) in one value. Normalized values below 0.78 are a logarithmic millisecond
// scale (0.1 ms up to 120 ms, or up to 4000 ms for the reverb pre-delay, legacy index 117);
// 0.78 to 1 are the seven divisions in equal segments.
bool isMsSyncIndex(std::int32_t legacyIndex) noexcept;
// Milliseconds always map strictly below 0.78, so that a time never reads back as a division.
double msSyncToNormalized(std::int32_t legacyIndex, double plain) noexcept;
double normalizedToMsSync(std::int32_t legacyIndex, double normalized) noexcept;

// Value name of a list value, or null when the row has no names or the index is outside its list.
const char* choiceLabel(const ParameterDescriptor& descriptor, std::int32_t index) noexcept;

// The read-only telemetry output parameters: 901..908, 910..923, 3000..3255 and 3300..3303.
bool isTelemetryParameter(std::uint32_t id) noexcept;

// How the host sees a registry parameter. The controller maps these onto the host's flags.
struct ParameterFlags {
    bool automatable = false;
    bool list = false;    // shown by the host as a list of values
    bool bypass = false;  // the plug-in's bypass switch
    bool hidden = false;  // not shown by the host
    friend bool operator==(const ParameterFlags&, const ParameterFlags&) = default;
};
// Every row is automatable except the latency profile (id 9), which carries no flag at all;
// list rows are lists; id 1 is the bypass; ids 1044..1049 and 1320..1324 are hidden.
ParameterFlags parameterFlagsOf(const ParameterDescriptor& descriptor) noexcept;
// Units text that the host shows: "ms / sync" on the nine ms/sync rows, else the row's units.
const char* hostUnitsOf(const ParameterDescriptor& descriptor) noexcept;

}  // namespace morvaskelde::vudozizudiru
