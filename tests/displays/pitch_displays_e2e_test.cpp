// The pitch displays end to end: the built bundle's processor renders a tone and the demo voice
// in a test host, its output parameters go to an edit controller block by block as a host
// delivers them, the views poll the controller on their timers (the UI layer's manual run loop,
// whose clock is the displays' clock) and are drawn as a window draws them after each timer.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "displays/DetectorGateMeterView.h"
#include "displays/FamilyKorvanelView.h"
#include "displays/NoteMask.h"
#include "displays/PitchGridLayout.h"
#include "displays/tests/DisplayTestRig.h"
#include "testhost/render.h"
#include "tools/demo_voice.h"
#include "ui/offscreen.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

constexpr double kRate = 48000.0;
constexpr double kGridWidth = 1200;
constexpr double kGridHeight = 342;

double hzOf(double midi) {
    return 440.0 * std::exp2((midi - 69.0) / 12.0);
}

// What the displays showed at one moment.
struct Snapshot {
    double time = 0.0;
    std::vector<DrawRecord> grid;  // the pitch grid's drawing
    std::string gate;              // the gate meter's status text
    gui::PitchHistoryEntry latest;
};

const DrawRecord* findText(const std::vector<DrawRecord>& records, const std::string& text) {
    for (const DrawRecord& r : records)
        if (r.kind == DrawRecord::String && r.text == text)
            return &r;
    return nullptr;
}
std::string textStartingWith(const std::vector<DrawRecord>& records, const std::string& prefix) {
    for (const DrawRecord& r : records)
        if (r.kind == DrawRecord::String && r.text.rfind(prefix, 0) == 0)
            return r.text;
    return {};
}

// The views of an editor on an in-process controller, drawn after each of their timer ticks.
class Displays {
public:
    Displays() {
        setMonotonicClock([] { return (1'000'000 + getManualRunLoop().now()) * 1'000'000; });
        start = getManualRunLoop().now();
        grid = VSTGUI::owned(new FamilyKorvanelView(CRect(0, 0, kGridWidth, kGridHeight), rig.get(), nullptr));
        gate = VSTGUI::owned(new DetectorGateMeterView(CRect(0, 0, 1000, 26), rig.get()));
        // The window: draws the views after their timers invalidated them.
        gridDraw = VSTGUI::owned(new CVSTGUITimer([this](CVSTGUITimer*) { drawGrid(); }, 33, true));
        gateDraw = VSTGUI::owned(new CVSTGUITimer([this](CVSTGUITimer*) { drawGate(); }, 50, true));
    }
    ~Displays() {
        gridDraw = nullptr;
        gateDraw = nullptr;
        grid = nullptr;
        gate = nullptr;
        setMonotonicClock({});
    }

    double now() const { return static_cast<double>(getManualRunLoop().now() - start) / 1000.0; }
    void advanceTo(double seconds) {
        const auto target = start + static_cast<std::uint64_t>(std::floor(seconds * 1000.0));
        if (target > getManualRunLoop().now())
            getManualRunLoop().advance(target - getManualRunLoop().now());
    }
    // Each block's output parameter values, as a host hands them to the controller.
    void deliver(testhost::ParameterChanges& changes) {
        for (Steinberg::int32 i = 0; i < changes.getParameterCount(); ++i) {
            Steinberg::Vst::IParamValueQueue* queue = changes.getParameterData(i);
            Steinberg::int32 offset = 0;
            Steinberg::Vst::ParamValue value = 0;
            if (queue && queue->getPointCount() > 0 &&
                queue->getPoint(queue->getPointCount() - 1, offset, value) == Steinberg::kResultOk)
                rig.get()->setParamNormalized(queue->getParameterId(), value);
        }
    }
    Snapshot snapshot() const { return {now(), lastGrid, lastGate, grid->state().model.latestEntry()}; }
    gui::PitchGridGeometry geometry() const { return grid->state().geometry(kGridWidth, kGridHeight); }

