/*
 * Runs a set of conformance checks against one processor class of a plug-in module. Each check
 * function gets a ConformanceChecker and creates fresh PluginInstance objects through instance().
 * It then drives them through host calls (buses, arrangements, activation, the lifecycle in and
 * out of order, silence, empty and variable blocks, parameters, units, state, bypass latency,
 * threads and process context) and reports broken expectations through expect, expectOk or fail.
 * conformanceChecks lists the checks by name and description. runConformanceCheck runs one check
 * with a new checker, turns an escaping std::exception into a failure and returns the collected
 * messages. Buffers come from blockFor, which sizes them from the current arrangements, and
 * fillInputs writes a repeatable signal keyed by sample position.
 */
#include "testhost/conformance.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "sdk/textconvert.h"
#include "testhost/bytestream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost {

namespace {

// These are the sample rate and block size used by most checks; fillInputs also uses kRate for its
// time base.
constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;

// At most 128 units are read, the size of the SDK's String128 fields, so a name without a
// terminator cannot overrun.
std::string text(const TChar* s) {
    return plugsdk::utf16ToUtf8(plugsdk::utf16Field(s, 128));
}

// Example: busName(kAudio, kInput, 1) gives "audio input 1".
std::string busName(MediaType type, BusDirection dir, int32 index) {
    return std::string(type == kAudio ? "audio" : "event") + (dir == kInput ? " input " : " output ") +
           std::to_string(index);
}

// There is one entry per audio bus. If getBusArrangement fails, its entry stays kEmpty because the
// result is not checked here.
std::vector<SpeakerArrangement> arrangements(PluginInstance& p, BusDirection dir) {
    std::vector<SpeakerArrangement> result;
    const int32 n = p.component()->getBusCount(kAudio, dir);
    for (int32 i = 0; i < n; ++i) {
        SpeakerArrangement a = SpeakerArr::kEmpty;
        p.processor()->getBusArrangement(dir, i, a);
        result.push_back(a);
    }
    return result;
}

// Processes one block of the test signal; the result of process.
tresult processBlock(PluginInstance& p, AudioBlock& block, int32 n, int64 position = 0) {
    // The inputs are filled before prepare, and position continues the signal, so consecutive
    // blocks form one continuous sine.
    ConformanceChecker::fillInputs(block, n, position);
    return p.processor()->process(block.prepare(n));
}

// The parameter carrying the bypass flag, if any.
std::optional<ParameterInfo> bypassParameter(PluginInstance& p) {
    // The first parameter flagged as bypass is returned and any later ones are ignored;
    // parameterScan is the check that demands exactly one.
    for (const ParameterInfo& info : p.parameters()) {
        if ((info.flags & ParameterInfo::kIsBypass) != 0)
            return info;
    }
    return std::nullopt;
}

// Checks that arrangements and bus infos agree on every audio bus.
void expectBusesConsistent(ConformanceChecker& c, PluginInstance& p, const std::string& when) {
    for (BusDirection dir : {kInput, kOutput}) {
        const int32 n = p.component()->getBusCount(kAudio, dir);
        for (int32 i = 0; i < n; ++i) {
            BusInfo info{};
            SpeakerArrangement a = SpeakerArr::kEmpty;
            // When either call fails there is nothing to compare, so only the missing info is
            // reported.
            if (p.component()->getBusInfo(kAudio, dir, i, info) != kResultOk ||
                p.processor()->getBusArrangement(dir, i, a) != kResultOk) {
                c.fail(busName(kAudio, dir, i) + " gives no info or arrangement " + when);
                continue;
            }
            // Example: a stereo arrangement has 2 channels, so a bus info showing 1 channel is
            // reported together with the stage named in when.
            c.expect(info.channelCount == SpeakerArr::getChannelCount(a),
                     busName(kAudio, dir, i) + " shows " + std::to_string(info.channelCount) +
                         " channels but its arrangement has " + std::to_string(SpeakerArr::getChannelCount(a)) + " " +
                         when);
        }
    }
}

// ---------------------------------------------------------------------------------------------

void busConsistency(ConformanceChecker& c) {
    // No controller is needed, since only the component and processor are asked.
    auto p = c.instance(false);
    IComponent* component = p->component();
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection dir : {kInput, kOutput}) {
            const int32 n = component->getBusCount(type, dir);
            c.expect(n >= 0, "negative bus count");
            // auxSeen is reset for each media type and direction; once an auxiliary bus appears, a
            // later main bus is reported.
            bool auxSeen = false;
            for (int32 i = 0; i < n; ++i) {
                const std::string bus = busName(type, dir, i);
                BusInfo info{};
                if (!c.expectOk(component->getBusInfo(type, dir, i, info), "getBusInfo of " + bus))
                    continue;
                c.expect(info.mediaType == type && info.direction == dir, bus + " describes another kind of bus");
                c.expect(!text(info.name).empty(), bus + " has no name");
                c.expect(info.busType == kMain || info.busType == kAux, bus + " has an unknown bus type");
                if (info.busType == kAux)
                    auxSeen = true;
                else
                    c.expect(!auxSeen, bus + " is a main bus after an auxiliary one");
                c.expect(info.channelCount >= 0, bus + " has a negative channel count");
            }
            // Indices n and -1 are probed to make sure out-of-range requests are refused.
            BusInfo info{};
            c.expect(component->getBusInfo(type, dir, n, info) != kResultOk,
                     "getBusInfo accepts the index one past the last " + busName(type, dir, n));
            c.expect(component->getBusInfo(type, dir, -1, info) != kResultOk, "getBusInfo accepts index -1");
        }
    }
    expectBusesConsistent(c, *p, "after initialize");
    SpeakerArrangement a = SpeakerArr::kEmpty;
    c.expect(p->processor()->getBusArrangement(kOutput, component->getBusCount(kAudio, kOutput), a) != kResultOk,
             "getBusArrangement accepts an index past the last output bus");
}

