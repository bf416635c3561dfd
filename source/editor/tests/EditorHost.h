#pragma once

// A host for editor tests: an edit controller with a few parameters and a recording component
// handler, a plug frame that resizes at once, later or never, and a monitor work area of the
// test's choosing.

#include <optional>
#include <vector>

#include "base/source/fobject.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "testhost/componenthandler.h"
#include "ui/platform.h"

namespace morvaskelde::vudozizudiru::test_support {

// Parameters like the ones the first UI description binds: continuous 2, 3, 4, 22; toggles 1,
// 20; lists 7 (three items) and 21 (two items).
class TestController : public Steinberg::Vst::EditController {
public:
    TestController() {
        using namespace Steinberg::Vst;
        auto range = [this](ParamID id, const char16_t* title) {
            parameters.addParameter(new RangeParameter(reinterpret_cast<const TChar*>(title), id, nullptr, 0, 1, 0.5));
        };
        auto list = [this](ParamID id, const char16_t* title, std::initializer_list<const char16_t*> items) {
            auto* p = new StringListParameter(reinterpret_cast<const TChar*>(title), id);
            for (const char16_t* item : items)
                p->appendString(reinterpret_cast<const TChar*>(item));
            parameters.addParameter(p);
        };
        range(2, u"Input");
        range(3, u"Output");
        range(4, u"Dry/Wet");
        range(22, u"Depth");
        list(1, u"Bypass", {u"Off", u"On"});
        list(20, u"Korvanel On", {u"Off", u"On"});
        list(7, u"Channel Mode", {u"Stereo", u"Mono", u"Swap"});
        list(21, u"Natural / SuperTune", {u"Natural", u"SuperTune"});
    }
};

class FakePlugFrame : public Steinberg::FObject, public Steinberg::IPlugFrame {
public:
    enum class Mode { Synchronous, Deferred, Refuse };
    Mode mode = Mode::Synchronous;
    std::vector<Steinberg::ViewRect> requests;
    std::optional<Steinberg::ViewRect> pending;
    Steinberg::IPlugView* lastView = nullptr;

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* r) override {
        requests.push_back(*r);
        lastView = view;
        switch (mode) {
            case Mode::Synchronous: {
                Steinberg::ViewRect copy = *r;
                view->onSize(&copy);
                return Steinberg::kResultTrue;
            }
            case Mode::Deferred:
                pending = *r;
                return Steinberg::kResultTrue;
            case Mode::Refuse:
                return Steinberg::kResultFalse;
        }
        return Steinberg::kResultFalse;
    }
    // The deferred host gets round to the last request.
    Steinberg::tresult deliver() {
        if (!pending || !lastView)
            return Steinberg::kResultFalse;
        Steinberg::ViewRect r = *pending;
        pending.reset();
        return lastView->onSize(&r);
    }

    OBJ_METHODS(FakePlugFrame, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::IPlugFrame)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// Installs a monitor work area for the life of the object (width or height 0: the query fails).
class WorkArea {
public:
    WorkArea(double width, double height) {
        VSTGUI::setMonitorWorkAreaSource([width, height](void*, VSTGUI::CRect& area) {
            if (width <= 0 || height <= 0)
                return false;
            area = VSTGUI::CRect(0, 0, width, height);
            return true;
        });
    }
    ~WorkArea() { VSTGUI::setMonitorWorkAreaSource({}); }
};

}  // namespace morvaskelde::vudozizudiru::test_support
