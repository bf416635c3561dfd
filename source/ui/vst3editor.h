// Tessivane UI layer (this project's own implementation; see base.h): the VST 3 editor binding.
//
// VST3Editor is the host's plug-in view (IPlugView on the SDK's EditorView) for a frame made
// from a template of a UI description. It opens the frame in the host's parent window (an X11
// window id) or offscreen, answers the host's size negotiation, forwards the host's keys and
// wheel to the frame, and binds controls to the edit controller's parameters:
//
//  - Every view the description makes goes through the delegate's verifyView first; only then
//    is it bound. A control whose listener is still the editor and whose tag is a parameter id
//    edits that parameter: beginEdit, setParamNormalized + performEdit for every change, and
//    endEdit, around the control's gesture (a change outside a gesture gets its own). A change
//    of the parameter from the host's side moves the control. An option menu is filled with
//    the parameter's value texts, and its item index is the value.
//  - Custom views ("custom-view-name") are made by the delegate's createCustomView.
//  - The delegate hears didOpen once the frame stands and willClose before it is torn down.
//
// The delegate is the edit controller itself when it derives from VST3EditorDelegate.
// Zoom: the frame shows the template at zoomFactor x contentScaleFactor frame pixels per unit.
#pragma once

#include "ui/uidescription.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VSTGUI {

class VST3Editor;
class HostRunLoop;

class VST3EditorDelegate {
public:
    virtual ~VST3EditorDelegate() = default;
    // A view for a description element with "custom-view-name" = name, or null (the standard
    // class of the element is made then).
    virtual CView* createCustomView(UTF8StringPtr name, const UIAttributes& attributes,
                                    const IUIDescription* description, VST3Editor* editor) {
        return nullptr;
    }
    // Called for every view made, before the editor binds it; returns the view to use.
    virtual CView* verifyView(CView* view, const UIAttributes& attributes, const IUIDescription* description,
                              VST3Editor* editor) {
        return view;
    }
    virtual void didOpen(VST3Editor* editor) {}
    virtual void willClose(VST3Editor* editor) {}
};

// The platform type names a host passes to attached(): an X11 window id, and a window-less
// parent of this layer's own (see offscreenparent.h).
PlatformType platformTypeFromString(Steinberg::FIDString type, bool& known);

// The work area a window-less host gave with the OffscreenParent attached as `parent`; false
// when `parent` is no such parent.
bool offscreenParentWorkArea(void* parent, CRect& workArea);

// Installs what is not installed yet: the window platform factory (X11 windows for
// kX11EmbedWindowID, offscreen frames otherwise) and the screen pointer and monitor work-area
// sources (offscreen parents first, then the X server). Editors call it when made.
void installWindowPlatform();

