// Fuzz target: the UI description reader, fed from memory. The input is the text of a
// description; it replaces a good description read before. For any input:
// - a text that is refused is reported with a message naming the description, and everything
//   read before stays: templates, colours, tags;
// - a text that is taken leaves no error, and the views of its templates (up to three, with a
//   controller that makes custom views) can be made and released; every view has a finite size.
// Bitmaps resolve to a small PNG compiled in, never to files.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/uidescription.h"

using namespace VSTGUI;

#define FUZZ_CHECK(condition, ...)                                                                         \
    do {                                                                                                   \
        if (!(condition)) {                                                                                \
            std::fprintf(stderr, "\n*** check failed at %s:%d: %s\n    ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                             \
            std::fputc('\n', stderr);                                                                      \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (0)

namespace {

constexpr const char* kSourceName = "fuzzed.uidesc";
constexpr size_t kTemplatesMade = 3;

// What the input replaces.
constexpr const char* kGoodDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<vstgui-ui-description version="1">
  <bitmaps><bitmap name="knob" path="knob.png"/></bitmaps>
  <fonts><font name="label" font-name="DejaVu Sans" size="11"/></fonts>
  <colors><color name="panel" rgba="#203040ff"/></colors>
  <control-tags><control-tag name="kDepth" tag="22"/></control-tags>
  <template name="good" class="CViewContainer" size="100, 50" background-color="panel">
    <view class="CKnob" origin="10, 10" size="30, 30" control-tag="kDepth" bitmap="knob"/>
  </template>
</vstgui-ui-description>
)";

// Makes a container for every custom view named "box", as an editor's controller makes its own
// views; other names get the standard class.
class Controller : public IController {
public:
    CView* createView(const UIAttributes& attributes, const IUIDescription*) override {
        const std::string* name = attributes.getAttributeValue("custom-view-name");
        if (name == nullptr || *name != "box")
            return nullptr;
        return new CViewContainer(CRect(0, 0, 10, 10));
    }
};

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

struct Fixture {
    std::vector<unsigned char> png;
    Controller controller;

    Fixture() {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
        cairo_surface_write_to_png_stream(image, appendPng, &png);
        cairo_surface_destroy(image);
        FUZZ_CHECK(!png.empty(), "no PNG");
        ImageResources::addCompiledImage("knob.png", png.data(), png.size());
        ImageResources::addCompiledImage("knob#2.0x.png", png.data(), png.size());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool finiteSizes(CView* view) {
    const CRect& r = view->getViewSize();
    if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
        return false;
    if (CViewContainer* container = view->asViewContainer()) {
        bool finite = true;
        container->forEachChild([&finite](CView* child) { finite = finite && finiteSizes(child); });
        return finite;
    }
    return true;
}

struct Lookups {
    std::vector<std::string> templates;
    bool hasPanel = false;
    CColor panel;
    int32_t depthTag = 0;

    explicit Lookups(const UIDescription& d)
        : templates(d.getTemplateNames()), hasPanel(d.getColor("panel", panel)), depthTag(d.getTagForName("kDepth")) {}

    friend bool operator==(const Lookups& a, const Lookups& b) {
        return a.templates == b.templates && a.hasPanel == b.hasPanel && (!a.hasPanel || a.panel == b.panel) &&
               a.depthTag == b.depthTag;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    UIDescription description("/nonexistent/tessivane-fuzz/good.uidesc");
    FUZZ_CHECK(description.parseString(kGoodDescription, "good.uidesc"), "%s", description.getLastError().c_str());
    const Lookups before(description);

    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!description.parseString(text, kSourceName)) {
        const std::string& error = description.getLastError();
        FUZZ_CHECK(error.find(kSourceName) != std::string::npos, "the error does not name the description: %s",
                   error.c_str());
        FUZZ_CHECK(Lookups(description) == before, "a refused description changed what was read before");
        return 0;
    }
    FUZZ_CHECK(description.getLastError().empty(), "a description was taken with the error %s",
               description.getLastError().c_str());

    const std::vector<std::string> names = description.getTemplateNames();
    for (size_t i = 0; i < names.size() && i < kTemplatesMade; ++i) {
        CView* view = description.createView(names[i].c_str(), i % 2 == 0 ? &f.controller : nullptr);
        if (view == nullptr)
            continue;
        FUZZ_CHECK(finiteSizes(view), "template \"%s\" made a view of a size that is not finite", names[i].c_str());
        view->forget();
    }
    return 0;
}
