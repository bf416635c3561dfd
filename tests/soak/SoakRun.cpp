/*
 * Drives one Processor through the soak described in SoakRun.h, and every random choice the driver
 * makes comes from one generator seeded with options.seed. runSoak builds a Soak, which
 * initializes the processor and collects the automatable ids, then calls segment until a segment
 * or wall-clock limit is reached or a segment fails. Each segment calls restart, then
 * measureLatency on the bypassed processor, then randomBlock until its sample budget is spent,
 * with a restoreRandomState now and then between blocks. Every block goes through process, which
 * counts allocations and locks around the call and checks outputs and telemetry. Each check
 * reports through fail, which keeps only the first message in the shared SoakReport.
 */
#include "SoakRun.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "frame/Messages.h"
#include "frame/Processor.h"
#include "frame/ProcessorState.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"
#include "pitch/PitchLimits.h"
#include "testhost/audioblock.h"
#include "testhost/bytestream.h"
#include "testhost/hostapplication.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace morvaskelde::vudozizudiru::soak {

namespace {

// The largest block size. It is the maxSamplesPerBlock of every setup and the capacity of the test
// block, so blockSize never returns more.
constexpr int32 kMaxBlock = 4096;
// The named rates come first, one per segment, so that even a short run meets each of them.
constexpr std::array<double, 9> kNamedRates = {22050, 176400, 16000, 44100, 192000, 48000, 32000, 88200, 96000};
// The impulse of the latency measurement. measureLatency requires it to come out unchanged, so it
// must be a normal float within the +-8 clamp.
constexpr float kImpulse = 0.5f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The values a burst fills samples with. NaN and the infinities must come out as 0. The huge
// finite values and 8.5 must be clamped to +-8. 1e-40 is a denormal, which sanitising reads as
// zero.
constexpr std::array<float, 9> kBurstValues = {kNaN, kInf,  -kInf, 1e30f, -1e30f, std::numeric_limits<float>::max(),
                                               8.5f, -1e6f, 1e-40f};

using Rng = std::mt19937_64;

// Joins a label and a value for failure messages: describe("output", 9.5) gives "output 9.500000".
std::string describe(const char* what, double value) {
    return std::string(what) + " " + std::to_string(value);
}

// Holds one processor, its test block and the random generator for the whole run. Segments share
// them, so the state a segment ends with is what restart reads at the start of the next one.
class Soak {
public:
    // Initializes the processor with no host context and records every parameter flagged
    // automatable. The deck starts as that list in registry order, and it is shuffled only once
    // the first pass is used up.
    Soak(const SoakOptions& options, SoakReport& report) : options(options), report(report), rng(options.seed) {
        processor->initialize(nullptr);
        for (std::size_t row = 0; row < kParameterCount; ++row) {
            if (parameterFlagsOf(descriptorAt(row)).automatable)
                automatable.push_back(static_cast<std::uint32_t>(descriptorAt(row).id));
        }
        deck = automatable;
        automated.assign(kParameterCount, false);
        report.automatableParameters = automatable.size();
        report.outputLimit = limit;
    }

    // Stops processing and deactivates before terminate, in the reverse of the order that restart
    // brings the processor up in.
    ~Soak() {
        processor->setProcessing(false);
        processor->setActive(false);
        processor->terminate();
    }

