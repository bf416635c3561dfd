// The processor's state stream ('TS01'), the snapshot exchange behind getState, and the
// latency-profile request.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ProcessorHarness.h"
#include "frame/Controller.h"
#include "frame/Processor.h"
#include "testhost/hostapplication.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// Converts the descriptor's plain default into the normalized value a state record stores; the id
// must have a descriptor, since the lookup is dereferenced directly.
double defaultOf(int32 id) {
    return plainToNormalized(static_cast<uint32>(id), findParameterDescriptor(static_cast<uint32>(id))->defaultPlain);
}

// A processor initialized with no host context, for tests that need the real engine rather than
// the probe one.
IPtr<Processor> makeProcessor() {
    IPtr<Processor> p = owned(new Processor());
    p->initialize(nullptr);
    return p;
}

// The "profile" attribute is set only when a value is given, so std::nullopt yields a request that
// lacks it.
IPtr<IMessage> profileMessage(const char* id, std::optional<int64> profile) {
    IPtr<IMessage> m = owned(static_cast<IMessage*>(new testhost::Message()));
    m->setMessageID(id);
    if (profile)
        m->getAttributes()->setInt("profile", *profile);
    return m;
}

// The default state is the fixed 16-byte header, then one record per registry row in row order,
// not id order, each holding that row's normalized default.
TEST(ProcessorState, DefaultStateIsTheRegistryDefaultsInRowOrder) {
    IPtr<Processor> p = makeProcessor();
    const std::vector<std::uint8_t> bytes = stateOf(*p);
    ASSERT_EQ(bytes.size(), 3900u);
    const std::vector<std::uint8_t> header = {0x31, 0x30, 0x53, 0x54, 0x01, 0x00, 0x00, 0x00,
                                              0x44, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16), header);
    const std::vector<StateRecord> records = stateRecords(bytes);
    ASSERT_EQ(records.size(), kParameterCount);
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        EXPECT_EQ(records[row].id, descriptorAt(row).id);
        EXPECT_EQ(records[row].value, defaultOf(records[row].id));
    }
}

// Each malformed stream must give kResultFalse and leave both the stored values and a pending
// profile request as they were.
TEST(ProcessorState, RefusedStreamsChangeNothing) {
    // Dropping three bytes leaves the second record incomplete while the header still counts two.
    std::vector<std::uint8_t> truncatedRecord = stateBlob({{2, 0.5}, {3, 0.5}});
    truncatedRecord.resize(truncatedRecord.size() - 3);
    std::vector<std::uint8_t> records4097;
    {
        // One record past the 4096 that CountsFromZeroToTheLimitAreTaken accepts.
        std::vector<StateRecord> many(4097, {2, 0.5});
        records4097 = stateBlob(many);
    }
    std::vector<std::uint8_t> shortHeader = stateBlob({});
    shortHeader.resize(10);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The arguments after the records override the magic, the version and the record count; the
    // version and count cases repeat the magic 0x54533031 so only their named field differs.
    const Case cases[] = {
        {"empty", {}},
        {"header cut short", shortHeader},
        {"wrong magic", stateBlob({{2, 0.5}}, 0x54533032)},
        {"magic in the wrong byte order", stateBlob({{2, 0.5}}, 0x31305354)},
        {"version 0", stateBlob({{2, 0.5}}, 0x54533031, 0)},
        {"version 2", stateBlob({{2, 0.5}}, 0x54533031, 2)},
        {"count 4097", records4097},
        {"NaN value", stateBlob({{2, 0.5}, {3, kNaN}})},
        {"infinite value", stateBlob({{2, std::numeric_limits<double>::infinity()}})},
        {"record cut short", truncatedRecord},
        {"fewer records than counted", stateBlob({{2, 0.5}}, 0x54533031, 1, 2)},
    };

    // A non-default state and a pending request of profile 0 are set first, so a refused stream
    // that reset either would change the bytes compared below.
    IPtr<ProbeProcessor> p = makeProbeProcessor();
    ASSERT_EQ(restore(*p, stateBlob({{2, 0.25}, {3, 0.75}})), kResultOk);
    ASSERT_EQ(p->notify(profileMessage("TessivaneProfileRequest", 0)), kResultOk);
    const std::vector<std::uint8_t> before = stateOf(*p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restore(*p, c.bytes), kResultFalse);
        EXPECT_EQ(stateOf(*p), before);
    }
    // Null streams are a separate error, kInvalidArgument, not the kResultFalse of a malformed
    // stream.
    EXPECT_EQ(p->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(p->getState(nullptr), kInvalidArgument);

    // Neither the values nor the pending profile changed on the way to the engine.
    ASSERT_EQ(p->setActive(true), kResultOk);
    const ParameterSnapshot& prepared = p->engine().preparedValues;
    EXPECT_EQ(prepared[parameterRow(2)], 0.25);
    EXPECT_EQ(prepared[parameterRow(3)], 0.75);
    // The pending request of profile 0 normalizes to 0.0.
    EXPECT_EQ(prepared[parameterRow(kLatencyProfileId)], 0.0);
}