    ControllerRig rig;
    SharedPointer<FamilyKorvanelView> grid;
    SharedPointer<DetectorGateMeterView> gate;

private:
    void drawGrid() {
        auto context = CRecordingDrawContext::create(CPoint(kGridWidth, kGridHeight));
        grid->draw(context);
        lastGrid = context->getRecords();
    }
    void drawGate() {
        auto context = CRecordingDrawContext::create(CPoint(1000, 26));
        gate->draw(context);
        lastGate = textStartingWith(context->getRecords(), "GATE ");
    }

    std::uint64_t start = 0;
    SharedPointer<CVSTGUITimer> gridDraw, gateDraw;
    std::vector<DrawRecord> lastGrid;
    std::string lastGate;
};

class PitchDisplaysEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = testhost::Module::load(TESSIVANE_BUNDLE); }
    static void TearDownTestSuite() { module.reset(); }

    // Renders `voice` through the bundle in 512-sample blocks; after every block the displays'
    // time moves to the block's end and its output values are delivered. `at` lists the times
    // at which a snapshot of the displays is taken.
    std::vector<Snapshot> play(const std::vector<float>& voice, const std::vector<double>& at) {
        testhost::PluginInstance::Options options;
        options.withController = false;
        testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module), options);
        testhost::Signal input;
        input.sampleRate = kRate;
        input.channels = {voice};
        testhost::RenderSettings settings;
        settings.blockSize = 512;
        settings.processMode = Steinberg::Vst::kRealtime;
        std::vector<Snapshot> snapshots;
        std::size_t next = 0;
        settings.afterBlock = [&](testhost::ParameterChanges& changes, std::int64_t lastSample) {
            const double end = static_cast<double>(lastSample + 1) / kRate;
            while (next < at.size() && at[next] <= end) {
                displays.advanceTo(at[next++]);
                snapshots.push_back(displays.snapshot());
            }
            displays.advanceTo(end);
            displays.deliver(changes);
        };
        settings.compensateLatency = false;
        testhost::render(plugin, input, nullptr, settings);
        return snapshots;
    }

    static std::unique_ptr<testhost::Module> module;
    Displays displays;
};
std::unique_ptr<testhost::Module> PitchDisplaysEndToEnd::module;

std::vector<float> tone(double hz, double seconds, double amplitude) {
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    return x;
}

// Where the input trace crosses x: the y of every trace segment (its core, or the thin line of
// a held tick) over x. Segments join ticks less than 0.13 s apart, so they are short.
std::vector<double> traceYAt(const std::vector<DrawRecord>& records, double x) {
    CColor held = mapDesignColor(themePalette(kDarkThemeId), {138, 206, 214});
    std::vector<double> ys;
    for (const DrawRecord& r : records) {
        const bool heldLine = r.lineWidth == 1 && r.frameColor.red == held.red && r.frameColor.green == held.green &&
                              r.frameColor.blue == held.blue;
        if ((r.kind != DrawRecord::Line && r.kind != DrawRecord::Lines) || !(r.lineWidth == 4.6 || heldLine))
            continue;
        for (std::size_t i = 0; i + 1 < r.points.size(); i += 2) {
            const CPoint a = r.points[i], b = r.points[i + 1];
            if (std::min(a.x, b.x) <= x && x <= std::max(a.x, b.x) && b.x != a.x && std::abs(b.x - a.x) < 40)
                ys.push_back(a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x));
        }
    }
    return ys;
}