    // One segment: restart with a new setup, measure the latency, process random audio.
    bool segment() {
        // The index is the count of segments already completed. The first nine segments therefore
        // take the named rates in order and profiles 0, 1, 2, 0, ...; index 4, for example, gives
        // 192000 Hz and profile 1. Later segments draw a rounded random rate between
        // kLowestSampleRate and kHighestSampleRate, and a random profile.
        const std::uint64_t index = report.segments;
        const double rate = index < kNamedRates.size() ? kNamedRates[index]
                                                       : std::round(uniform(kLowestSampleRate, kHighestSampleRate));
        const int profile = static_cast<int>(index < kNamedRates.size() ? index % 3 : below(3));
        if (!restart(rate, profile) || !measureLatency())
            return false;

        // restart engaged the bypass in the restored state. This flag lets addAutomation take the
        // bypass out once, with a point at 0.
        bypassed = true;
        // Example: 0.5 s drawn at 44100 Hz gives a budget of 22050 samples, and the last block is
        // cut to what remains.
        const auto budget =
            static_cast<std::uint64_t>(uniform(options.shortestSegmentSeconds, options.longestSegmentSeconds) * rate);
        for (std::uint64_t done = 0; done < budget;) {
            const int32 size = static_cast<int32>(std::min<std::uint64_t>(blockSize(), budget - done));
            // About one block in fifty first gets a random state restored, so that block is
            // processed under the new values.
            if (chance(0.02) && !restoreRandomState())
                return false;
            if (!randomBlock(size))
                return false;
            done += static_cast<std::uint64_t>(size);
        }
        // The counters move only after the whole segment held. A failing segment is therefore not
        // counted, and fail reports it by its index, report.segments.
        ++report.segments;
        ++report.segmentsPerProfile[profile];
        // A lowestRate of 0 means no segment has completed yet, so the first rate sets it.
        report.lowestRate = report.lowestRate == 0.0 ? rate : std::min(report.lowestRate, rate);
        report.highestRate = std::max(report.highestRate, rate);
        return true;
    }

private:
    // uniform draws from [a, b). below(n) draws from 0..n-1 and needs n >= 1. chance(p) is true
    // with probability p.
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }

    // Keeps only the first failure and always returns false, so a caller can write return
    // fail(...) and the first cause stays in the report. A message reads, for example, "segment 3
    // (44100.000000 Hz, side chain, mono): ...".
    bool fail(std::string what) {
        if (report.failure.empty())
            report.failure = "segment " + std::to_string(report.segments) + " (" + std::to_string(rate) + " Hz, " +
                             (sidechainBus ? "side chain, " : "") + (monoVoice ? "mono" : "stereo") + "): " + what;
        return false;
    }

    // Block sizes from 1 to 4096: single samples, odd sizes small and large, and full blocks.
    int32 blockSize() {
        // The probabilities are: 10% a single sample, 20% a size from 1 to 16, 30% an odd size
        // from 1 to 511, 30% any size from 1 to 4096, and 10% exactly 4096.
        const double kind = uniform(0.0, 1.0);
        if (kind < 0.1)
            return 1;
        if (kind < 0.3)
            return static_cast<int32>(1 + below(16));
        if (kind < 0.6)
            return static_cast<int32>(2 * below(256) + 1);
        if (kind < 0.9)
            return static_cast<int32>(1 + below(kMaxBlock));
        return kMaxBlock;
    }

    // Serialises the processor's current state into a fresh stream and returns its bytes; restart
    // and restoreRandomState edit these bytes and then restore them.
    std::vector<std::uint8_t> state() {
        IPtr<testhost::ByteStream> stream = owned(new testhost::ByteStream());
        processor->getState(stream);
        return stream->bytes();
    }

    // True only if setState returns kResultOk.
    bool restore(const std::vector<std::uint8_t>& bytes) {
        IPtr<testhost::ByteStream> stream = owned(new testhost::ByteStream(bytes));
        return processor->setState(stream) == kResultOk;
    }