// Records may come in any order, repeat an id or name ids without a row; the last record of an id
// wins and values are clamped, so id 2 ends at 0.6 and 1.7 becomes 1.0.
TEST(ProcessorState, RecordsInAnyOrderWithTheLastOfAnIdWinning) {
    IPtr<Processor> p = makeProcessor();
    ASSERT_EQ(
        restore(
            *p,
            stateBlob(
                {{5000, 0.9}, {2, 0.1}, {-7, 0.2}, {4, 0.3}, {2, 0.6}, {1, 1.7}, {3, -2.0}, {909, 0.4}, {2047, 0.5}})),
        kResultOk);
    const std::vector<std::uint8_t> saved = stateOf(*p);
    EXPECT_EQ(valueIn(saved, 2), 0.6);
    EXPECT_EQ(valueIn(saved, 4), 0.3);
    EXPECT_EQ(valueIn(saved, 1), 1.0) << "clamped to the normalized range";
    EXPECT_EQ(valueIn(saved, 3), 0.0);
    // valueIn yields -1.0 for an id with no record in the saved bytes.
    EXPECT_EQ(valueIn(saved, 5000), -1.0) << "ids without a row are dropped";
    EXPECT_EQ(valueIn(saved, 909), -1.0);
    EXPECT_EQ(valueIn(saved, 5), defaultOf(5)) << "rows missing from the stream take their default";
    EXPECT_EQ(stateRecords(saved).size(), kParameterCount);
}

// Count 0 is accepted and resets every row to its default.
TEST(ProcessorState, CountsFromZeroToTheLimitAreTaken) {
    IPtr<Processor> p = makeProcessor();
    ASSERT_EQ(restore(*p, stateBlob({{2, 0.9}})), kResultOk);
    ASSERT_EQ(restore(*p, stateBlob({})), kResultOk);
    EXPECT_EQ(valueIn(stateOf(*p), 2), defaultOf(2)) << "count 0 restores every default";

    // 4095 records of 0.125 then one of 0.875: reading 0.875 shows the whole run was parsed and
    // the last record won.
    std::vector<StateRecord> records(4096, {3, 0.125});
    records.back() = {3, 0.875};
    ASSERT_EQ(restore(*p, stateBlob(records)), kResultOk);
    EXPECT_EQ(valueIn(stateOf(*p), 3), 0.875);
}

