// Tessivane UI layer (this project's own implementation; see base.h): UI description files.
//
// A description is an XML file (root element "vstgui-ui-description") with sections
// "bitmaps", "fonts", "colors", "gradients", "control-tags" and any number of "template"
// elements holding nested "view" elements. Views of the standard classes are made by the view
// factory from their attributes; a view with a "custom-view-name" is first offered to the
// controller, which may make its own view (the attributes of the "class" are then applied to
// it as far as it is of that class). Every made view is handed to the controller's verifyView.
#pragma once

#include "ui/controls.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VSTGUI {

class IController;
class IViewFactory;

// The attributes of one view element: names to string values, in file order.
class UIAttributes {
public:
    bool hasAttribute(const std::string& name) const;
    const std::string* getAttributeValue(const std::string& name) const;
    void setAttribute(const std::string& name, const std::string& value);
    void removeAttribute(const std::string& name);
    // "x, y"
    bool getPointAttribute(const std::string& name, CPoint& p) const;
    // "left, top, right, bottom"
    bool getRectAttribute(const std::string& name, CRect& r) const;
    bool getIntegerAttribute(const std::string& name, int32_t& value) const;
    bool getDoubleAttribute(const std::string& name, double& value) const;
    // "true" or "false"
    bool getBooleanAttribute(const std::string& name, bool& value) const;
    size_t size() const { return entries.size(); }
    const std::vector<std::pair<std::string, std::string>>& all() const { return entries; }

private:
    std::vector<std::pair<std::string, std::string>> entries;
};

class IUIDescription {
public:
    virtual ~IUIDescription() = default;
    virtual CBitmap* getBitmap(UTF8StringPtr name) const = 0;
    virtual CFontDesc* getFont(UTF8StringPtr name) const = 0;
    // A named colour, "#rrggbb", "#rrggbbaa" or a standard name such as "~ BlackCColor".
    virtual bool getColor(UTF8StringPtr name, CColor& color) const = 0;
    virtual CGradient* getGradient(UTF8StringPtr name) const = 0;
    // The tag of a control-tag name (a decimal number stands for itself), -1 when unknown.
    virtual int32_t getTagForName(UTF8StringPtr name) const = 0;
    virtual IControlListener* getControlListener(UTF8StringPtr name) const = 0;
    virtual IController* getController() const = 0;
    virtual const IViewFactory* getViewFactory() const = 0;
    // Records a problem found while making views (bad value, missing bitmap ...).
    virtual void reportProblem(const std::string& message) const = 0;
};

// The program's side of a description: custom views, verification, tags and listeners.
class IController {
public:
    virtual ~IController() = default;
    // A view for an element with "custom-view-name", or null for the standard class.
    virtual CView* createView(const UIAttributes& attributes, const IUIDescription* description) { return nullptr; }
    // Called for every view made, after its children; returns the view to use.
    virtual CView* verifyView(CView* view, const UIAttributes& attributes, const IUIDescription* description) {
        return view;
    }
    virtual int32_t getTagForName(UTF8StringPtr name, int32_t registeredTag) const { return registeredTag; }
    // The listener of controls with this control-tag name; by default the controller itself.
    virtual IControlListener* getControlListener(UTF8StringPtr controlTagName) {
        return dynamic_cast<IControlListener*>(this);
    }
};

class IViewFactory {
public:
    virtual ~IViewFactory() = default;
    // Makes a view of the class named by the "class" attribute and applies the attributes.
    virtual CView* createView(const UIAttributes& attributes, const IUIDescription* description) const = 0;
    // Applies the attributes of the view's "class" (and its base classes) to a view.
    virtual bool applyAttributeValues(CView* view, const UIAttributes& attributes,
                                      const IUIDescription* description) const = 0;
    // Applies the attributes of a standard class (and its base classes) to any view that is of
    // that class; false when the class is unknown or the view is not of it.
    virtual bool applyCustomViewAttributeValues(CView* customView, IdStringPtr baseViewName,
                                                const UIAttributes& attributes,
                                                const IUIDescription* description) const = 0;
};