    // What a host does when the controller asks for a restart after a profile request: stop,
    // restore the project's state (here the current values with the bypass engaged, so that the
    // output's delay can be measured from the first sample), pass the request on, set the buses
    // and the setup, and start again.
    bool restart(double newRate, int profile) {
        // The rate and bus choices are stored before any step can fail, so fail's message
        // describes the setup being tried. A side chain is used in about half the segments and a
        // mono voice in about a quarter.
        rate = newRate;
        sidechainBus = chance(0.5);
        monoVoice = chance(0.25);
        processor->setProcessing(false);
        processor->setActive(false);

        // The current values are kept and only the bypass is set to 1.0, so the measurement starts
        // from the values the previous segment ended with.
        std::vector<std::uint8_t> bytes = state();
        if (!setProcessorStateValue(bytes, kBypassId, 1.0) || !restore(bytes))
            return fail("the processor refused its own state");
        IPtr<testhost::Message> request = owned(new testhost::Message());
        request->setMessageID(kProfileRequestMessageId);
        request->getAttributes()->setInt(kProfileRequestAttribute, profile);
        if (processor->notify(request) != kResultOk)
            return fail("the profile request was refused");

        // The main input is mono or stereo, and the side chain is always stereo. Only one input
        // bus is passed when there is no side chain, and the side-chain bus is activated or
        // deactivated to match.
        SpeakerArrangement inputs[2] = {monoVoice ? SpeakerArr::kMono : SpeakerArr::kStereo, SpeakerArr::kStereo};
        SpeakerArrangement output = SpeakerArr::kStereo;
        if (processor->setBusArrangements(inputs, sidechainBus ? 2 : 1, &output, 1) != kResultOk)
            return fail("the bus arrangement was refused");
        processor->activateBus(kAudio, kInput, 1, sidechainBus);
        // Realtime processing, 32-bit samples and blocks of up to kMaxBlock, at the segment's
        // rate.
        ProcessSetup setup{kRealtime, kSample32, kMaxBlock, rate};
        if (processor->setupProcessing(setup) != kResultOk || processor->setActive(true) != kResultOk ||
            processor->setProcessing(true) != kResultOk)
            return fail("the processor could not be prepared");
        // Reads the latency-profile value back out of a fresh state and compares it, by exact
        // equality, with the normalized value of the requested profile.
        if (valueOf(state(), kLatencyProfileId) != plainToNormalized(kLatencyProfileId, profile))
            return fail("the requested profile was not applied");
        return true;
    }

    // Reads one parameter's value from raw state bytes. The row's record is taken to start at 12 +
    // 12 * row, and its value is the double 4 bytes into it; row 2, for example, gives a record at
    // 36 and a value in bytes 40 to 47. If the bytes end before the record does, -1.0 comes back.
    static double valueOf(const std::vector<std::uint8_t>& bytes, std::uint32_t id) {
        const std::size_t at = 12 + 12 * parameterRow(id);
        double value = -1.0;
        if (bytes.size() >= at + 12)
            std::memcpy(&value, bytes.data() + at + 4, sizeof value);
        return value;
    }

    // The bypassed output is the input delayed by the latency and sanitised (non-finite samples
    // as 0, the rest clamped to +-8), exactly: an impulse at the first sample must come out at the
    // reported latency and nowhere else, and the bursts sent after it must come out sanitised.
    bool measureLatency() {
        const auto latency = static_cast<std::uint64_t>(processor->getLatencySamples());
        // The window is the latency plus 64 to 263 more frames, so the impulse and some sanitised
        // samples after it fall inside. sent holds 2 * window floats, left and right interleaved:
        // latency 256 and a draw of 100 give 420 frames, or 840 floats.
        const std::uint64_t window = latency + 64 + below(200);
        sent.assign(2 * window, 0.0f);
        // Bursts land only at frame 16 or later, so the impulse at frame 0 stays the first
        // non-zero sample. A mono voice's right slot copies its left one, because with one input
        // channel the left input feeds both outputs.
        sent[0] = sent[1] = kImpulse;
        for (int burst = 0; burst < 8; ++burst) {
            const std::uint64_t at = 16 + below(window - 16);
            sent[2 * at] = kBurstValues[below(kBurstValues.size())];
            sent[2 * at + 1] = monoVoice ? sent[2 * at] : static_cast<float>(uniform(-9.0, 9.0));
        }
        measured.clear();
        for (std::uint64_t done = 0; done < window;) {
            const int32 size = static_cast<int32>(std::min<std::uint64_t>(blockSize(), window - done));
            // Not hostile, so the context stays on at 120 bpm with no silence flags; the side
            // chain is left out only when the segment has no side-chain bus.
            ProcessData& data = prepareBlock(size, false);
            for (int32 i = 0; i < size; ++i) {
                block.input(0, 0)[i] = sent[2 * (done + i)];
                block.input(0, 1)[i] = sent[2 * (done + i) + 1];
            }
            // The side chain carries noise, so any key that reaches the bypassed output breaks the
            // exact comparison below.
            fillNoise(block.input(1, 0), size, 0.5f);
            fillNoise(block.input(1, 1), size, 0.5f);
            if (!process(data))
                return false;
            for (int32 i = 0; i < size; ++i) {
                measured.push_back(block.output(0, 0)[i]);
                measured.push_back(block.output(0, 1)[i]);
            }
            done += static_cast<std::uint64_t>(size);
        }
        // Denormal samples read as zero while the processor runs.
        const auto sanitised = [](float x) {
            return std::isfinite(x) && std::fabs(x) >= std::numeric_limits<float>::min() ? std::clamp(x, -8.0f, 8.0f)
                                                                                         : 0.0f;
        };
        // arrival is the first frame whose left output is non-zero, and it must be exactly the
        // reported latency and carry the impulse unchanged. With latency 256, output that starts
        // at frame 256 with 0.5 passes; output that starts at frame 255 fails.
        std::uint64_t arrival = 0;
        while (arrival < window && measured[2 * arrival] == 0.0f)
            ++arrival;
        if (arrival != latency || measured[2 * arrival] != kImpulse)
            return fail("reported latency " + std::to_string(latency) + ", the bypassed impulse arrived at " +
                        (arrival < window
                             ? std::to_string(arrival) + " with the value " + std::to_string(measured[2 * arrival])
                             : std::string("none")));
        // Every interleaved sample is compared exactly. latency frames are 2 * latency floats, so
        // output i must be the sanitised input at i - 2 * latency, and zero before that.
        for (std::uint64_t i = 0; i < 2 * window; ++i) {
            const float expected = i >= 2 * latency ? sanitised(sent[i - 2 * latency]) : 0.0f;
            if (measured[i] != expected)
                return fail("bypassed, the input " + std::to_string(i >= 2 * latency ? sent[i - 2 * latency] : 0.0f) +
                            " came out as " + std::to_string(measured[i]) + ", not " + std::to_string(expected));
        }
        return true;
    }

