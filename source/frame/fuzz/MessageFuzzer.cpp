// Fuzz target: the message handlers. Whatever reaches the processor's notify (and the
// controller's: a host passes messages between the two) is a message from the other side or from
// the host, with any id, or none, and any attribute list, or none. The input describes one message:
//   byte: id (0 none, 1 "TessivaneProfileRequest", 2 "TextMessage", 3 a text of the input's)
//   byte: bit 7 no attribute list, bits 0..2 the number of attributes; then per attribute
//     byte: name (0 "profile", 1 "Text", 2 "", 3 a text of the input's), byte: type (0 integer,
//     1 float, 2 UTF-16 string, 3 binary), then the value (8 bytes, or a 16-bit length and data).
// For any message:
// - neither handler crashes or throws;
// - the processor takes a profile request exactly when it has an integer "profile" of 0, 1 or 2:
//   its next state then saves that profile and nothing else changes; every other message leaves
//   the state as it was, and a request it does not take is kInvalidArgument.

#include <optional>
#include <string>

#include "frame/Controller.h"
#include "frame/Messages.h"
#include "frame/Processor.h"
#include "frame/ProcessorState.h"
#include "frame/fuzz/FuzzSupport.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "testhost/hostapplication.h"
#include "testhost/hostobject.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::fuzz;

namespace {

constexpr std::size_t kProfileRow = 8;

// A message as a host might hand one over: its id and its attribute list may be missing.
class FuzzMessage : public testhost::HostObject<IMessage> {
public:
    std::optional<std::string> id;
    IPtr<testhost::AttributeList> attributes;

    FIDString PLUGIN_API getMessageID() override { return id ? id->c_str() : nullptr; }
    void PLUGIN_API setMessageID(FIDString newId) override {
        id = newId != nullptr ? std::optional<std::string>(newId) : std::nullopt;
    }
    IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }
};

std::string textOf(ByteReader& in, std::size_t longest) {
    std::string text = in.bytes(std::min<std::size_t>(in.byte(), longest));
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

IPtr<FuzzMessage> messageOf(ByteReader& in) {
    IPtr<FuzzMessage> message = owned(new FuzzMessage());
    switch (in.byte() % 4) {
        case 0:
            break;
        case 1:
            message->id = kProfileRequestMessageId;
            break;
        case 2:
            message->id = "TextMessage";
            break;
        default:
            message->id = textOf(in, 64);
            break;
    }
    const std::uint8_t list = in.byte();
    if ((list & 0x80) != 0)
        return message;
    message->attributes = owned(new testhost::AttributeList());
    for (int a = 0; a < (list & 7); ++a) {
        std::string name;
        switch (in.byte() % 4) {
            case 0:
                name = kProfileRequestAttribute;
                break;
            case 1:
                name = "Text";
                break;
            case 2:
                break;
            default:
                name = textOf(in, 16);
                break;
        }
        IAttributeList& attributes = *message->attributes;
        switch (in.byte() % 4) {
            case 0:
                attributes.setInt(name.c_str(), in.read<std::int64_t>());
                break;
            case 1:
                attributes.setFloat(name.c_str(), in.read<double>());
                break;
            case 2: {
                std::u16string text(std::min<std::size_t>(in.read<std::uint16_t>(), 600), u'\0');
                for (char16_t& unit : text)
                    unit = in.read<char16_t>();
                text.resize(std::min(text.size(), text.find(u'\0')));
                attributes.setString(name.c_str(), text.c_str());
                break;
            }
            default: {
                const std::string bytes = in.bytes(std::min<std::size_t>(in.read<std::uint16_t>(), 600));
                attributes.setBinary(name.c_str(), bytes.data(), static_cast<uint32>(bytes.size()));
                break;
            }
        }
    }
    return message;
}

struct Fixture {
    IPtr<Processor> processor = owned(new Processor());
    IPtr<Controller> controller = Steinberg::owned(new Controller());
    std::vector<std::uint8_t> defaults;

    Fixture() {
        FUZZ_CHECK(processor->initialize(nullptr) == kResultOk, "processor initialize");
        FUZZ_CHECK(controller->initialize(nullptr) == kResultOk, "controller initialize");
        ParameterSnapshot values;
        fillDefaultSnapshot(values);
        IPtr<testhost::ByteStream> stream = owned(new testhost::ByteStream());
        writeProcessorState(stream, values);
        defaults = stream->bytes();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    // A restored state drops any pending profile request.
    FUZZ_CHECK(f.processor->setState(streamOf(f.defaults)) == kResultOk, "restoring the defaults");
    const std::vector<std::uint8_t> before = stateOf(*f.processor);

    ByteReader in(data, size);
    IPtr<FuzzMessage> message = messageOf(in);
    const tresult result = f.processor->notify(message);
    f.controller->notify(message);

    std::vector<std::uint8_t> expected = before;
    const bool request = message->id && *message->id == kProfileRequestMessageId;
    int64 profile = -1;
    const bool valid = request && message->attributes &&
                       message->attributes->getInt(kProfileRequestAttribute, profile) == kResultOk && profile >= 0 &&
                       profile <= 2;
    if (!message->id || (request && !valid)) {
        FUZZ_CHECK(result == kInvalidArgument, "notify gave %d, not kInvalidArgument", result);
    } else if (valid) {
        FUZZ_CHECK(result == kResultOk, "a request for profile %lld gave %d", static_cast<long long>(profile), result);
        const double saved = plainToNormalized(kLatencyProfileId, static_cast<double>(profile));
        std::memcpy(expected.data() + 12 + 12 * kProfileRow + 4, &saved, sizeof saved);
    }
    FUZZ_CHECK(stateOf(*f.processor) == expected, "the message left the processor's state %s",
               valid ? "without the requested profile" : "changed");
    return 0;
}