void busArrangements(ConformanceChecker& c) {
    auto p = c.instance(false);
    IAudioProcessor* processor = p->processor();
    std::vector<SpeakerArrangement> ins = arrangements(*p, kInput);
    std::vector<SpeakerArrangement> outs = arrangements(*p, kOutput);
    const std::vector<SpeakerArrangement> defaultIns = ins;
    const std::vector<SpeakerArrangement> defaultOuts = outs;
    // The plug-in must accept the arrangements it reports itself.
    c.expectOk(processor->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                             static_cast<int32>(outs.size())),
               "setBusArrangements with the current arrangements");

    // Each bus tries four candidates, including kEmpty. The count is 4 to the power of the bus
    // count, but multiplying stops once it reaches 4096. Example: with 7 buses it stops at 4096,
    // so the seventh bus always gets kMono.
    const SpeakerArrangement candidates[] = {SpeakerArr::kMono, SpeakerArr::kStereo, SpeakerArr::k51,
                                             SpeakerArr::kEmpty};
    const std::size_t buses = ins.size() + outs.size();
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < buses && combinations < 4096; ++i)
        combinations *= std::size(candidates);
    // combo is read as a base-4 number, with input buses taking the low digits first. Example:
    // with one input and one output, combo 6 gives k51 (6 % 4 = 2) for the input and kStereo (6 /
    // 4 = 1) for the output.
    for (std::size_t combo = 0; combo < combinations; ++combo) {
        std::size_t code = combo;
        std::vector<SpeakerArrangement> wantIns(ins.size()), wantOuts(outs.size());
        for (auto& a : wantIns) {
            a = candidates[code % std::size(candidates)];
            code /= std::size(candidates);
        }
        for (auto& a : wantOuts) {
            a = candidates[code % std::size(candidates)];
            code /= std::size(candidates);
        }
        // setBusArrangements takes writable arrays, so copies are passed and wantIns and wantOuts
        // stay intact for the comparison.
        std::vector<SpeakerArrangement> callIns = wantIns, callOuts = wantOuts;
        const tresult result = processor->setBusArrangements(callIns.data(), static_cast<int32>(callIns.size()),
                                                             callOuts.data(), static_cast<int32>(callOuts.size()));
        const std::string when = "after setBusArrangements combination " + std::to_string(combo);
        expectBusesConsistent(c, *p, when);
        // Only accepted combinations must show exactly what was asked; refused ones need only
        // consistent buses, which was checked just above.
        if (result == kResultOk) {
            c.expect(arrangements(*p, kInput) == wantIns && arrangements(*p, kOutput) == wantOuts,
                     "accepted arrangements are not what the buses show " + when);
        }
    }
    // Malformed calls are refused without harm.
    c.expect(processor->setBusArrangements(nullptr, static_cast<int32>(ins.size()), nullptr,
                                           static_cast<int32>(outs.size())) != kResultOk ||
                 buses == 0,
             "setBusArrangements accepts missing arrays");
    // The result is ignored; after a call with one input too many the buses only have to stay
    // consistent.
    std::vector<SpeakerArrangement> tooMany(ins.size() + 1, SpeakerArr::kStereo);
    processor->setBusArrangements(tooMany.data(), static_cast<int32>(tooMany.size()), outs.data(),
                                  static_cast<int32>(outs.size()));
    expectBusesConsistent(c, *p, "after a call with one input too many");

    // Back to the defaults, the instance processes.
    ins = defaultIns;
    // The defaults are restored before processing, so that blockFor below sizes buffers that match
    // what the plug-in expects.
    outs = defaultOuts;
    c.expectOk(processor->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                             static_cast<int32>(outs.size())),
               "setBusArrangements back to the defaults");
    p->start(kRate, kBlock);
    auto block = ConformanceChecker::blockFor(*p, kBlock);
    c.expectOk(processBlock(*p, *block, kBlock), "process after arranging the buses");
}

// This check switches every bus on and off, then processes twice: once with every audio bus active
// and once with the auxiliary ones off.
void busActivation(ConformanceChecker& c) {
    auto p = c.instance(false);
    IComponent* component = p->component();
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection dir : {kInput, kOutput}) {
            const int32 n = component->getBusCount(type, dir);
            for (int32 i = 0; i < n; ++i) {
                BusInfo info{};
                // If getBusInfo fails, info stays zeroed, so the restore step below leaves the bus
                // inactive.
                component->getBusInfo(type, dir, i, info);
                const std::string bus = busName(type, dir, i);
                // Each bus is switched on and then off, and afterwards returned to the activation
                // its kDefaultActive flag asks for.
                c.expectOk(component->activateBus(type, dir, i, true), "activateBus(true) of " + bus);
                c.expectOk(component->activateBus(type, dir, i, false), "activateBus(false) of " + bus);
                component->activateBus(type, dir, i, (info.flags & BusInfo::kDefaultActive) != 0);
            }
            c.expect(component->activateBus(type, dir, n, true) != kResultOk,
                     "activateBus accepts the index one past the last " + busName(type, dir, n));
        }
    }

    // Every audio bus active, then only the main ones (inactive buses come without channels).
    for (bool auxActive : {true, false}) {
        const std::string how = auxActive ? " with every bus active" : " with the auxiliary buses inactive";
        std::vector<int32> inChannels, outChannels;
        for (BusDirection dir : {kInput, kOutput}) {
            const int32 n = component->getBusCount(kAudio, dir);
            for (int32 i = 0; i < n; ++i) {
                BusInfo info{};
                component->getBusInfo(kAudio, dir, i, info);
                // Main buses are always on; auxiliary ones are on only in the first round. An
                // inactive bus gets an AudioBlock bus with 0 channels.
                const bool on = info.busType == kMain || auxActive;
                component->activateBus(kAudio, dir, i, on);
                (dir == kInput ? inChannels : outChannels).push_back(on ? info.channelCount : 0);
            }
        }
        // start comes after the activation changes, and the stop at the end comes before the next
        // round changes them again.
        p->start(kRate, kBlock);
        AudioBlock block(inChannels, outChannels, kBlock);
        c.expectOk(processBlock(*p, block, kBlock), "process" + how);
        c.expect(ConformanceChecker::outputsFinite(block, kBlock), "non-finite output" + how);
        p->stop();
    }
}

