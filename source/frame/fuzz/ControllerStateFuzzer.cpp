// Fuzz target: the controller's state reader ('VGU1', version 5 written, versions 1 to 4 read and
// migrated). For any input:
// - it is accepted exactly when the format allows it (magic, a version 1 to 5, six values from
//   version 2 on, every field within its range), and nothing but those values decides the
//   result: bytes after them, and the lock bits of old versions that have no lock group any
//   more, change nothing;
// - a refused state changes nothing: the controller's state reads back byte for byte as before;
// - an accepted state reads back as a version-5 state holding a navigable module, a history mode
//   of 0 to 2, a zoom of 0 to 4 and lock groups 0 to 28 only; a version 4 or 5 state keeps its
//   fields as they were (a retired module aside), and the blob fed back reproduces itself byte
//   for byte.

#include <array>

#include "frame/Controller.h"
#include "frame/fuzz/FuzzSupport.h"

using namespace Steinberg;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::fuzz;

namespace {

constexpr std::uint32_t kMagic = 0x56475531;
// The modules a state can hold: the workspace modules 0 to 22 without the retired ones.
constexpr std::uint32_t kRetiredModules = (1u << 0) | (1u << 2) | (1u << 9) | (1u << 18) | (1u << 19);

std::uint32_t valueAt(const std::uint8_t* data, std::size_t i) {
    std::uint32_t v;
    std::memcpy(&v, data + 4 * i, 4);
    return v;
}

// Whether the format allows the bytes, read without the decoder under test.
bool allowed(const std::uint8_t* data, std::size_t size) {
    if (size < 12 || valueAt(data, 0) != kMagic)
        return false;
    const std::uint32_t version = valueAt(data, 1);
    if (version == 1)
        return true;
    if (version < 2 || version > 5 || size < 24)
        return false;
    const std::uint32_t module = valueAt(data, 3), history = valueAt(data, 4), zoom = valueAt(data, 5);
    switch (version) {
        case 2:
            return module <= 3 && zoom <= 2;  // the history mode sits in the last field
        case 3:
            return module < 28 && history <= 2 && zoom <= 4000000;
        default:
            return module <= 22 && history <= 2 && zoom <= 4000000;
    }
}

struct Fixture {
    IPtr<Controller> controller = Steinberg::owned(new Controller());

    Fixture() { FUZZ_CHECK(controller->initialize(nullptr) == kResultOk, "controller initialize"); }

    // A state that no accepted input leaves behind by chance.
    void restart() {
        controller->lockMask = 0x15555555;
        controller->workspace = {14, 1, 1.25};
    }

    // The state after reading `bytes` from the restart state.
    std::vector<std::uint8_t> stateAfter(const std::vector<std::uint8_t>& bytes) {
        restart();
        controller->setState(streamOf(bytes));
        return stateOf(*controller);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    f.restart();
    const std::vector<std::uint8_t> before = stateOf(*f.controller);
    FUZZ_CHECK(before.size() == 24, "getState wrote %zu bytes", before.size());

    const tresult read = f.controller->setState(streamOf(data, size));
    FUZZ_CHECK(read == kResultOk || read == kResultFalse, "setState gave %d", read);
    FUZZ_CHECK((read == kResultOk) == allowed(data, size), "setState gave %d for a state the format %s", read,
               allowed(data, size) ? "allows" : "refuses");
    const std::vector<std::uint8_t> after = stateOf(*f.controller);
    if (read != kResultOk) {
        FUZZ_CHECK(after == before, "a refused state changed the controller's state");
        return 0;
    }

    FUZZ_CHECK(after.size() == 24 && valueAt(after.data(), 0) == kMagic && valueAt(after.data(), 1) == 5,
               "getState wrote no version-5 state");
    const std::uint32_t lock = valueAt(after.data(), 2), module = valueAt(after.data(), 3);
    const std::uint32_t history = valueAt(after.data(), 4), zoom = valueAt(after.data(), 5);
    FUZZ_CHECK(lock <= 0x1FFFFFFF, "lock mask %#x has bits above group 28", lock);
    FUZZ_CHECK(module <= 22 && ((kRetiredModules >> module) & 1u) == 0, "module %u", module);
    FUZZ_CHECK(history <= 2, "history mode %u", history);
    FUZZ_CHECK(zoom <= 4000000, "zoom %u", zoom);

    const std::uint32_t version = valueAt(data, 1);
    const std::size_t used = version == 1 ? 12 : 24;
    const std::vector<std::uint8_t> input(data, data + size);
    if (size > used)
        FUZZ_CHECK(f.stateAfter({data, data + used}) == after, "bytes after the state changed what was read");
    if (version < 5 && (valueAt(data, 2) >> 15) != 0) {
        std::vector<std::uint8_t> lowBits = input;
        const std::uint32_t low = valueAt(data, 2) & 0x7FFF;
        std::memcpy(lowBits.data() + 8, &low, 4);
        FUZZ_CHECK(f.stateAfter(lowBits) == after, "old lock bits without a lock group changed what was read");
    }
    if (version >= 4 && ((kRetiredModules >> valueAt(data, 3)) & 1u) == 0) {
        FUZZ_CHECK(module == valueAt(data, 3) && history == valueAt(data, 4) && zoom == valueAt(data, 5),
                   "module %u, history %u, zoom %u read back as %u, %u, %u", valueAt(data, 3), valueAt(data, 4),
                   valueAt(data, 5), module, history, zoom);
        if (version == 5)
            FUZZ_CHECK(lock == (valueAt(data, 2) & 0x1FFFFFFF), "lock mask %#x read back as %#x", valueAt(data, 2),
                       lock);
    }

    FUZZ_CHECK(f.stateAfter(after) == after, "the controller's own state did not read back byte for byte");
    return 0;
}
