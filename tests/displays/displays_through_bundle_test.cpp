// The display views with the built bundle's processor behind them, as a host runs it. The
// processor renders through the test host; its output parameters are handed to an edit
// controller as a host forwards them, and the views read them from there. What a view edits
// goes into the processor's state, and the rendered sound shows the edit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "ViewTestRig.h"
#include "displays/GraphicEqView.h"
#include "displays/ReverbSpaceView.h"
#include "frame/ProcessorState.h"
#include "frame/registry/ParameterRegistry.h"
#include "testhost/render.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

constexpr double kRate = 48000.0;

class DisplaysThroughBundle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = testhost::Module::load(TESSIVANE_BUNDLE); }
    static void TearDownTestSuite() { module.reset(); }

    // Renders a mono input through a fresh instance whose state holds `values` (id, normalized).
    static testhost::Signal renderWith(const std::vector<float>& input,
                                       const std::vector<std::pair<std::uint32_t, double>>& values,
                                       const testhost::RenderSettings& settings = {}) {
        testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));
        std::vector<std::uint8_t> state = plugin.processorState();
        for (const auto& [id, value] : values)
            EXPECT_TRUE(setProcessorStateValue(state, id, value)) << id;
        EXPECT_EQ(plugin.restoreProcessorState(state), Steinberg::kResultOk);
        testhost::Signal signal;
        signal.sampleRate = kRate;
        signal.channels = {input};
        return testhost::render(plugin, signal, nullptr, settings).output;
    }

    static std::unique_ptr<testhost::Module> module;
};
std::unique_ptr<testhost::Module> DisplaysThroughBundle::module;

// A 1 kHz tone lies in band floor(ln(50) x 64 / ln(1000)) = 36 of the spectra. Rendered through
// the processor, the spectra it sends reach the controller and the equaliser view, whose bars
// stand where the tone is.
TEST_F(DisplaysThroughBundle, SpectraReachTheEqualiserThroughTheController) {
    RunLoopClock clock;
    ControllerRig rig;
    ViewFrame frame(CRect(0, 0, 1000, 400));
    auto* view = frame.add(new GraphicEqView(CRect(0, 0, 1000, 400), rig.get()));
    view->setActive(true);

    std::vector<float> tone(static_cast<std::size_t>(kRate));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
    testhost::RenderSettings settings;
    double elapsedMs = 0.0, advancedMs = 0.0;
    settings.afterBlock = [&](testhost::ParameterChanges& out, std::int64_t) {
        // The host forwards the output values to the controller ...
        for (Steinberg::int32 i = 0; i < out.getParameterCount(); ++i) {
            Steinberg::Vst::IParamValueQueue* queue = out.getParameterData(i);
            Steinberg::int32 offset = 0;
            double value = 0.0;
            if (queue && queue->getPointCount() > 0 && queue->getPoint(queue->getPointCount() - 1, offset, value) == 0)
                rig.set(queue->getParameterId(), value);
        }
        // ... while the editor's timers run in real time.
        elapsedMs += settings.blockSize * 1000.0 / kRate;
        const auto ms = static_cast<std::uint64_t>(elapsedMs - advancedMs);
        clock.advance(ms);
        advancedMs += static_cast<double>(ms);
    };
    renderWith(tone, {}, settings);

    for (int bank : {0, 2}) {
        SCOPED_TRACE(bank);
        EXPECT_TRUE(view->bankFresh(bank));
        int loudest = 0;
        for (int band = 0; band < 64; ++band)
            if (view->spectrum(bank, band) > view->spectrum(bank, loudest))
                loudest = band;
        EXPECT_EQ(loudest, 36);
        EXPECT_GT(view->spectrum(bank, 36), 0.8f);
        EXPECT_LT(view->spectrum(bank, 10), 0.5f);
        EXPECT_LT(view->spectrum(bank, 60), 0.5f);
    }
    // The input page shows a bar over 1 kHz and none over 100 Hz.
    auto image = frame.render();
    const auto l = view->layout();
    const double step = l.width() / 64;
    const auto column = [&](int band) { return static_cast<std::uint32_t>(l.left + band * step + 4); };
    std::uint32_t barTop = 0;
    for (std::uint32_t y = static_cast<std::uint32_t>(l.top) + 30; y < static_cast<std::uint32_t>(l.bottom); ++y)
        if (getPixel(image, column(36), y) == getPixel(image, column(36), static_cast<std::uint32_t>(l.bottom) - 2)) {
            barTop = y;
            break;
        }
    EXPECT_GT(barTop, 0u);
    EXPECT_LT(barTop, static_cast<std::uint32_t>(l.top + 0.3 * l.height()));
    const auto low = static_cast<std::uint32_t>(l.bottom - 0.5 * l.height());
    EXPECT_NE(getPixel(image, column(36), low), getPixel(image, column(10), low));
}