void lifecycleInOrder(ConformanceChecker& c) {
    auto p = c.instance(false);
    // The input bus count is kept to compare against what the component declares after it is
    // initialised again.
    const int32 inputBuses = p->component()->getBusCount(kAudio, kInput);
    // Three setups are run; the last one uses the default rate and block size.
    for (const auto& [rate, block] : {std::pair<double, int32>{44100.0, 256}, {96000.0, 1024}, {kRate, kBlock}}) {
        const std::string setup = " at " + std::to_string(static_cast<int>(rate)) + " Hz";
        // The first setup that fails ends the whole check, since the later steps would only report
        // follow-on errors.
        if (!c.expectOk(p->setupProcessing(rate, block), "setupProcessing" + setup) ||
            !c.expectOk(p->setActive(true), "setActive(true)" + setup))
            return;
        const tresult processing = p->setProcessing(true);
        // A plug-in may answer setProcessing with kNotImplemented, so only other results count as
        // failures.
        c.expect(processing == kResultOk || processing == kNotImplemented, "setProcessing(true) fails" + setup);
        // A new block is made for each setup, because an AudioBlock cannot take more samples than
        // its capacity.
        auto audio = ConformanceChecker::blockFor(*p, block);
        // Four consecutive blocks are processed at positions 0, block, 2 × block and 3 × block.
        for (int i = 0; i < 4; ++i)
            c.expectOk(processBlock(*p, *audio, block, i * block), "process" + setup);
        c.expect(ConformanceChecker::outputsFinite(*audio, block), "non-finite output" + setup);
        p->stop();
    }

    // Repeated transitions are harmless.
    p->setupProcessing(kRate, kBlock);
    // Each transition is repeated on purpose; the results are ignored and only a crash or hang
    // would show.
    p->setupProcessing(kRate, kBlock);
    p->setActive(true);
    p->setProcessing(true);
    p->setProcessing(true);
    p->setProcessing(false);
    p->setProcessing(false);
    p->setActive(false);
    p->setActive(false);

    // A component terminated and initialised again declares the same buses and works.
    if (c.expectOk(p->reinitializeComponent(), "initialize after terminate")) {
        // Only the input bus count is compared after the component is initialised again.
        c.expect(p->component()->getBusCount(kAudio, kInput) == inputBuses,
                 "a second initialize declares a different number of input buses");
        p->start(kRate, kBlock);
        auto audio = ConformanceChecker::blockFor(*p, kBlock);
        c.expectOk(processBlock(*p, *audio, kBlock), "process after initialising again");
    }
}

enum class Step { Setup, Activate, Deactivate, StartProcessing, StopProcessing, Process, Reinitialize };
// kStepNames is indexed by static_cast<int>(Step), so both arrays must list the steps in the
// enum's order.
constexpr Step kSteps[] = {Step::Setup,          Step::Activate, Step::Deactivate,  Step::StartProcessing,
                           Step::StopProcessing, Step::Process,  Step::Reinitialize};
constexpr const char* kStepNames[] = {"setupProcessing",     "setActive(true)",      "setActive(false)",
                                      "setProcessing(true)", "setProcessing(false)", "process",
                                      "terminate+initialize"};

// Every sequence of 1, 2 or 3 steps is tried, 7 + 49 + 343 = 399 in all, each on its own instance.
void lifecycleInAnyOrder(ConformanceChecker& c) {
    std::vector<std::vector<Step>> sequences;
    for (Step a : kSteps) {
        sequences.push_back({a});
        for (Step b : kSteps) {
            sequences.push_back({a, b});
            for (Step d : kSteps)
                sequences.push_back({a, b, d});
        }
    }
    for (const std::vector<Step>& sequence : sequences) {
        std::string name;
        // Example: the name for Activate then Process is "setActive(true), process".
        for (Step s : sequence)
            name += (name.empty() ? "" : ", ") + std::string(kStepNames[static_cast<int>(s)]);
        // A fresh instance per sequence keeps one sequence's leftovers out of the next.
        auto p = c.instance(false);
        IAudioProcessor* processor = p->processor();
        IComponent* component = p->component();
        auto audio = ConformanceChecker::blockFor(*p, kBlock);
        for (Step s : sequence) {
            // The fields are in ProcessSetup's order: process mode, sample size, maximum block
            // size, sample rate.
            ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
            // Step results are ignored, because many of these orders are illegal on purpose; only
            // the recovery below is judged.
            switch (s) {
                case Step::Setup:
                    processor->setupProcessing(setup);
                    break;
                case Step::Activate:
                    component->setActive(true);
                    break;
                case Step::Deactivate:
                    component->setActive(false);
                    break;
                case Step::StartProcessing:
                    processor->setProcessing(true);
                    break;
                case Step::StopProcessing:
                    processor->setProcessing(false);
                    break;
                case Step::Process:
                    processBlock(*p, *audio, kBlock);
                    break;
                case Step::Reinitialize:
                    component->terminate();
                    // The instance's host object is passed to initialize as the IHostApplication.
                    component->initialize(static_cast<IHostApplication*>(&p->host()));
                    break;
            }
        }
        // Whatever came before, the legal path from the top works.
        processor->setProcessing(false);
        // The way back is taken first, so the legal path starts from an inactive, non-processing
        // state whatever the steps left behind.
        component->setActive(false);
        ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
        // If setup or activation fails after a sequence, that sequence is reported and the check
        // moves on to the next one.
        if (!c.expectOk(processor->setupProcessing(setup), "setupProcessing after " + name) ||
            !c.expectOk(component->setActive(true), "setActive(true) after " + name))
            continue;
        processor->setProcessing(true);
        // The block is made again, because a terminate and initialize among the steps may have
        // changed the arrangements.
        audio = ConformanceChecker::blockFor(*p, kBlock);
        c.expectOk(processBlock(*p, *audio, kBlock), "process after " + name);
        c.expect(ConformanceChecker::outputsFinite(*audio, kBlock), "non-finite output after " + name);
        processor->setProcessing(false);
        component->setActive(false);
    }
}