    // A state as a host restores it between blocks (a preset loaded while playing).
    bool restoreRandomState() {
        // Every parameter except the latency profile gets a random normalized value. The profile
        // stays the one that restart checked, and the latency measured for the segment goes with
        // it.
        std::vector<std::uint8_t> bytes = state();
        for (std::size_t row = 0; row < kParameterCount; ++row) {
            if (descriptorAt(row).id != static_cast<std::int32_t>(kLatencyProfileId))
                setProcessorStateValue(bytes, static_cast<std::uint32_t>(descriptorAt(row).id), uniform(0.0, 1.0));
        }
        if (!restore(bytes))
            return fail("a state was refused");
        ++report.restoredStates;
        return true;
    }

    // Resets the block first (no parameter changes, no silence flags, context on at 120 bpm), so
    // nothing carries over from the previous block. Hostile blocks may then drop the context, take
    // an odd or random tempo, or set a random 2-bit silence mask on either bus.
    ProcessData& prepareBlock(int32 size, bool hostile) {
        block.inputChanges().clear();
        block.outputChanges().clear();
        for (int32 bus = 0; bus < 2; ++bus)
            block.setInputSilence(bus, 0);
        block.enableContext(true);
        block.setTempo(120.0);
        if (hostile) {
            if (chance(0.1))
                block.enableContext(false);
            else if (chance(0.1))
                block.setTempo(std::array<double, 6>{0.0, -20.0, 1e9, std::numeric_limits<double>::quiet_NaN(), 19.9,
                                                     400.1}[below(6)]);
            else if (chance(0.2))
                block.setTempo(uniform(40.0, 240.0));
            if (chance(0.1))
                block.setInputSilence(0, below(4));
            if (chance(0.1))
                block.setInputSilence(1, below(4));
        }
        ProcessData& data = block.prepare(size);
        // A mono voice is passed with one channel on the main bus, whatever the block's buffers
        // hold.
        if (monoVoice)
            data.inputs[0].numChannels = 1;
        // The side chain is left out when the segment has no side-chain bus, and on a tenth of
        // hostile blocks when it has one. Half the time this passes one input bus, and half the
        // time a bus with no channels. A few other hostile blocks pass the side chain with one
        // channel only.
        if (!sidechainBus || (hostile && chance(0.1))) {
            // A host passes an inactive bus without channels, or not at all.
            if (chance(0.5))
                data.numInputs = 1;
            else
                data.inputs[1].numChannels = 0;
        } else if (hostile && chance(0.05)) {
            data.inputs[1].numChannels = 1;
        }
        return data;
    }