class VST3Editor : public Steinberg::Vst::EditorView,
                   public Steinberg::IPlugViewContentScaleSupport,
                   public VSTGUIEditorInterface,
                   public IController,
                   public IControlListener {
public:
    // Reads the description file now (its size sets the view's size); a description that does
    // not read leaves an editor whose open fails.
    VST3Editor(Steinberg::Vst::EditController* controller, UTF8StringPtr templateName, UTF8StringPtr xmlFile);
    ~VST3Editor() override;

    //---- the framework editor
    // Makes the template's views and opens the frame in `parent`; false when there is already a
    // frame, the description or template is missing, or the window cannot be made.
    virtual bool open(void* parent, const PlatformType& type);
    virtual void close();
    // Called by open once the frame stands, before the delegate hears of it (didOpen), so that
    // what the delegate sets on the frame is not undone by the editor's own setup.
    virtual void frameOpened(CFrame* openedFrame) {}
    CFrame* getFrame() const { return frame; }
    UIDescription* getUIDescription() const { return description.get(); }
    VST3EditorDelegate* getDelegate() const { return delegate; }
    const std::string& getTemplateName() const { return templateName; }
    // The template's size in logical units.
    CPoint getTemplateSize() const { return templateSize; }

    // The user zoom; the frame zoom is the user zoom times the content scale factor.
    virtual void setZoomFactor(double factor);
    double getZoomFactor() const { return zoomFactor; }
    // Zoom factors a user may step through (empty: any).
    void setAllowedZoomFactors(std::vector<double> factors) { allowedZoomFactors = std::move(factors); }
    const std::vector<double>& getAllowedZoomFactors() const { return allowedZoomFactors; }
    // Limits (pixels) that the generic size negotiation keeps the window within.
    void setEditorSizeConstrains(const CPoint& minSize, const CPoint& maxSize);
    void getEditorSizeConstrains(CPoint& minSize, CPoint& maxSize) const;
    // The host's content scale (1 until the host sets one).
    double getContentScaleFactor() const { return contentScaleFactor; }
    // Tooltips of the frame; the switch is kept until a frame exists.
    void enableTooltips(bool state, uint32_t delayMs = 1000);
    bool tooltipsEnabled() const { return tooltips; }

    // Asks the host to make the window newSize pixels (IPlugFrame::resizeView); the host
    // answers with onSize, at once or later. False without a host frame or when refused.
    virtual bool requestResize(const CPoint& newSize);
    // The host's plug frame (null before setFrame).
    Steinberg::IPlugFrame* getPlugFrame() const { return plugFrame; }
    // The parent window handle between open and close.
    void* getParentWindow() const { return parentHandle; }
    // How many controls are bound to parameters.
    size_t boundControlCount() const;

    //---- IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    //---- IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    //---- VSTGUIEditorInterface
    int32_t getKnobMode() const override { return -1; }
    // A resize the frame asks for outside the host's onSize goes to the host first.
    bool beforeSizeChange(const CRect& newSize, const CRect& oldSize) override;

    //---- IController (the description's side)
    CView* createView(const UIAttributes& attributes, const IUIDescription* description) override;
    CView* verifyView(CView* view, const UIAttributes& attributes, const IUIDescription* description) override;
    IControlListener* getControlListener(UTF8StringPtr name) override { return this; }

    //---- IControlListener: the parameter binding
    void valueChanged(CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    void controlTagWillChange(CControl* control) override;
    void controlTagDidChange(CControl* control) override;

    //---- FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return EditorView::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return EditorView::release(); }

protected:
    // True while the host's onSize (or open) changes the frame: the frame's own size requests
    // then pass without asking the host.
    bool inHostResize() const { return hostResizeDepth > 0; }
    void setContentScaleFactorValue(double s);
    void setZoomFactorValue(double z) { zoomFactor = z; }
    // The generic handling of onSize, for subclasses that do their own first.
    Steinberg::tresult baseOnSize(Steinberg::ViewRect* newSize);

private:
    class ParameterBinding;
    void bindControl(CControl* control);
    void unbindControl(CControl* control);
    Steinberg::Vst::Parameter* parameterOf(const CControl* control) const;
    Steinberg::Vst::ParamID paramIdOf(const CControl* control) const;

    std::string templateName;
    std::unique_ptr<UIDescription> description;
    bool descriptionRead{false};
    VST3EditorDelegate* delegate{nullptr};
    CFrame* frame{nullptr};
    void* parentHandle{nullptr};
    PlatformType parentType{PlatformType::kOffscreen};
    CPoint templateSize{0, 0};
    double zoomFactor{1.0};
    double contentScaleFactor{1.0};
    std::vector<double> allowedZoomFactors;
    CPoint minSize{0, 0};
    CPoint maxSize{0, 0};  // 0: no limit
    bool tooltips{false};
    uint32_t tooltipDelay{1000};
    int hostResizeDepth{0};
    std::map<Steinberg::Vst::ParamID, Steinberg::IPtr<ParameterBinding>> bindings;
    // Controls inside an edit gesture (the parameter each began on).
    std::map<CControl*, Steinberg::Vst::ParamID> openGestures;
    std::shared_ptr<void> runLoop;  // the host loop lent while attached
};

}  // namespace VSTGUI