void silenceFlags(ConformanceChecker& c) {
    auto p = c.instance(false);
    p->start(kRate, kBlock);
    auto block = ConformanceChecker::blockFor(*p, kBlock);
    // Every input sample is zeroed and every silence bit is set, including bits beyond the bus's
    // channel count.
    for (int32 b = 0; b < block->inputBusCount(); ++b) {
        for (int32 ch = 0; ch < block->inputChannels(b); ++ch)
            std::fill_n(block->input(b, ch), kBlock, 0.0f);
        block->setInputSilence(b, ~uint64{0});
    }
    for (int round = 0; round < 4; ++round) {
        // prepare resets the output flags to 0, so setting them afterwards is what makes the stale
        // values reach the plug-in.
        ProcessData& data = block->prepare(kBlock);
        for (int32 b = 0; b < data.numOutputs; ++b)
            data.outputs[b].silenceFlags = ~uint64{0};  // left over from the host's last block
        c.expectOk(p->processor()->process(data), "process of silent inputs");
        c.expect(ConformanceChecker::outputsFinite(*block, kBlock), "non-finite output from silent inputs");
    }
    // Whatever the plug-in flags silent must be silent.
    for (int32 b = 0; b < block->inputBusCount(); ++b)
        block->setInputSilence(b, 0);
    // The inputs now carry the signal and no silence flags, so only flags that the plug-in itself
    // sets on outputs are checked.
    for (int round = 0; round < 4; ++round) {
        c.expectOk(processBlock(*p, *block, kBlock, round * kBlock), "process of a signal");
        const ProcessData& data = block->data();
        for (int32 b = 0; b < data.numOutputs; ++b) {
            // Only the 64 channels the 64-bit flags can describe are checked; shifting by 64 or
            // more would be undefined.
            for (int32 ch = 0; ch < data.outputs[b].numChannels && ch < 64; ++ch) {
                if ((data.outputs[b].silenceFlags >> ch) & 1) {
                    const float* out = block->output(b, ch);
                    c.expect(std::all_of(out, out + kBlock, [](float x) { return x == 0.0f; }),
                             "output bus " + std::to_string(b) + " channel " + std::to_string(ch) +
                                 " is flagged silent but is not");
                }
            }
        }
    }
}

void emptyBlocks(ConformanceChecker& c) {
    // A controller is needed here to find an automatable parameter.
    auto p = c.instance(true);
    std::optional<ParamID> parameter;
    // If no parameter is automatable, the second round runs without a change.
    for (const ParameterInfo& info : p->parameters()) {
        if ((info.flags & ParameterInfo::kCanAutomate) != 0) {
            parameter = info.id;
            break;
        }
    }
    p->start(kRate, kBlock);
    auto block = ConformanceChecker::blockFor(*p, kBlock);
    for (bool withChange : {false, true}) {
        const std::string how = withChange ? " with a parameter change" : "";
        // The changes are cleared every round, so the first round carries none.
        block->inputChanges().clear();
        if (withChange && parameter)
            block->inputChanges().addPoint(*parameter, 0, 0.5);
        // The first form keeps the buses and their channel counts but nulls every channel pointer.
        ProcessData& data = block->prepare(0);
        for (int32 b = 0; b < data.numInputs; ++b)
            data.inputs[b].channelBuffers32 = nullptr;
        for (int32 b = 0; b < data.numOutputs; ++b)
            data.outputs[b].channelBuffers32 = nullptr;
        c.expectOk(p->processor()->process(data), "process of 0 samples without buffers" + how);

        // prepare has just reset the pointers; this second form removes the buses altogether.
        ProcessData& bare = block->prepare(0);
        bare.numInputs = 0;
        bare.numOutputs = 0;
        bare.inputs = nullptr;
        bare.outputs = nullptr;
        c.expectOk(p->processor()->process(bare), "process of 0 samples without buses" + how);
    }
    // The queued change is cleared before a normal block confirms the instance still works after
    // the empty ones.
    block->inputChanges().clear();
    c.expectOk(processBlock(*p, *block, kBlock), "process after empty blocks");
    c.expect(ConformanceChecker::outputsFinite(*block, kBlock), "non-finite output after empty blocks");
}