    // Fills a channel with uniform noise in [-amplitude, amplitude].
    void fillNoise(float* samples, int32 size, float amplitude) {
        std::uniform_real_distribution<float> noise(-amplitude, amplitude);
        for (int32 i = 0; i < size; ++i)
            samples[i] = noise(rng);
    }

    // A voice-like tone with vibrato and breath, at a level that changes from block to block.
    void fillVoice(int32 size) {
        // One block in ten sets a level of 2 to 12, far past full scale; the others set 0 to 1.2.
        // clock and phase are never reset, so the tone runs on across blocks. Its frequency
        // wobbles by 1% at 5.5 Hz around pitch, and the right channel is 0.9 of the left, each
        // with its own breath noise.
        const float level = static_cast<float>(chance(0.1) ? uniform(2.0, 12.0) : uniform(0.0, 1.2));
        std::uniform_real_distribution<float> breath(-0.02f, 0.02f);
        for (int32 i = 0; i < size; ++i) {
            const double t = static_cast<double>(clock++) / rate;
            const double f = pitch * (1.0 + 0.01 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
            // Keeps the phase within one turn, so it does not grow over a long run. One
            // subtraction is enough while a step stays below a full turn.
            phase += 2.0 * std::numbers::pi * f / rate;
            if (phase > 2.0 * std::numbers::pi)
                phase -= 2.0 * std::numbers::pi;
            const float y = level * static_cast<float>(0.6 * std::sin(phase) + 0.25 * std::sin(2.0 * phase));
            block.input(0, 0)[i] = y + breath(rng);
            block.input(0, 1)[i] = 0.9f * y + breath(rng);
        }
        // After the block, one time in twenty the pitch jumps to a new value from 80 to 900 Hz.
        // Half the time the key is noise of up to 1.5; otherwise it is silent.
        if (chance(0.05))
            pitch = uniform(80.0, 900.0);
        const float key = static_cast<float>(chance(0.5) ? uniform(0.0, 1.5) : 0.0);
        fillNoise(block.input(1, 0), size, key);
        fillNoise(block.input(1, 1), size, key);
    }

    // NaN, infinities and huge values in a run of samples of one or more channels.
    void addBurst(int32 size) {
        // The burst starts at a random sample and runs for up to 64 samples, never past the block.
        // channels is a non-zero 4-bit mask in which bit c selects bus c / 2 and channel c % 2;
        // mask 5, for example, fills voice L and key L.
        const int32 start = static_cast<int32>(below(static_cast<std::uint64_t>(size)));
        const int32 length = std::min<int32>(size - start, static_cast<int32>(1 + below(64)));
        const std::uint64_t channels = 1 + below(15);  // bits: voice L, voice R, key L, key R
        const float value = kBurstValues[below(kBurstValues.size())];
        for (int32 c = 0; c < 4; ++c) {
            if ((channels >> c) & 1)
                std::fill_n(block.input(c / 2, c % 2) + start, length, value);
        }
        ++report.bursts;
    }

    // Deals the automatable ids like a deck of cards: each id comes up once per pass, and the deck
    // is reshuffled when a pass ends, so the automation is spread evenly over the parameters.
    std::uint32_t nextAutomated() {
        if (deckPosition == deck.size()) {
            std::shuffle(deck.begin(), deck.end(), rng);
            deckPosition = 0;
        }
        return deck[deckPosition++];
    }

    // 15% of values are an end of the range, 3% fall outside it (below 0, above 1, NaN or
    // infinity), and the rest are uniform in [0, 1).
    double automationValue() {
        const double kind = uniform(0.0, 1.0);
        if (kind < 0.15)
            return chance(0.5) ? 0.0 : 1.0;
        if (kind < 0.18)
            return std::array<double, 4>{-0.25, 1.75, std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity()}[below(4)];
        return uniform(0.0, 1.0);
    }

    // Points of one parameter in a block, mostly in order of their offsets (as hosts send them),
    // now and then out of order or outside the block.
    void automate(std::uint32_t id, int32 size, int points) {
        // Every caller passes at least one point, so offsets.back() exists. The offsets are sorted
        // except one time in twenty. One time in fifty the last offset is moved to size or -1,
        // just outside the block.
        std::vector<int32>& offsets = offsetScratch;
        offsets.clear();
        for (int p = 0; p < points; ++p)
            offsets.push_back(static_cast<int32>(below(static_cast<std::uint64_t>(size))));
        if (!chance(0.05))
            std::sort(offsets.begin(), offsets.end());
        if (chance(0.02))
            offsets.back() = chance(0.5) ? size : -1;
        for (const int32 offset : offsets)
            block.inputChanges().addPoint(id, offset, automationValue());
        report.automationPoints += static_cast<std::uint64_t>(points);
        // Marks the row, so that parametersAutomated counts distinct parameters.
        automated[parameterRow(id)] = true;
    }

    void addAutomation(int32 size) {
        // While the bypass is still engaged, each block takes it out with probability 0.3 at a
        // random offset. The flag keeps the point from being sent twice.
        if (bypassed && chance(0.3)) {
            // Take the bypass out within the first blocks after the measurement.
            block.inputChanges().addPoint(kBypassId, static_cast<int32>(below(static_cast<std::uint64_t>(size))), 0.0);
            bypassed = false;
        }
        // 3% of blocks are storms: 200 parameters with 4 points each, 800 points in all. Other
        // blocks automate 0 to 8 parameters with 1 to 3 points each, or 1 to 40 points one time in
        // ten.
        const bool storm = chance(0.03);
        const int parameters = storm ? 200 : static_cast<int>(below(9));
        for (int p = 0; p < parameters; ++p) {
            const int points =
                storm ? 4 : (chance(0.1) ? static_cast<int>(1 + below(40)) : static_cast<int>(1 + below(3)));
            automate(nextAutomated(), size, points);
        }
    }

    bool process(ProcessData& data) {
        tresult result;
        std::size_t allocations, locks;
        {
            morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter allocationCounter;
            morvaskelde::vudozizudiru::test_support::ScopedLockCounter lockCounter;
            result = processor->process(data);
            allocations = allocationCounter.allocations();
            locks = lockCounter.locks();
        }
        if (result != kResultOk)
            return fail("a block of " + std::to_string(data.numSamples) + " samples was refused");
        if (allocations != 0)
            return fail(std::to_string(allocations) + " allocations in a block of " + std::to_string(data.numSamples));
        if (locks != 0)
            return fail(std::to_string(locks) + " locks in a block of " + std::to_string(data.numSamples));
        // Both output channels must be finite and within limit, and the largest magnitude seen is
        // kept for the report.
        for (int32 c = 0; c < 2; ++c) {
            for (int32 i = 0; i < data.numSamples; ++i) {
                const float y = block.output(0, c)[i];
                if (!std::isfinite(y) || std::fabs(y) > limit)
                    return fail(describe("output", y) + " at sample " + std::to_string(i) + " of a block of " +
                                std::to_string(data.numSamples));
                report.largestOutput = std::max(report.largestOutput, std::fabs(y));
            }
        }
        // Every point that the processor sends back as an output parameter change must be a finite
        // normalized value in [0, 1].
        testhost::ParameterChanges& telemetry = block.outputChanges();
        for (int32 q = 0; q < telemetry.getParameterCount(); ++q) {
            IParamValueQueue* queue = telemetry.getParameterData(q);
            for (int32 p = 0; queue != nullptr && p < queue->getPointCount(); ++p) {
                int32 offset = 0;
                ParamValue value = 0.0;
                queue->getPoint(p, offset, value);
                if (!std::isfinite(value) || value < 0.0 || value > 1.0)
                    return fail(describe("telemetry value", value) + " for id " +
                                std::to_string(queue->getParameterId()));
            }
        }
        // The counters move only once every check on the block has held.
        ++report.blocks;
        report.samples += static_cast<std::uint64_t>(data.numSamples);
        report.audioSeconds += static_cast<double>(data.numSamples) / rate;
        return true;
    }

    bool randomBlock(int32 size) {
        // The order matters. The voice and the bursts are written first. Then every channel
        // flagged silent is filled with NaN, so the processor must ignore a flagged channel's
        // contents. Automation is added last, and then the block is processed.
        ProcessData& data = prepareBlock(size, true);
        fillVoice(size);
        if (chance(0.15))
            addBurst(size);
        for (int32 bus = 0; bus < 2; ++bus) {
            // A host may leave anything in a channel it flags silent.
            for (int32 c = 0; c < 2; ++c) {
                if ((data.inputs[bus].silenceFlags >> c) & 1)
                    std::fill_n(block.input(bus, c), size, kNaN);
            }
        }
        addAutomation(size);
        if (!process(data))
            return false;
        // Recounted after each block from the per-row flags.
        report.parametersAutomated = static_cast<std::uint64_t>(std::count(automated.begin(), automated.end(), true));
        return true;
    }

    // These refer to the caller's objects and must outlive the Soak, as they do in runSoak.
    const SoakOptions& options;
    SoakReport& report;
    Rng rng;
    // The processor and the block are built before the constructor body runs, and the constructor
    // initializes the processor.
    IPtr<Processor> processor = owned(new Processor());
    // Used as two stereo inputs (voice, key) and one stereo output of kMaxBlock samples, as the
    // input(bus, channel) and output(0, channel) calls in this file use it.
    testhost::AudioBlock block{{2, 2}, {2}, kMaxBlock};
    // Computed once, and copied into the report by the constructor.
    const float limit = outputLimit();

    std::vector<std::uint32_t> automatable;
    std::vector<std::uint32_t> deck;
    std::size_t deckPosition = 0;
    std::vector<bool> automated;
    std::vector<int32> offsetScratch;
    std::vector<float> sent;      // the voice of the latency measurement, channels interleaved
    std::vector<float> measured;  // its output, channels interleaved

    // The setup of the current segment. restart overwrites it, and fail reads it for its message.
    double rate = 48000.0;
    bool sidechainBus = false;
    bool monoVoice = false;
    bool bypassed = true;
    // The voice generator's state, carried across blocks and segments. clock counts samples at
    // whatever rate was current, so t only drives the vibrato.
    std::uint64_t clock = 0;
    double phase = 0.0;
    double pitch = 220.0;
};

}  // namespace