// A host or tool changes one value of a stored state: the records of that id take the value,
// everything else stays byte for byte; bytes that are no state, or have no record of the id,
// are left alone.
TEST(ProcessorState, OneValueOfAStoredStateChanges) {
    const std::vector<std::uint8_t> stored = stateOf(*makeProcessor());
    // Id 2 appears twice, so both its records must take the new value while id 3 keeps 0.2.
    const std::vector<std::uint8_t> twice = stateBlob({{2, 0.1}, {3, 0.2}, {2, 0.3}});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t id;
        bool found;
    };
    const Case cases[] = {
        {"a stored state", stored, kLatencyProfileId, true},
        {"every record of the id", twice, 2, true},
        {"an id without a record", stored, 909, false},
        {"wrong magic", stateBlob({{2, 0.5}}, 0x54533032), 2, false},
        {"version 2", stateBlob({{2, 0.5}}, 0x54533031, 2), 2, false},
        {"header cut short", std::vector<std::uint8_t>(stored.begin(), stored.begin() + 10), 2, false},
        {"the count larger than the records", stateBlob({{2, 0.5}}, 0x54533031, 1, 5), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = c.bytes;
        // The edit is made in place: whether found or not, the buffer keeps its length.
        EXPECT_EQ(setProcessorStateValue(bytes, c.id, 0.75), c.found);
        ASSERT_EQ(bytes.size(), c.bytes.size());
        if (!c.found) {
            EXPECT_EQ(bytes, c.bytes);
            continue;
        }
        // Ids, order and count stay; only the records of the edited id read 0.75.
        const std::vector<StateRecord> before = stateRecords(c.bytes);
        const std::vector<StateRecord> after = stateRecords(bytes);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].id, before[i].id);
            EXPECT_EQ(after[i].value, after[i].id == static_cast<std::int32_t>(c.id) ? 0.75 : before[i].value);
        }
    }
}

TEST(ProcessorState, GetStateAfterSetStateShowsTheRestoredValuesBeforeTheAudioThreadRuns) {
    IPtr<Processor> p = makeProcessor();
    ASSERT_EQ(setup(*p, 48000.0, 64), kResultOk);
    testhost::AudioBlock block({2, 2}, {2}, 64);
    block.inputChanges().addPoint(4, 10, 0.2);
    ASSERT_EQ(p->process(block.prepare(64)), kResultOk);  // publishes the edit of id 4
    block.inputChanges().clear();

    // The restore drops everything published before it; id 4 is not in the stream, so getState
    // shows its default rather than 0.2.
    ASSERT_EQ(restore(*p, stateBlob({{2, 0.33}})), kResultOk);
    std::vector<std::uint8_t> saved = stateOf(*p);
    EXPECT_EQ(valueIn(saved, 2), 0.33);
    EXPECT_EQ(valueIn(saved, 4), defaultOf(4)) << "the older published edit is gone with the restore";

    // Once the audio thread took the state, its later edits show on top of it.
    ASSERT_EQ(p->process(block.prepare(64)), kResultOk);
    // This edit comes after the audio thread took the state, so it is laid on top of the restored
    // 0.33 of id 2.
    block.inputChanges().addPoint(4, 0, 0.8);
    ASSERT_EQ(p->process(block.prepare(64)), kResultOk);
    saved = stateOf(*p);
    EXPECT_EQ(valueIn(saved, 2), 0.33);
    EXPECT_EQ(valueIn(saved, 4), 0.8);
}

