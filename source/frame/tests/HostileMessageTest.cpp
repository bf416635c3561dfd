// Messages that a broken or hostile host passes to the processor's and the controller's notify:
// both answer with a result code, whatever the message holds.

#include <gtest/gtest.h>

#include "frame/Controller.h"
#include "frame/Processor.h"
#include "testhost/hostapplication.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;

namespace {

// A message whose attribute list may be missing.
class HostMessage : public testhost::HostObject<IMessage> {
public:
    // Passing false for withAttributes leaves the attribute list null, so getAttributes returns
    // null. This is the malformed message the notify tests send.
    HostMessage(const char* id, bool withAttributes)
        : id(id), attributes(withAttributes ? owned(new testhost::AttributeList()) : nullptr) {}
    FIDString PLUGIN_API getMessageID() override { return id; }
    // The new ID is dropped, so the message always reports the ID it was built with.
    void PLUGIN_API setMessageID(FIDString) override {}
    IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }

private:
    const char* id;
    IPtr<testhost::AttributeList> attributes;
};

// With a null text the message has no attribute list at all. Otherwise the text is stored under
// the "Text" key.
IPtr<HostMessage> textMessage(const std::u16string* text) {
    IPtr<HostMessage> message = owned(new HostMessage("TextMessage", text != nullptr));
    if (text != nullptr)
        message->getAttributes()->setString("Text", text->c_str());
    return message;
}

// Both components are initialized with a null host context. They are terminated in the reverse
// order when the struct leaves scope.
struct Components {
    IPtr<Processor> processor = owned(new Processor());
    IPtr<Controller> controller = Steinberg::owned(new Controller());
    Components() {
        processor->initialize(nullptr);
        controller->initialize(nullptr);
    }
    ~Components() {
        controller->terminate();
        processor->terminate();
    }
};

TEST(HostileMessages, ATextMessageWithoutAttributesIsRefused) {
    Components c;
    // Both components refuse a message without attributes with kResultFalse. A null message to the
    // controller gets kInvalidArgument instead.
    EXPECT_EQ(c.processor->notify(textMessage(nullptr)), kResultFalse);
    EXPECT_EQ(c.controller->notify(textMessage(nullptr)), kResultFalse);
    EXPECT_EQ(c.controller->notify(nullptr), kInvalidArgument);
}

TEST(HostileMessages, ATextThatIsNoUtf16IsRefusedAndATextThatIsIsTaken) {
    struct Case {
        const char* name;
        std::u16string text;
        tresult expected;
    };
    // The surrogate pair for the character beyond the basic plane is valid UTF-16 and is taken.
    // Each unpaired or reversed surrogate makes the whole text refused.
    const Case cases[] = {
        {"plain text", u"hello", kResultOk},
        {"a character beyond the basic plane", u"voice \U0001F3A4", kResultOk},
        {"a lone high surrogate", std::u16string(u"ab") + char16_t(0xD800) + u"cd", kResultFalse},
        {"a lone low surrogate", std::u16string(1, char16_t(0xDC00)), kResultFalse},
        {"surrogates the wrong way round", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, kResultFalse},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from a newly initialized processor and controller.
        Components c;
        EXPECT_EQ(c.processor->notify(textMessage(&k.text)), k.expected);
        EXPECT_EQ(c.controller->notify(textMessage(&k.text)), k.expected);
    }
}

}  // namespace
