#pragma once

// A conformance suite for the VST 3 rules a host relies on: consistent buses and arrangements,
// bus activation, every order of the lifecycle calls, processing with silence flags, empty
// blocks and varying block sizes, untouched input buffers, parameter and unit structure, state
// round trips (with the bypass parameter, which must keep the latency), and processing on
// another thread than the one that set the processor up. Each check runs on fresh instances of
// one audio module class and reports what it found wrong, in words.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testhost/audioblock.h"
#include "testhost/module.h"
#include "testhost/plugin.h"

namespace testhost {

// What a check works with: fresh instances, blocks shaped after their buses, and the list of
// failures found so far.
class ConformanceChecker {
public:
    ConformanceChecker(Module& module, const ClassIdBytes& processorClass);

    // A new instance, with or without its controller.
    std::unique_ptr<PluginInstance> instance(bool withController = true);

    void fail(const std::string& message);
    // Records `message` as a failure unless `condition` holds; returns `condition`.
    bool expect(bool condition, const std::string& message);
    // kResultOk (kResultTrue is the same value) or a failure naming the call and its result.
    bool expectOk(Steinberg::tresult result, const std::string& call);
    const std::vector<std::string>& failures() const { return found; }

    // A block with every bus of the instance at its current arrangement.
    static std::unique_ptr<AudioBlock> blockFor(PluginInstance& plugin, Steinberg::int32 maxSamples);
    // A deterministic test signal (a sine per channel and a little noise) in every input channel,
    // continuing from `position`.
    static void fillInputs(AudioBlock& block, Steinberg::int32 numSamples, Steinberg::int64 position);
    // Every sample of every output channel of the last block is finite.
    static bool outputsFinite(AudioBlock& block, Steinberg::int32 numSamples);

private:
    Module& module;
    ClassIdBytes processorClass;
    std::vector<std::string> found;
};

struct ConformanceCheck {
    const char* name;  // short id, usable as a test name
    const char* rule;  // what the rule demands, in one sentence
    std::function<void(ConformanceChecker&)> run;
};

// Every check of the suite.
const std::vector<ConformanceCheck>& conformanceChecks();

// Runs one check; the failures it found (empty when it passed). An exception thrown out of the
// plug-in or the host counts as a failure.
std::vector<std::string> runConformanceCheck(const ConformanceCheck& check, Module& module,
                                             const ClassIdBytes& processorClass);

}  // namespace testhost