// The time after the impulse at which the reverb's contribution starts: the first sample where
// the output with the reverb on differs from the output without it, from 2 ms after the impulse
// on (at the impulse itself the reverb's mix lowers the dry share).
double onsetOf(const testhost::Signal& wet, const testhost::Signal& dry, double impulseAt) {
    const std::vector<float>& a = wet.channels[0];
    const std::vector<float>& b = dry.channels[0];
    const auto from = static_cast<std::size_t>((impulseAt + 0.002) * kRate);
    for (std::size_t i = from; i < std::min(a.size(), b.size()); ++i)
        if (std::abs(a[i] - b[i]) > 1e-4f)
            return static_cast<double>(i) / kRate - impulseAt;
    return static_cast<double>(a.size()) / kRate;
}

// Dragging the "A PRE" handle to a time moves the pre-delay the engine uses, free or synced,
// and the reverb's onset in the rendered sound moves with it.
TEST_F(DisplaysThroughBundle, PreDelayHandleMovesTheReverbOnset) {
    constexpr double kImpulseAt = 0.1;
    std::vector<float> impulse(static_cast<std::size_t>(0.8 * kRate), 0.0f);
    impulse[static_cast<std::size_t>(kImpulseAt * kRate)] = 0.5f;
    const testhost::Signal dry = renderWith(impulse, {});

    for (bool synced : {false, true}) {
        std::vector<double> onsets;
        for (double preDelay : {0.04, 0.3}) {
            SCOPED_TRACE(testing::Message() << (synced ? "synced" : "free") << ", " << preDelay << " s");
            RunLoopClock clock;
            ControllerRig rig;
            ViewFrame frame(CRect(0, 0, 1440, 620));
            auto* view = frame.add(new ReverbSpaceView(CRect(10, 20, 1410, 580), rig.get()));
            rig.set(1071, 1.0);
            rig.set(1196, synced ? 1.0 : 0.0);
            frame.render();  // a draw registers the handles
            const ReverbSpaceView::Handle handle = view->getHandle(3);
            const std::uint32_t id = synced ? 1074 : 1197;
            ASSERT_EQ(handle.xParam, id);
            const double x = gui::axisX(preDelay, view->getAxisMaxSeconds(), view->getPlotLeft(), view->getPlotRight());
            frame.down(handle.centre);
            frame.move(CPoint(x, handle.centre.y));
            frame.up(CPoint(x, handle.centre.y));
            ASSERT_NEAR(view->times().preDelayA, preDelay, 1e-4);

            // The host hands the edits to the processor (here: through its state).
            const double edited = rig.get()->getParamNormalized(id);
            const testhost::Signal wet = renderWith(impulse, {{1071, 1.0}, {1196, synced ? 1.0 : 0.0}, {id, edited}});
            const double onset = onsetOf(wet, dry, kImpulseAt);
            EXPECT_GE(onset, preDelay - 0.001);
            EXPECT_LT(onset, preDelay + 0.03);
            onsets.push_back(onset);
        }
        EXPECT_NEAR(onsets[1] - onsets[0], 0.26, 0.01);
    }
}

}  // namespace