void variableBlockSizes(ConformanceChecker& c) {
    constexpr int32 kMax = 1024;
    auto p = c.instance(false);
    p->start(kRate, kMax);
    auto block = ConformanceChecker::blockFor(*p, kMax);
    // The fixed sizes cover the edges: 1, the maximum, one below it, and sizes around 512.
    std::vector<int32> sizes = {1, kMax, 2, 3, kMax - 1, 64, 1, 511, 513, kMax, 7};
    // A linear congruential generator with a fixed seed keeps the sizes the same on every run.
    // (random >> 8) % 1024 + 1 gives 1 to 1024.
    std::uint32_t random = 12345;
    for (int i = 0; i < 60; ++i) {
        random = random * 1664525u + 1013904223u;
        sizes.push_back(1 + static_cast<int32>((random >> 8) % kMax));
    }
    // position advances by each block's size, so the signal stays continuous across uneven blocks.
    int64 position = 0;
    for (int32 n : sizes) {
        // The check stops at the first failing block, so one fault does not flood the report.
        if (!c.expectOk(processBlock(*p, *block, n, position), "process of " + std::to_string(n) + " samples"))
            break;
        c.expect(ConformanceChecker::outputsFinite(*block, n), "non-finite output in a block of " + std::to_string(n));
        position += n;
    }
}

void inputsUntouched(ConformanceChecker& c) {
    auto p = c.instance(false);
    p->start(kRate, kBlock);
    auto block = ConformanceChecker::blockFor(*p, kBlock);
    for (int round = 0; round < 8; ++round) {
        // The inputs are filled before the snapshot, and prepare does not touch the samples, so
        // the copies match what the plug-in receives.
        ConformanceChecker::fillInputs(*block, kBlock, round * kBlock);
        std::vector<std::vector<float>> before;
        for (int32 b = 0; b < block->inputBusCount(); ++b) {
            for (int32 ch = 0; ch < block->inputChannels(b); ++ch)
                before.emplace_back(block->input(b, ch), block->input(b, ch) + kBlock);
        }
        c.expectOk(p->processor()->process(block->prepare(kBlock)), "process");
        // k walks the snapshot in the same bus and channel order in which it was taken.
        std::size_t k = 0;
        for (int32 b = 0; b < block->inputBusCount(); ++b) {
            for (int32 ch = 0; ch < block->inputChannels(b); ++ch, ++k) {
                c.expect(std::equal(before[k].begin(), before[k].end(), block->input(b, ch)),
                         "input bus " + std::to_string(b) + " channel " + std::to_string(ch) + " was written");
            }
        }
    }
}

void parameterScan(ConformanceChecker& c) {
    auto p = c.instance(true);
    IEditController* controller = p->controller();
    if (!c.expect(controller != nullptr, "the plug-in has no edit controller"))
        return;
    // The root unit is always valid, even for a plug-in without IUnitInfo.
    std::set<UnitID> units = {kRootUnitId};
    if (IUnitInfo* unitInfo = p->unitInfo()) {
        for (int32 i = 0; i < unitInfo->getUnitCount(); ++i) {
            UnitInfo info{};
            if (unitInfo->getUnitInfo(i, info) == kResultOk)
                units.insert(info.id);
        }
    }
    const int32 count = controller->getParameterCount();
    std::set<ParamID> ids;
    int bypasses = 0;
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        // A parameter whose info cannot be read is skipped and never enters ids, which the count
        // check below then catches.
        if (!c.expectOk(controller->getParameterInfo(i, info), "getParameterInfo(" + std::to_string(i) + ")"))
            continue;
        const std::string name = "parameter " + std::to_string(info.id) + " \"" + text(info.title) + "\"";
        // insert gives false for an id that has already been seen.
        c.expect(ids.insert(info.id).second, name + " repeats an id");
        c.expect(!text(info.title).empty(), name + " has no title");
        c.expect(info.stepCount >= 0, name + " has a negative step count");
        // isfinite rejects NaN and infinities before the range test.
        c.expect(std::isfinite(info.defaultNormalizedValue) && info.defaultNormalizedValue >= 0.0 &&
                     info.defaultNormalizedValue <= 1.0,
                 name + " has a default outside [0, 1]");
        const bool readOnly = (info.flags & ParameterInfo::kIsReadOnly) != 0;
        c.expect(!(readOnly && (info.flags & ParameterInfo::kCanAutomate) != 0),
                 name + " is read-only yet automatable");
        // A list needs a step count; 0 would mean a continuous value.
        c.expect(!((info.flags & ParameterInfo::kIsList) != 0 && info.stepCount == 0),
                 name + " is a list without steps");
        c.expect(units.count(info.unitId) == 1,
                 name + " belongs to unit " + std::to_string(info.unitId) + ", which the controller does not list");
        if ((info.flags & ParameterInfo::kIsBypass) != 0) {
            ++bypasses;
            // A step count of 1 means two states, on and off.
            c.expect(info.stepCount == 1, name + " is the bypass but not a switch");
            c.expect(!readOnly && (info.flags & ParameterInfo::kCanAutomate) != 0,
                     name + " is the bypass but cannot be automated");
        }
        const double value = controller->getParamNormalized(info.id);
        c.expect(value >= 0.0 && value <= 1.0, name + " holds a value outside [0, 1]");

        // The text of a value reads back to a value with the same text.
        for (double v : {0.0, info.defaultNormalizedValue, 1.0}) {
            String128 shown{};
            if (!c.expectOk(controller->getParamStringByValue(info.id, v, shown), "getParamStringByValue of " + name))
                break;
            // Read-only parameters must still show a text, but they are not asked to parse one.
            if (readOnly)
                continue;
            double back = -1.0;
            if (controller->getParamValueByString(info.id, shown, back) != kResultOk)
                continue;  // a plug-in may show texts it does not read
            String128 again{};
            controller->getParamStringByValue(info.id, back, again);
            c.expect(text(again) == text(shown),
                     name + " shows \"" + text(shown) + "\", which reads back as \"" + text(again) + "\"");
        }
    }
    // This also fails when a getParameterInfo call failed above, since that id never entered the
    // set.
    c.expect(static_cast<int32>(ids.size()) == count, "parameter ids are not unique");
    c.expect(bypasses == 1, "an effect needs exactly one bypass parameter, this one has " + std::to_string(bypasses));
    ParameterInfo info{};
    // Indices count and -1 are probed to check that out-of-range requests are refused.
    c.expect(controller->getParameterInfo(count, info) != kResultOk,
             "getParameterInfo accepts the index past the last");
    c.expect(controller->getParameterInfo(-1, info) != kResultOk, "getParameterInfo accepts index -1");
}