// The view creators of the standard classes: CView, CViewContainer, CControl, CParamDisplay,
// CTextLabel, CTextEdit, COptionMenu, CKnob, CTextButton, CScrollView, CGradientView.
class UIViewFactory : public IViewFactory {
public:
    UIViewFactory();
    ~UIViewFactory() override;
    CView* createView(const UIAttributes& attributes, const IUIDescription* description) const override;
    bool applyAttributeValues(CView* view, const UIAttributes& attributes,
                              const IUIDescription* description) const override;
    bool applyCustomViewAttributeValues(CView* customView, IdStringPtr baseViewName, const UIAttributes& attributes,
                                        const IUIDescription* description) const override;
    bool isKnownClass(const std::string& name) const;

    struct Creator;

private:
    const Creator* find(const std::string& name) const;
    bool applyChain(const Creator* creator, CView* view, const UIAttributes& attributes,
                    const IUIDescription* description) const;
    std::vector<std::unique_ptr<Creator>> creators;
};

class UIDescription : public IUIDescription {
public:
    // A description read from a file; bitmaps are looked up in the file's folder unless
    // setResourceFolder names another.
    explicit UIDescription(const std::string& filePath);
    ~UIDescription() override;

    // Reads the file. False, with a message naming the file (and line) in getLastError, when
    // it is missing, unreadable, larger than kMaxDescriptionBytes (refused before it is read),
    // not well-formed XML (entities that expand without end included) or not a UI description.
    bool parse();
    // Reads the description from text; `sourceName` names it in messages.
    bool parseString(const std::string& xml, const std::string& sourceName);
    static constexpr uint64_t kMaxDescriptionBytes = uint64_t{64} << 20;
    const std::string& getLastError() const { return lastError; }
    // Problems that did not stop reading or making views (unknown classes, bad values,
    // bitmaps without files ...), in the order found.
    const std::vector<std::string>& getProblems() const { return problems; }
    void clearProblems() { problems.clear(); }

    void setResourceFolder(const std::string& folder) { resourceFolder = folder; }
    const std::string& getResourceFolder() const { return resourceFolder; }

    std::vector<std::string> getTemplateNames() const;
    // The attributes of a template element ("size", "class" ...), or null for an unknown name.
    const UIAttributes* getTemplateAttributes(UTF8StringPtr templateName) const;
    // The controller that lookups and createView use when none is given.
    void setController(IController* c) { defaultController = c; }
    // Makes the views of a template with the controller (the description's own when null);
    // null (with a problem recorded) for an unknown name. A view that refers back to a template
    // it stands in is left out, and so is every view past kMaxViews, each with a problem.
    CView* createView(UTF8StringPtr templateName, IController* controller) const;
    static constexpr size_t kMaxViews = 100000;

    CBitmap* getBitmap(UTF8StringPtr name) const override;
    CFontDesc* getFont(UTF8StringPtr name) const override;
    bool getColor(UTF8StringPtr name, CColor& color) const override;
    CGradient* getGradient(UTF8StringPtr name) const override;
    int32_t getTagForName(UTF8StringPtr name) const override;
    IControlListener* getControlListener(UTF8StringPtr name) const override;
    IController* getController() const override { return controller ? controller : defaultController; }
    const IViewFactory* getViewFactory() const override { return factory.get(); }
    void reportProblem(const std::string& message) const override { problems.push_back(message); }

    struct Node;

private:
    // Takes the sections of a parsed description; what it cannot use becomes a problem.
    void load(const Node& root);
    // "file:line: ", the start of a message about an element.
    std::string where(const Node& node) const;
    struct Expansion;
    CView* createViewFromNode(const Node& node, int depth, Expansion& expansion) const;

    std::string filePath;
    std::string resourceFolder;
    std::string lastError;
    mutable std::vector<std::string> problems;
    std::unique_ptr<Node> root;
    std::unique_ptr<UIViewFactory> factory;
    std::map<std::string, std::string> bitmapPaths;
    mutable std::map<std::string, SharedPointer<CBitmap>> bitmaps;
    std::map<std::string, SharedPointer<CFontDesc>> fonts;
    std::map<std::string, CColor> colors;
    std::map<std::string, SharedPointer<CGradient>> gradients;
    std::map<std::string, int32_t> tags;
    std::map<std::string, const Node*> templates;
    mutable IController* controller{nullptr};
    IController* defaultController{nullptr};
};

// Parses "#rrggbb" / "#rrggbbaa" and the standard colour names ("~ BlackCColor" ...).
bool parseColorString(const std::string& text, CColor& color);

}  // namespace VSTGUI