// Profiles 0 and 1 are accepted; 3, -1 and a missing attribute give kInvalidArgument; another
// message id gives kResultFalse.
TEST(ProcessorProfileRequest, MessagesAcceptedAndRefused) {
    struct Case {
        const char* name;
        const char* id;
        std::optional<int64> profile;
        tresult expected;
    };
    const Case cases[] = {
        {"Studio", "TessivaneProfileRequest", 0, kResultOk},
        {"Live Standard", "TessivaneProfileRequest", 1, kResultOk},
        {"profile 3", "TessivaneProfileRequest", 3, kInvalidArgument},
        {"profile -1", "TessivaneProfileRequest", -1, kInvalidArgument},
        {"no profile attribute", "TessivaneProfileRequest", std::nullopt, kInvalidArgument},
        {"another message", "SomethingElse", 0, kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPtr<Processor> p = makeProcessor();
        const std::vector<std::uint8_t> before = stateOf(*p);
        EXPECT_EQ(p->notify(profileMessage(c.id, c.profile)), c.expected);
        const double saved = valueIn(stateOf(*p), kLatencyProfileId);
        // An accepted request shows in getState at once as the profile's normalized value; a
        // refused one leaves the bytes untouched.
        if (c.expected == kResultOk) {
            EXPECT_EQ(saved, plainToNormalized(kLatencyProfileId, static_cast<double>(*c.profile)));
        } else {
            EXPECT_EQ(stateOf(*p), before);
        }
    }

    IPtr<Processor> p = makeProcessor();
    // Null messages and messages whose id was never set are both kInvalidArgument.
    EXPECT_EQ(p->notify(nullptr), kInvalidArgument);
    IPtr<IMessage> unnamed = owned(static_cast<IMessage*>(new testhost::Message()));
    EXPECT_EQ(p->notify(unnamed), kInvalidArgument);
}

TEST(ProcessorProfileRequest, SavedByGetStateAppliedByThePrepareAndClearedBySetState) {
    IPtr<Processor> p = makeProcessor();
    ASSERT_EQ(setup(*p, 48000.0, 512), kResultOk);
    ASSERT_EQ(p->getLatencySamples(), 256u);

    // The request is saved at once but applied only by the next setActive(true), where latency
    // goes from 256 to 2048 samples.
    ASSERT_EQ(p->notify(profileMessage("TessivaneProfileRequest", 0)), kResultOk);
    EXPECT_EQ(valueIn(stateOf(*p), kLatencyProfileId), 0.0) << "saved before it is prepared";
    EXPECT_EQ(p->getLatencySamples(), 256u) << "nothing changes until the next prepare";
    ASSERT_EQ(p->setActive(true), kResultOk);
    EXPECT_EQ(p->getLatencySamples(), 2048u);
    EXPECT_EQ(valueIn(stateOf(*p), kLatencyProfileId), 0.0) << "and kept once prepared";
    ASSERT_EQ(p->setActive(false), kResultOk);

    // A restore after a request replaces it with the stream's profile value, and the next prepare
    // brings latency back to 256.
    ASSERT_EQ(p->notify(profileMessage("TessivaneProfileRequest", 1)), kResultOk);
    ASSERT_EQ(restore(*p, stateBlob({{kLatencyProfileId, 1.0}})), kResultOk);
    EXPECT_EQ(valueIn(stateOf(*p), kLatencyProfileId), 1.0) << "the restored state replaces the request";
    ASSERT_EQ(p->setActive(true), kResultOk);
    EXPECT_EQ(p->getLatencySamples(), 256u);
}

TEST(ProcessorProfileRequest, AFailedPrepareKeepsTheRequestForTheNextOne) {
    IPtr<ProbeProcessor> p = makeProbeProcessor();
    ASSERT_EQ(p->notify(profileMessage("TessivaneProfileRequest", 0)), kResultOk);
    // The probe's next prepare fails, so setActive(true) reports kOutOfMemory while the request
    // stays pending.
    p->engine().nextPrepare = ProbeEngine::Prepare::OutOfMemory;
    ASSERT_EQ(p->setActive(true), kOutOfMemory);
    EXPECT_EQ(valueIn(stateOf(*p), kLatencyProfileId), 0.0) << "a project saved now keeps the request";
    p->engine().nextPrepare = ProbeEngine::Prepare::Succeed;
    ASSERT_EQ(p->setActive(true), kResultOk);
    EXPECT_EQ(p->engine().preparedValues[parameterRow(kLatencyProfileId)], 0.0);
    EXPECT_EQ(valueIn(stateOf(*p), kLatencyProfileId), 0.0);
}

// A message without an attribute list, as a broken host might pass.
class BareMessage : public FObject, public IMessage {
public:
    // Keeps the pointer, not a copy; the tests pass string literals, which outlive the message.
    explicit BareMessage(const char* id) : id(id) {}
    FIDString PLUGIN_API getMessageID() override { return id; }
    void PLUGIN_API setMessageID(FIDString) override {}
    // No attribute list at all, which notify has to handle without reading through it.
    IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }
    OBJ_METHODS(BareMessage, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IMessage)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    const char* id;
};

