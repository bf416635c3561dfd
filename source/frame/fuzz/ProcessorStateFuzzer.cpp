// Fuzz target: the processor's state reader. A host hands setState whatever its project file
// holds, and the controller reads the same bytes through setComponentState. For any input:
// - the processor and the controller agree on whether the bytes are a state, and both agree with
//   an independent reading of the format (header, at most 4096 records, finite values; unknown
//   ids skipped, values clamped to [0, 1], the last record of an id wins);
// - a refused state changes nothing: the processor's state reads back byte for byte as before
//   and the controller's parameters keep their values;
// - an accepted state is what getState writes, and that blob fed back to setState reproduces
//   itself byte for byte; the controller's parameters hold the same values;
// - a few blocks processed after it give finite output within the output stage's limit and leave
//   the state as it was.

#include <array>
#include <optional>
#include <unordered_map>

#include "frame/Controller.h"
#include "frame/Processor.h"
#include "frame/ProcessorState.h"
#include "frame/fuzz/FuzzSupport.h"
#include "testhost/audioblock.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::fuzz;

namespace {

constexpr int32 kMaxBlock = 64;
constexpr std::array<int32, 3> kBlocks = {1, 2, 5};

template <class T>
T le(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);  // the machine is little-endian, as the format
    return value;
}

// Registry rows by id, from the rows themselves.
const std::unordered_map<std::int32_t, std::size_t>& rowOfId() {
    static const std::unordered_map<std::int32_t, std::size_t> rows = [] {
        std::unordered_map<std::int32_t, std::size_t> map;
        for (std::size_t row = 0; row < kParameterCount; ++row)
            map.emplace(descriptorAt(row).id, row);
        return map;
    }();
    return rows;
}

// The values a state blob holds by the format, or nothing when the bytes are no state.
std::optional<ParameterSnapshot> expectedValues(const std::uint8_t* data, std::size_t size) {
    if (size < 12 || le<std::int32_t>(data) != kProcessorStateMagic || le<std::int32_t>(data + 4) != 1)
        return std::nullopt;
    const std::uint32_t count = le<std::uint32_t>(data + 8);
    if (count > 4096 || size < 12 + 12 * std::size_t{count})
        return std::nullopt;
    static const ParameterSnapshot defaults = [] {
        ParameterSnapshot d;
        fillDefaultSnapshot(d);
        return d;
    }();
    ParameterSnapshot values = defaults;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t id = le<std::int32_t>(data + 12 + 12 * i);
        const double value = le<double>(data + 16 + 12 * i);
        if (!std::isfinite(value))
            return std::nullopt;
        if (const auto row = rowOfId().find(id); row != rowOfId().end())
            values[row->second] = std::clamp(value, 0.0, 1.0);
    }
    return values;
}

std::vector<std::uint8_t> blobOf(const ParameterSnapshot& values) {
    IPtr<testhost::ByteStream> stream = owned(new testhost::ByteStream());
    FUZZ_CHECK(writeProcessorState(stream, values) == kResultOk, "writing a state failed");
    return stream->bytes();
}

ParameterSnapshot controllerValues(Controller& controller) {
    ParameterSnapshot values;
    for (std::size_t row = 0; row < kParameterCount; ++row)
        values[row] = controller.getParamNormalized(static_cast<ParamID>(descriptorAt(row).id));
    return values;
}

struct Fixture {
    IPtr<Processor> processor = owned(new Processor());
    IPtr<Controller> controller = Steinberg::owned(new Controller());
    testhost::AudioBlock block{{2, 2}, {2}, kMaxBlock};
    float bound = outputBound();

    Fixture() {
        FUZZ_CHECK(processor->initialize(nullptr) == kResultOk, "processor initialize");
        FUZZ_CHECK(controller->initialize(nullptr) == kResultOk, "controller initialize");
        ProcessSetup setup{kRealtime, kSample32, kMaxBlock, 48000.0};
        FUZZ_CHECK(processor->setupProcessing(setup) == kResultOk, "setupProcessing");
        FUZZ_CHECK(processor->setActive(true) == kResultOk, "setActive");
        FUZZ_CHECK(processor->setProcessing(true) == kResultOk, "setProcessing");
        block.setTempo(120.0);
    }

    void processBlocks() {
        std::uint64_t n = 0;
        for (const int32 size : kBlocks) {
            for (int32 i = 0; i < size; ++i, ++n) {
                const float voice = 0.5f * std::sin(0.0575f * static_cast<float>(n));
                block.input(0, 0)[i] = voice;
                block.input(0, 1)[i] = -voice;
                block.input(1, 0)[i] = 0.25f * voice;
                block.input(1, 1)[i] = 0.25f * voice;
            }
            block.outputChanges().clear();
            ProcessData& data = block.prepare(size);
            FUZZ_CHECK(processor->process(data) == kResultOk, "process refused a block of %d", size);
            for (int32 c = 0; c < 2; ++c) {
                for (int32 i = 0; i < size; ++i) {
                    const float y = block.output(0, c)[i];
                    FUZZ_CHECK(std::isfinite(y) && std::fabs(y) <= bound, "output %g at channel %d sample %d", y, c, i);
                }
            }
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each input starts from the state the last accepted one left: restoring the defaults first
    // would cost more than the rest.
    Fixture& f = fixture();
    const std::vector<std::uint8_t> before = stateOf(*f.processor);
    const ParameterSnapshot mirroredBefore = controllerValues(*f.controller);

    const std::optional<ParameterSnapshot> expected = expectedValues(data, size);
    const tresult read = f.processor->setState(streamOf(data, size));
    const tresult mirrored = f.controller->setComponentState(streamOf(data, size));
    FUZZ_CHECK(read == kResultOk || read == kResultFalse, "setState gave %d", read);
    FUZZ_CHECK(mirrored == read, "setState gave %d, setComponentState %d", read, mirrored);
    FUZZ_CHECK((read == kResultOk) == expected.has_value(), "setState gave %d for a blob that is%s a state", read,
               expected ? "" : " not");

    if (read != kResultOk) {
        FUZZ_CHECK(stateOf(*f.processor) == before, "a refused state changed the processor's state");
        FUZZ_CHECK(controllerValues(*f.controller) == mirroredBefore, "a refused state changed the controller");
        return 0;
    }

    const std::vector<std::uint8_t> saved = stateOf(*f.processor);
    FUZZ_CHECK(saved == blobOf(*expected), "getState does not write the values the state holds");
    FUZZ_CHECK(controllerValues(*f.controller) == *expected, "the controller holds other values than the state");
    FUZZ_CHECK(f.processor->setState(streamOf(saved)) == kResultOk, "the processor refused its own state");
    FUZZ_CHECK(stateOf(*f.processor) == saved, "the processor's own state did not read back byte for byte");

    f.processBlocks();
    FUZZ_CHECK(stateOf(*f.processor) == saved, "processing without parameter changes changed the state");
    return 0;
}