TEST_F(PitchDisplaysEndToEnd, ASungToneShowsItsNoteAndTheDisplaysWaitOnceTheTransportStops) {
    // A3 sung 25 cents sharp for 1.5 s, then the transport stops.
    const double pitch = 57.25;
    const std::vector<Snapshot> s = play(tone(hzOf(pitch), 1.5, 0.25), {1.0, 1.45});
    ASSERT_EQ(s.size(), 2u);
    for (const Snapshot& snap : s) {
        SCOPED_TRACE(snap.time);
        EXPECT_NE(findText(snap.grid, "INPUT A3 / TARGET A3"), nullptr);
        EXPECT_NE(findText(snap.grid, "CLOSE"), nullptr);  // 25 cents off
        EXPECT_NE(findText(snap.grid, "IN A3   ->   A3"), nullptr);
        EXPECT_EQ(textStartingWith(snap.grid, "CLICK PIANO"), "CLICK PIANO: ENABLE / DISABLE NOTE  |  GATE: OPEN");
        EXPECT_EQ(snap.gate.rfind("GATE OPEN | ", 0), 0u) << snap.gate;
        EXPECT_NEAR(snap.latest.inputPitch, pitch, 0.05);
        EXPECT_NEAR(snap.latest.targetNote, 57.0, 1e-9);
    }
    // The trace runs at the sung pitch over the last second.
    const gui::PitchGridGeometry g = displays.geometry();
    for (const double age : {0.1, 0.5, 0.9}) {
        const std::vector<double> ys = traceYAt(s[1].grid, g.timeX(age, 5));
        ASSERT_FALSE(ys.empty()) << age;
        for (const double y : ys)
            EXPECT_NEAR(y, g.noteY(pitch), 0.5 * g.semitone()) << age;
    }

    // The transport stops: no more sends.
    const double stop = displays.now();
    displays.advanceTo(stop + 0.2);
    Snapshot after = displays.snapshot();
    EXPECT_NE(findText(after.grid, "WAITING FOR HOST F0"), nullptr);  // no new pitch, the held one ended
    EXPECT_NE(findText(after.grid, "NO INPUT"), nullptr);
    EXPECT_EQ(after.gate.rfind("GATE OPEN | ", 0), 0u) << after.gate;  // still within the timeout
    displays.advanceTo(stop + 0.36);
    after = displays.snapshot();
    EXPECT_EQ(after.gate, "GATE WAIT | -- dB | DETECTOR ONLY");
    EXPECT_EQ(textStartingWith(after.grid, "CLICK PIANO"), "CLICK PIANO: ENABLE / DISABLE NOTE  |  GATE: WAIT");
    EXPECT_NE(findText(after.grid, "-- ct"), nullptr);
}

// Every note of the demo voice is shown at the pitch it is sung at and named in the info box,
// the C4 notes too (sung on "eh", whose second harmonic lies on the vowel's first formant).
TEST_F(PitchDisplaysEndToEnd, TheDemoPhraseIsTracedAtItsNotesAndNamedInTheInfoBox) {
    const auto& notes = tessivane::tools::demoVoiceNotes();
    std::vector<double> at;
    for (const auto& n : notes)
        at.push_back(n.start + 0.2);  // past the glide, before the vibrato
    const double end = notes.back().start + notes.back().duration - 0.1;
    at.push_back(end);
    const std::vector<Snapshot> s = play(tessivane::tools::demoVoice(kRate), at);
    ASSERT_EQ(s.size(), notes.size() + 1);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& n = notes[i];
        const double sung = n.midiNote + n.cents / 100.0;
        const gui::PitchHistoryEntry& e = s[i].latest;
        SCOPED_TRACE(gui::noteName(n.midiNote) + " at " + std::to_string(s[i].time));
        ASSERT_TRUE(e.hasInput);
        ASSERT_TRUE(e.hasTarget);
        EXPECT_NEAR(e.inputPitch, sung, 0.15);
        EXPECT_NEAR(e.targetNote, n.midiNote, 1e-9);
        EXPECT_NE(
            findText(s[i].grid, "INPUT " + gui::noteName(e.inputPitch) + " / TARGET " + gui::noteName(e.targetNote)),
            nullptr);
    }

    // At the end the whole phrase is on the grid: each note, a moment after its start, at the
    // pitch the processor reported for it.
    const gui::PitchGridGeometry g = displays.geometry();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(gui::noteName(notes[i].midiNote));
        const std::vector<double> ys = traceYAt(s.back().grid, g.timeX(s.back().time - s[i].time, 5));
        ASSERT_FALSE(ys.empty());
        for (const double y : ys)
            EXPECT_NEAR(y, g.noteY(s[i].latest.inputPitch), 0.3 * g.semitone());
    }
}

}  // namespace