void unitStructure(ConformanceChecker& c) {
    auto p = c.instance(true);
    IUnitInfo* unitInfo = p->unitInfo();
    if (unitInfo == nullptr)
        return;  // no units: every parameter sits in the root unit
    // Maps each unit id to its parent; the walk below uses it to follow chains.
    std::map<UnitID, UnitID> parentOf;
    const int32 count = unitInfo->getUnitCount();
    for (int32 i = 0; i < count; ++i) {
        UnitInfo info{};
        if (!c.expectOk(unitInfo->getUnitInfo(i, info), "getUnitInfo(" + std::to_string(i) + ")"))
            continue;
        // For a repeated id, emplace keeps the first entry and returns false.
        c.expect(parentOf.emplace(info.id, info.parentUnitId).second,
                 "unit id " + std::to_string(info.id) + " repeats");
        c.expect(!text(info.name).empty(), "unit " + std::to_string(info.id) + " has no name");
        if (info.id == kRootUnitId)
            c.expect(info.parentUnitId == kNoParentUnitId, "the root unit has a parent");
        // The unit's program list must be among those the unit info lists.
        if (info.programListId != kNoProgramListId) {
            bool listed = false;
            for (int32 l = 0; l < unitInfo->getProgramListCount(); ++l) {
                ProgramListInfo list{};
                listed |= unitInfo->getProgramListInfo(l, list) == kResultOk && list.id == info.programListId;
            }
            c.expect(listed, "unit " + std::to_string(info.id) + " uses a program list that is not listed");
        }
    }
    for (const auto& [unit, parent] : parentOf) {
        if (unit == kRootUnitId)
            continue;
        // Following the parents leads to the root without a loop.
        UnitID at = parent;
        std::size_t steps = 0;
        while (at != kRootUnitId && parentOf.count(at) == 1 && steps <= parentOf.size()) {
            at = parentOf[at];
            ++steps;
        }
        c.expect(at == kRootUnitId, "unit " + std::to_string(unit) + " does not lead to the root unit");
    }
    UnitInfo info{};
    c.expect(unitInfo->getUnitInfo(count, info) != kResultOk, "getUnitInfo accepts the index past the last");
    c.expect(unitInfo->getUnitInfo(-1, info) != kResultOk, "getUnitInfo accepts index -1");
}

void stateRoundTrip(ConformanceChecker& c) {
    auto a = c.instance(true);
    const std::optional<ParameterInfo> bypass = bypassParameter(*a);
    if (!c.expect(bypass.has_value(), "no bypass parameter to store"))
        return;
    a->start(kRate, kBlock);
    auto block = ConformanceChecker::blockFor(*a, kBlock);
    // The bypass is switched on through a parameter change in a processed block, so the stored
    // state has to carry it.
    block->inputChanges().addPoint(bypass->id, 0, 1.0);
    c.expectOk(processBlock(*a, *block, kBlock), "process with the bypass switched on");
    // Processing is stopped before the state is read.
    a->stop();
    const std::vector<std::uint8_t> state = a->processorState();
    // Reading the state twice must give the same bytes, or the comparisons below would mean
    // nothing.
    c.expect(a->processorState() == state, "two getState calls in a row give different states");
    const std::vector<std::uint8_t> controllerState = a->controllerState();

    auto b = c.instance(true);
    if (c.expectOk(b->restoreProcessorState(state), "setState with a stored state")) {
        c.expect(b->processorState() == state, "a restored state is not stored back the same");
        // The value must be exactly 1.0, since that is what was sent.
        c.expect(b->controller()->getParamNormalized(bypass->id) == 1.0,
                 "the controller does not show the stored bypass after setComponentState");
    }
    // An empty controller state is taken as nothing to restore, and the round trip is skipped.
    if (!controllerState.empty()) {
        c.expectOk(b->restoreControllerState(controllerState), "setState of the controller with its stored state");
        c.expect(b->controllerState() == controllerState, "a restored controller state is not stored back the same");
    }

    // A broken blob is either refused and changes nothing, or taken.
    for (std::vector<std::uint8_t> broken :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(state.begin(), state.begin() + state.size() / 2),
          std::vector<std::uint8_t>(64, 0xFF)}) {
        const std::vector<std::uint8_t> before = b->processorState();
        if (b->restoreProcessorState(broken) != kResultOk)
            c.expect(b->processorState() == before, "a refused state changed the stored state");
    }
}