float outputLimit() {
    // Converts a parameter's maximum in dB to a linear factor; 6 dB, for example, gives about
    // 1.995.
    const auto maxGain = [](std::uint32_t id) { return std::pow(10.0, findParameterDescriptor(id)->max / 20.0); };
    const double chain =
        4.0 * maxGain(kOutputGainId) * std::max(maxGain(kOutputLeftGainId), maxGain(kOutputRightGainId));
    // The limit is the larger of the bypass's 8 and the chain limit, with a relative margin of
    // 1e-5. The chain limit is 4 times the output gain times the larger channel gain: maxima of 12
    // dB and 6 dB give 4 * 3.98 * 1.995, about 31.8.
    return static_cast<float>(std::max(8.0, chain) * (1.0 + 1e-5));
}

SoakReport runSoak(const SoakOptions& options, const std::function<void(const SoakReport&)>& afterSegment) {
    SoakReport report;
    Soak soak(options, report);
    // The clock starts once the Soak is built, so processor initialization does not count against
    // wallSeconds.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Neither limit set means exactly one segment. With only a time limit, segments stays 0 and
    // only the clock ends the loop. The clock is checked before each segment, so a run can exceed
    // wallSeconds by up to one segment.
    const std::uint64_t segments = options.segments == 0 && options.wallSeconds <= 0.0 ? 1 : options.segments;
    while ((segments == 0 || report.segments < segments) &&
           (options.wallSeconds <= 0.0 || elapsed() < options.wallSeconds)) {
        // afterSegment also sees the report of a failed segment, with its failure set, before the
        // loop stops.
        const bool held = soak.segment();
        if (afterSegment)
            afterSegment(report);
        if (!held)
            break;
    }
    return report;
}

}  // namespace morvaskelde::vudozizudiru::soak