TEST(ProcessorProfileRequest, MessagesWithoutAttributesAreRefusedSafely) {
    IPtr<Processor> p = makeProcessor();
    IPtr<IMessage> request = owned(static_cast<IMessage*>(new BareMessage("TessivaneProfileRequest")));
    EXPECT_EQ(p->notify(request), kInvalidArgument);
    // The SDK base would read the text of a "TextMessage" from its attribute list unchecked.
    IPtr<IMessage> text = owned(static_cast<IMessage*>(new BareMessage("TextMessage")));
    EXPECT_EQ(p->notify(text), kResultFalse);
}

// A host whose stream takes no more bytes (a full disk) learns that the state was not stored.
TEST(ProcessorState, GetStateIntoAFullStreamFails) {
    IPtr<Processor> p = makeProcessor();
    IPtr<Controller> c = Steinberg::owned(new Controller());
    ASSERT_EQ(c->initialize(nullptr), kResultOk);
    // A fresh stream that takes at most limit bytes, so any write past it fails.
    const auto fullAt = [](std::size_t limit) {
        IPtr<testhost::ByteStream> stream = owned(new testhost::ByteStream());
        stream->limitSize(limit);
        return stream;
    };
    // The state is 3900 bytes, so of the limits tried 0, 1, 11, 12 and 3899 fail and only 3900
    // succeeds: getState reports a short write from the first byte to the last.
    for (const std::size_t limit : {0, 11, 3899}) {
        EXPECT_EQ(p->getState(fullAt(limit)), kResultFalse) << "processor, " << limit << " bytes";
        EXPECT_EQ(p->getState(fullAt(limit + 1)), limit == 3899 ? kResultOk : kResultFalse);
    }
    for (const std::size_t limit : {0, 4})
        EXPECT_EQ(c->getState(fullAt(limit)), kResultFalse) << "controller, " << limit << " bytes";
    c->terminate();
}

TEST(ProcessorState, RoundTripThroughTheControllersComponentState) {
    IPtr<Processor> p = makeProcessor();
    // Id 32 holds the normalized form of plain value 2 and id 1 the top of the range, so the round
    // trip carries non-default values.
    ASSERT_EQ(restore(*p, stateBlob({{2, 0.4}, {32, plainToNormalized(32, 2)}, {1, 1.0}})), kResultOk);
    const std::vector<std::uint8_t> saved = stateOf(*p);

    IPtr<Controller> c = Steinberg::owned(new Controller());
    ASSERT_EQ(c->initialize(nullptr), kResultOk);
    IPtr<testhost::ByteStream> stream = owned(new testhost::ByteStream(saved));
    // The controller reads the processor's bytes as its component state, and each record then
    // appears as that parameter's normalized value.
    ASSERT_EQ(c->setComponentState(stream), kResultOk);
    for (const StateRecord& r : stateRecords(saved))
        EXPECT_EQ(c->getParamNormalized(static_cast<ParamID>(r.id)), r.value) << "id " << r.id;

    // The second record's NaN refuses the whole stream, so id 2 keeps 0.4 although its own record
    // came first and was valid.
    stream = owned(new testhost::ByteStream(stateBlob({{2, 0.9}, {3, kNaN}})));
    EXPECT_EQ(c->setComponentState(stream), kResultFalse);
    EXPECT_EQ(c->getParamNormalized(2), 0.4) << "a refused stream changes no parameter";
    EXPECT_EQ(c->setComponentState(nullptr), kInvalidArgument);
    c->terminate();
}

}  // namespace