void bypassKeepsLatency(ConformanceChecker& c) {
    auto p = c.instance(true);
    const std::optional<ParameterInfo> bypass = bypassParameter(*p);
    if (!c.expect(bypass.has_value(), "no bypass parameter"))
        return;
    p->start(kRate, kBlock);
    auto block = ConformanceChecker::blockFor(*p, kBlock);
    // Bypass latency is measured only from input bus 0 to output bus 0, on the channels both of
    // them have.
    if (block->inputBusCount() == 0 || block->outputBusCount() == 0)
        return;
    const int32 channels = std::min(block->inputChannels(0), block->outputChannels(0));
    if (channels == 0)
        return;
    // The latency is read after start, once the processor has been set up.
    const uint32 latency = p->processor()->getLatencySamples();

    // Let the bypass settle on silence, then send an impulse.
    block->inputChanges().addPoint(bypass->id, 0, 1.0);
    const auto clearInputs = [&] {
        for (int32 b = 0; b < block->inputBusCount(); ++b) {
            for (int32 ch = 0; ch < block->inputChannels(b); ++ch)
                std::fill_n(block->input(b, ch), kBlock, 0.0f);
        }
    };
    clearInputs();
    // 48 blocks of 512 silent samples, half a second at 48 kHz, let a bypass ramp settle. The
    // change is cleared after the first block, so it is sent only once.
    for (int i = 0; i < 48; ++i) {
        c.expectOk(p->processor()->process(block->prepare(kBlock)), "process in bypass");
        block->inputChanges().clear();
    }
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels));
    // Whole blocks are collected until at least the latency plus two blocks. Example: a latency of
    // 100 gives 1124, so 3 blocks of 1536 samples are collected.
    const std::size_t length = latency + 2 * kBlock;
    for (std::size_t start = 0; start < length; start += kBlock) {
        clearInputs();
        if (start == 0) {
            // Each channel gets its own impulse height (0.5, 0.75, 1.0, and so on), so swapped
            // channels show up.
            for (int32 ch = 0; ch < channels; ++ch)
                block->input(0, ch)[0] = 0.5f + 0.25f * static_cast<float>(ch);
        }
        c.expectOk(p->processor()->process(block->prepare(kBlock)), "process in bypass");
        for (int32 ch = 0; ch < channels; ++ch)
            out[static_cast<std::size_t>(ch)].insert(out[static_cast<std::size_t>(ch)].end(), block->output(0, ch),
                                                     block->output(0, ch) + kBlock);
    }
    for (int32 ch = 0; ch < channels; ++ch) {
        const std::vector<float>& o = out[static_cast<std::size_t>(ch)];
        const float expected = 0.5f + 0.25f * static_cast<float>(ch);
        for (std::size_t i = 0; i < o.size(); ++i) {
            // Exactly one sample, the one at index latency, may be non-zero, within a tolerance of
            // 1e-4.
            const float want = i == latency ? expected : 0.0f;
            if (std::fabs(o[i] - want) > 1e-4f) {
                c.fail("in bypass, output channel " + std::to_string(ch) + " at sample " + std::to_string(i) + " is " +
                       std::to_string(o[i]) + " instead of " + std::to_string(want) +
                       " (the input delayed by the reported latency of " + std::to_string(latency) + ")");
                // Only the first wrong sample of each channel is reported.
                break;
            }
        }
    }
}

void processOnAnotherThread(ConformanceChecker& c) {
    auto p = c.instance(false);
    // Setup and activation happen on this thread, while setProcessing and process happen on the
    // new one.
    p->setupProcessing(kRate, kBlock);
    if (!c.expectOk(p->setActive(true), "setActive(true)"))
        return;
    auto block = ConformanceChecker::blockFor(*p, kBlock);
    std::vector<tresult> results;
    bool finite = true;
    // results and finite are touched only by the audio thread until the join, and join makes its
    // writes visible here.
    std::thread audio([&] {
        p->processor()->setProcessing(true);
        for (int i = 0; i < 32; ++i) {
            results.push_back(processBlock(*p, *block, kBlock, i * kBlock));
            finite &= ConformanceChecker::outputsFinite(*block, kBlock);
        }
        p->processor()->setProcessing(false);
    });
    audio.join();
    c.expect(std::all_of(results.begin(), results.end(), [](tresult r) { return r == kResultOk; }),
             "process on the audio thread fails");
    c.expect(finite, "non-finite output on the audio thread");
    c.expectOk(p->setActive(false), "setActive(false) after processing on another thread");
}

void processContextRequirements(ConformanceChecker& c) {
    auto p = c.instance(false);
    // The query gives null when the processor does not offer the interface, and flags then stay 0.
    FUnknownPtr<IProcessContextRequirements> requirements(p->processor());
    uint32 flags = 0;
    if (requirements) {
        flags = requirements->getProcessContextRequirements();
        // Any bit outside the low eleven is reported as unknown.
        c.expect((flags & ~uint32{0x7FF}) == 0, "unknown process-context requirements " + std::to_string(flags));
    }
    p->start(kRate, kBlock);
    auto block = ConformanceChecker::blockFor(*p, kBlock);
    // The first call goes out with a null context, which every plug-in must cope with.
    block->enableContext(false);
    c.expectOk(processBlock(*p, *block, kBlock), "process without a process context");
    block->enableContext(true);
    ProcessContext& context = block->context();
    // Clearing state also drops the tempo bit set by AudioBlock's constructor, so only the
    // requested parts are marked valid.
    context.state = 0;
    if ((flags & IProcessContextRequirements::kNeedTempo) != 0)
        block->setTempo(128.0);
    if ((flags & IProcessContextRequirements::kNeedTransportState) != 0)
        context.state |= ProcessContext::kPlaying;
    c.expectOk(processBlock(*p, *block, kBlock), "process with exactly the requested context");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ConformanceChecker::ConformanceChecker(Module& module, const ClassIdBytes& processorClass)
    : module(module), processorClass(processorClass) {}

// Each call makes a new instance, so a check can compare two of them or start again from a clean
// one.
std::unique_ptr<PluginInstance> ConformanceChecker::instance(bool withController) {
    PluginInstance::Options options;
    options.withController = withController;
    return std::make_unique<PluginInstance>(module, processorClass, options);
}

// Only the first 50 messages are kept and later ones are dropped.
void ConformanceChecker::fail(const std::string& message) {
    // A broken rule tends to break it everywhere: keep the report readable.
    if (found.size() < 50)
        found.push_back(message);
}

// The condition is returned so callers can skip steps that depend on it.
bool ConformanceChecker::expect(bool condition, const std::string& message) {
    if (!condition)
        fail(message);
    return condition;
}

// Example: a refused setActive reads "setActive(true) gives" followed by the name of the result.
bool ConformanceChecker::expectOk(tresult result, const std::string& call) {
    return expect(result == kResultOk, call + " gives " + resultName(result));
}

// Each audio bus gets as many channels as its current arrangement has, so kEmpty gives a bus with
// 0 channels.
std::unique_ptr<AudioBlock> ConformanceChecker::blockFor(PluginInstance& plugin, int32 maxSamples) {
    std::vector<int32> ins, outs;
    for (SpeakerArrangement a : arrangements(plugin, kInput))
        ins.push_back(SpeakerArr::getChannelCount(a));
    for (SpeakerArrangement a : arrangements(plugin, kOutput))
        outs.push_back(SpeakerArr::getChannelCount(a));
    return std::make_unique<AudioBlock>(ins, outs, maxSamples);
}

// Each channel carries a sine at 220 × (bus + 1) + 110 × channel Hz (bus 0, channel 1 gives 330
// Hz) with amplitude 0.4. Noise of up to ±0.01 comes from a generator seeded by position, bus and
// channel, so the same position always gives the same samples.
void ConformanceChecker::fillInputs(AudioBlock& block, int32 numSamples, int64 position) {
    for (int32 b = 0; b < block.inputBusCount(); ++b) {
        for (int32 ch = 0; ch < block.inputChannels(b); ++ch) {
            float* x = block.input(b, ch);
            const double frequency = 220.0 * (1 + b) + 110.0 * ch;
            std::uint32_t noise =
                static_cast<std::uint32_t>(position * 2654435761u) ^ static_cast<std::uint32_t>(b * 31 + ch);
            for (int32 i = 0; i < numSamples; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const double t = static_cast<double>(position + i) / kRate;
                x[i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * frequency * t) +
                                          0.01 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0));
            }
        }
    }
}

// Only the first numSamples of each output channel are checked; the first NaN or infinity returns
// false.
bool ConformanceChecker::outputsFinite(AudioBlock& block, int32 numSamples) {
    for (int32 b = 0; b < block.outputBusCount(); ++b) {
        for (int32 ch = 0; ch < block.outputChannels(b); ++ch) {
            const float* x = block.output(b, ch);
            if (!std::all_of(x, x + numSamples, [](float v) { return std::isfinite(v); }))
                return false;
        }
    }
    return true;
}

// The table is built once, on the first call, and is shared afterwards.
const std::vector<ConformanceCheck>& conformanceChecks() {
    static const std::vector<ConformanceCheck> checks = {
        {"BusConsistency", "Bus counts, infos and arrangements agree; main buses come first; bad indices are refused.",
         busConsistency},
        {"BusArrangements",
         "Accepted arrangements are what the buses show; refused ones leave consistent buses; bad calls do no harm.",
         busArrangements},
        {"BusActivation", "Every bus can be switched; processing works with auxiliary buses on and off.",
         busActivation},
        {"LifecycleInOrder",
         "initialize, setupProcessing, setActive, setProcessing, process and back, repeated and after re-initialising.",
         lifecycleInOrder},
        {"LifecycleInAnyOrder",
         "Any order of up to three lifecycle calls, legal or not, leaves an instance that works from the top.",
         lifecycleInAnyOrder},
        {"SilenceFlags", "Silent inputs are processed; outputs flagged silent are silent.", silenceFlags},
        {"EmptyBlocks", "Blocks of 0 samples, without buffers or buses, with or without parameter changes.",
         emptyBlocks},
        {"VariableBlockSizes", "Any block size from 1 to the maximum, in any order.", variableBlockSizes},
        {"InputsUntouched", "Input buffers are never written.", inputsUntouched},
        {"ParameterScan", "Unique ids, consistent flags and step counts, readable texts, exactly one bypass parameter.",
         parameterScan},
        {"UnitStructure", "Unique unit ids, every unit leads to the root, program lists exist.", unitStructure},
        {"StateRoundTrip",
         "A stored state (with the bypass on) restores to the same state in a new instance and its controller.",
         stateRoundTrip},
        {"BypassKeepsLatency", "In bypass the output is the input delayed by the reported latency.",
         bypassKeepsLatency},
        {"ProcessOnAnotherThread", "Processing on another thread than the one that set the processor up.",
         processOnAnotherThread},
        {"ProcessContextRequirements", "Processing with exactly the requested context, or with none.",
         processContextRequirements},
    };
    return checks;
}

// A new checker per run keeps failures from mixing between checks. Only std::exception is caught,
// and whatever was found before the throw is still returned.
std::vector<std::string> runConformanceCheck(const ConformanceCheck& check, Module& module,
                                             const ClassIdBytes& processorClass) {
    ConformanceChecker checker(module, processorClass);
    try {
        check.run(checker);
    } catch (const std::exception& e) {
        checker.fail(std::string("exception: ") + e.what());
    }
    return checker.failures();
}

}  // namespace testhost
