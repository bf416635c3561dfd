// The edit controller: its parameters and units, texts, edits with the latency-profile request,
// and its own state stream ('VGU1').

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "ProcessorHarness.h"
#include "frame/Controller.h"
#include "frame/registry/ParameterIds.h"
#include "sdk/textconvert.h"
#include "testhost/componenthandler.h"
#include "testhost/connection.h"
#include "testhost/hostapplication.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;
using Kind = testhost::ComponentHandler::Kind;

namespace {

// Reads at most 128 UTF-16 units, the size of the host's fixed string fields, and converts them to
// UTF-8.
std::string text(const TChar* s) {
    return plugsdk::utf16ToUtf8(plugsdk::utf16Field(s, 128));
}

// An initialised controller with a host application, a component handler and a peer that
// records the messages it is sent.
class ControllerFixture : public ::testing::Test {
protected:
    // The order of set-up is initialize with the host, then connect the peer, then set the
    // handler. setComponentHandler answers kResultTrue, not kResultOk.
    void SetUp() override {
        ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
        ASSERT_EQ(controller->connect(peer), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(handler), kResultTrue);
    }
    // Undoes the set-up in reverse order, so terminate runs with no peer and no handler.
    void TearDown() override {
        controller->disconnect(peer);
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }

    // The bytes that getState writes to a fresh stream.
    std::vector<std::uint8_t> controllerState() {
        IPtr<testhost::ByteStream> stream = owned(new testhost::ByteStream());
        EXPECT_EQ(controller->getState(stream), kResultOk);
        return stream->bytes();
    }
    // Packs each 32-bit value into four bytes in host byte order, so the tests write state words
    // rather than raw bytes.
    tresult restoreControllerState(const std::vector<std::int32_t>& values) {
        std::vector<std::uint8_t> bytes(values.size() * 4);
        // The guard skips memcpy for an empty list, since passing memcpy a null pointer is
        // undefined even with a zero length.
        if (!bytes.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
        IPtr<testhost::ByteStream> stream = owned(new testhost::ByteStream(bytes));
        return controller->setState(stream);
    }

    // owned adopts the reference made by new, so each test object is released with the fixture.
    IPtr<testhost::HostApplication> host = owned(new testhost::HostApplication());
    IPtr<testhost::ComponentHandler> handler = owned(new testhost::ComponentHandler());
    IPtr<testhost::ConnectionProxy> peer = owned(new testhost::ConnectionProxy());
    IPtr<Controller> controller = Steinberg::owned(new Controller());
};

TEST_F(ControllerFixture, RegistersTheRegistryParametersThenTheTelemetryIn606Parameters) {
    // The registry's parameters come first, followed by the telemetry parameters, 606 in all.
    ASSERT_EQ(controller->getParameterCount(), 606);
    std::set<ParamID> ids;
    int hidden = 0;
    std::vector<std::string> unitOfGroup;
    for (int32 i = 0; i < 606; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultTrue);
        ids.insert(info.id);
        hidden += (info.flags & ParameterInfo::kIsHidden) != 0;
        // Indexes from kParameterCount on are telemetry. They are only read-only, sit in the root
        // unit and have no steps.
        if (i >= static_cast<int32>(kParameterCount)) {
            SCOPED_TRACE(info.id);
            EXPECT_TRUE(isTelemetryParameter(info.id));
            EXPECT_EQ(info.flags, ParameterInfo::kIsReadOnly);
            EXPECT_EQ(info.unitId, kRootUnitId);
            EXPECT_EQ(info.stepCount, 0);
            continue;
        }
        // descriptorAt(i) follows the same order as registration, so index i describes the i-th
        // registered parameter.
        const ParameterDescriptor& d = descriptorAt(static_cast<std::size_t>(i));
        SCOPED_TRACE(d.symbol);
        EXPECT_EQ(info.id, static_cast<ParamID>(d.id));
        EXPECT_EQ(text(info.title), d.title);
        EXPECT_EQ(text(info.shortTitle), d.title);
        EXPECT_EQ(text(info.units), hostUnitsOf(d));
        EXPECT_EQ(info.stepCount, d.stepCount);
        // The default is the descriptor's plain default turned into a normalized value, and the
        // controller starts at it.
        EXPECT_EQ(info.defaultNormalizedValue, plainToNormalized(info.id, d.defaultPlain));
        EXPECT_EQ(controller->getParamNormalized(info.id), info.defaultNormalizedValue);
        // The latency profile is a list in the registry but is not flagged as a list to the host,
        // and it is not automatable.
        const bool list = d.kind == kKindList && d.id != static_cast<std::int32_t>(kLatencyProfileId);
        EXPECT_EQ((info.flags & ParameterInfo::kIsList) != 0, list);
        if (d.id != static_cast<std::int32_t>(kLatencyProfileId)) {
            EXPECT_NE(info.flags & ParameterInfo::kCanAutomate, 0);
        }
        EXPECT_EQ((info.flags & ParameterInfo::kIsBypass) != 0, d.id == static_cast<std::int32_t>(kBypassId));
        // Units are numbered by the first appearance of their group.
        const auto known = std::find(unitOfGroup.begin(), unitOfGroup.end(), d.group);
        if (known == unitOfGroup.end())
            unitOfGroup.push_back(d.group);
        // The unit id is the group's position plus one, because unit 0 is the root. The first
        // group met gets 1, the second new group 2, and so on.
        const auto unit = std::find(unitOfGroup.begin(), unitOfGroup.end(), d.group) - unitOfGroup.begin() + 1;
        EXPECT_EQ(info.unitId, unit);
    }
    // The count of 606 distinct ids proves no id is registered twice.
    EXPECT_EQ(ids.size(), 606u) << "ids are unique";
    // Eleven parameters are hidden across all 606.
    EXPECT_EQ(hidden, 11);

    struct Spot {
        ParamID id;
        int32 flags;
        const char* units;
    };
    // Exact flags for chosen ids. Id 9 has no flags at all, and a null units entry skips the units
    // check for that id.
    const Spot spots[] = {
        {1, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, ""},
        {9, 0, ""},
        {7, ParameterInfo::kCanAutomate | ParameterInfo::kIsList, ""},
        {1044, ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden, nullptr},
        {1324, ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden, nullptr},
        {1004, ParameterInfo::kCanAutomate, "ms / sync"},
        {901, ParameterInfo::kIsReadOnly, "dB"},
    };
    for (const Spot& s : spots) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfoByTag(s.id, info), kResultTrue);
        EXPECT_EQ(info.flags, s.flags) << s.id;
        if (s.units != nullptr) {
            EXPECT_EQ(text(info.units), s.units) << s.id;
        }
    }
    ParameterInfo info{};
    // 606 is one past the last index and -1 is below the first; both are refused as invalid.
    EXPECT_EQ(controller->getParameterInfo(606, info), kInvalidArgument);
    EXPECT_EQ(controller->getParameterInfo(-1, info), kInvalidArgument);
}

TEST_F(ControllerFixture, OneUnitPerGroupUnderTheRoot) {
    const char* names[] = {"Master Output",
                           "Routing",
                           "Performance",
                           "Korvanel",
                           "Spatial Logic",
                           "Input EQ",
                           "Output EQ",
                           "Motion / Pan / Align",
                           "Layers Harmonic Textures",
                           "Reverb",
                           "Ambience",
                           "Compressor",
                           "Duck",
                           "Graphic EQ",
                           "Note Mask",
                           "Whisper"};
    ASSERT_EQ(controller->getUnitCount(), 16);
    for (int32 i = 0; i < 16; ++i) {
        UnitInfo unit{};
        ASSERT_EQ(controller->getUnitInfo(i, unit), kResultTrue);
        // Units are numbered 1 to 16 in index order, matching the names above.
        EXPECT_EQ(unit.id, i + 1);
        EXPECT_EQ(text(unit.name), names[i]);
        EXPECT_EQ(unit.parentUnitId, kRootUnitId);
        EXPECT_EQ(unit.programListId, kNoProgramListId);
    }
    UnitInfo unit{};
    // Index 16 is past the last unit.
    EXPECT_EQ(controller->getUnitInfo(16, unit), kInvalidArgument);
    // A second initialize answers kResultFalse and leaves the registration as it is.
    EXPECT_EQ(controller->initialize(static_cast<IHostApplication*>(host.get())), kResultFalse);
    EXPECT_EQ(controller->getParameterCount(), 606) << "a second initialize registers nothing";
}

TEST_F(ControllerFixture, ValueTextsBothWaysThroughTheHostsUtf16Strings) {
    struct Case {
        ParamID id;
        double plain;
        const char* text;
    };
    // Each case checks the way out and the way back. Id 1004 shows a number with "ms/sync" at 4.5
    // but the text "1/8" at -4.0, and both texts read back to their plain values.
    const Case cases[] = {
        {32, 2.0, "D"},     {9, 0.0, "Studio"},         {1, 1.0, "On"},
        {2, -6.0, "-6 dB"}, {1004, 4.5, "4.5 ms/sync"}, {1004, -4.0, "1/8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        String128 shown{};
        // The plain value becomes normalized, then text; the text is read back to normalized, then
        // plain, and must land within 1e-9 of the start.
        ASSERT_EQ(controller->getParamStringByValue(c.id, plainToNormalized(c.id, c.plain), shown), kResultTrue);
        EXPECT_EQ(text(shown), c.text);
        std::u16string typed = plugsdk::utf8ToUtf16(c.text);
        ParamValue value = -1.0;
        ASSERT_EQ(controller->getParamValueByString(c.id, typed.data(), value), kResultTrue);
        EXPECT_NEAR(controller->normalizedParamToPlain(c.id, value), c.plain, 1e-9);
    }
    // Text after the number, in any script, does not disturb reading it.
    std::u16string typed = u"4.5 мс ≈";
    ParamValue value = -1.0;
    ASSERT_EQ(controller->getParamValueByString(1004, typed.data(), value), kResultTrue);
    EXPECT_NEAR(controller->normalizedParamToPlain(1004, value), 4.5, 1e-9);
    // An empty text cannot be read as a value.
    std::u16string empty;
    EXPECT_EQ(controller->getParamValueByString(2, empty.data(), value), kResultFalse);
}

TEST_F(ControllerFixture, TelemetryIsSetByTheHostButNeverEdited) {
    struct Case {
        ParamID id;
        double value;
        tresult edit;
        tresult set;
    };
    // Ids 916 and 3300 can be set by the host but cannot be edited. The others, and a NaN value,
    // are refused by both calls with kInvalidArgument.
    const Case cases[] = {
        {916, 0.5, kResultFalse, kResultTrue},
        {3300, 0.25, kResultFalse, kResultTrue},
        {909, 0.5, kInvalidArgument, kInvalidArgument},
        {3256, 0.5, kInvalidArgument, kInvalidArgument},
        {5000, 0.5, kInvalidArgument, kInvalidArgument},
        {2048, 0.5, kInvalidArgument, kInvalidArgument},
        {22, std::nan(""), kInvalidArgument, kInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(controller->performEdit(c.id, c.value), c.edit);
        EXPECT_EQ(controller->setParamNormalized(c.id, c.value), c.set);
        // The value of an accepted set must read back unchanged.
        if (c.set == kResultTrue) {
            EXPECT_EQ(controller->getParamNormalized(c.id), c.value);
        }
    }
    EXPECT_TRUE(handler->callsOf(Kind::PerformEdit).empty()) << "no refused edit reaches the host";
    // An out-of-range set is accepted and clamped: 1.5 is stored as 1.0.
    EXPECT_EQ(controller->setParamNormalized(2, 1.5), kResultTrue);
    EXPECT_EQ(controller->getParamNormalized(2), 1.0);
}

TEST_F(ControllerFixture, EditsReachTheHostClamped) {
    controller->beginEdit(22);
    // Both out-of-range edits are accepted and then clamped before they reach the host.
    EXPECT_EQ(controller->performEdit(22, 1.4), kResultOk);
    EXPECT_EQ(controller->performEdit(22, -0.5), kResultOk);
    controller->endEdit(22);
    const auto edits = handler->callsOf(Kind::PerformEdit);
    ASSERT_EQ(edits.size(), 2u);
    // 1.4 is clamped to 1.0 and -0.5 to 0.0.
    EXPECT_EQ(edits[0].value, 1.0);
    EXPECT_EQ(edits[1].value, 0.0);
    // The handler saw begin, perform and end in a valid order.
    EXPECT_TRUE(handler->violations().empty());
    EXPECT_TRUE(peer->deliveries().empty()) << "only the latency profile sends a message";
    EXPECT_TRUE(handler->callsOf(Kind::RestartComponent).empty());
}

TEST_F(ControllerFixture, EditingTheLatencyProfileRequestsItAndARestart) {
    struct Case {
        double value;
        int64 profile;
    };
    // The normalized value picks the profile: 0.0 → 0, 0.5 → 1, 0.8 → 2, 1.0 → 2.
    for (const Case& c : {Case{0.5, 1}, Case{0.0, 0}, Case{1.0, 2}, Case{0.8, 2}}) {
        // Clearing both recorders each time makes the counts below hold for one edit only.
        peer->clear();
        handler->clear();
        controller->beginEdit(kLatencyProfileId);
        EXPECT_EQ(controller->performEdit(kLatencyProfileId, c.value), kResultOk);
        controller->endEdit(kLatencyProfileId);
        const auto sent = peer->deliveries();
        ASSERT_EQ(sent.size(), 1u);
        // Exactly one request message goes to the peer, and it carries the profile as the integer
        // attribute "profile".
        EXPECT_EQ(sent[0].id, "TessivaneProfileRequest");
        int64 profile = -1;
        ASSERT_EQ(sent[0].message->getAttributes()->getInt("profile", profile), kResultOk);
        EXPECT_EQ(profile, c.profile);
        const auto restarts = handler->callsOf(Kind::RestartComponent);
        ASSERT_EQ(restarts.size(), 1u);
        EXPECT_EQ(restarts[0].flags, 10) << "I/O and latency change";
    }
}

TEST_F(ControllerFixture, AProfileRequestThatCannotBeSentIsReportedAndAsksForNoRestart) {
    // When the host will not give a message, the edit reports kResultFalse.
    host->refuseMessages(true);
    EXPECT_EQ(controller->performEdit(kLatencyProfileId, 0.0), kResultFalse);
    host->refuseMessages(false);
    controller->disconnect(peer);
    EXPECT_EQ(controller->performEdit(kLatencyProfileId, 0.0), kResultFalse) << "no processor connected";
    // Both failed requests still passed their edits to the host first; only the restart is
    // withheld.
    EXPECT_EQ(handler->callsOf(Kind::PerformEdit).size(), 2u) << "the host still received both edits";
    EXPECT_TRUE(handler->callsOf(Kind::RestartComponent).empty());
    // Reconnecting the peer lets TearDown's disconnect run against a connected peer.
    controller->connect(peer);
}

TEST_F(ControllerFixture, MarkDirtyUsesTheSecondHandlerInterfaceWhereThereIsOne) {
    controller->markDirty();
    const auto dirty = handler->callsOf(Kind::SetDirty);
    ASSERT_EQ(dirty.size(), 1u);
    // SetDirty is called with the flag value 1.
    EXPECT_EQ(dirty[0].flags, 1);

    // A handler made with false lacks the second interface, so markDirty records nothing on it.
    IPtr<testhost::ComponentHandler> plain = owned(new testhost::ComponentHandler(false));
    controller->setComponentHandler(plain);
    controller->markDirty();
    EXPECT_TRUE(plain->calls().empty());
    controller->setComponentHandler(nullptr);
    // With no handler at all, markDirty must simply do nothing.
    controller->markDirty();
}

TEST_F(ControllerFixture, NewControllerStateIs24Bytes) {
    // Six 32-bit words, low byte first: the magic, version 5, a zero lock mask, 3, 0, and a zero
    // zoom field.
    const std::vector<std::uint8_t> expected = {0x31, 0x55, 0x47, 0x56, 0x05, 0, 0, 0, 0, 0, 0, 0,
                                                0x03, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(controllerState(), expected);
    // A null stream is an invalid argument rather than an empty state.
    EXPECT_EQ(controller->getState(nullptr), kInvalidArgument);
}

TEST_F(ControllerFixture, ControllerStateRestoresAndRefusesWithoutChange) {
    constexpr std::int32_t kMagic = 0x56475531;
    // The zoom word is in millionths: 1250000 is restored as 1.25.
    ASSERT_EQ(restoreControllerState({kMagic, 5, 0x12345, 14, 2, 1250000}), kResultOk);
    EXPECT_EQ(controller->lockMask, 0x12345u);
    EXPECT_EQ(controller->workspace, (gui::WorkspaceState{14, 2, 1.25}));
    const std::vector<std::uint8_t> saved = controllerState();
    // A restored state does not mark the project modified.
    EXPECT_TRUE(handler->callsOf(Kind::SetDirty).empty()) << "restoring is no user change";

    ASSERT_EQ(restoreControllerState({kMagic, 1, 0x1001}), kResultOk) << "version 1 is 12 bytes";
    // A version-1 mask is not kept as written: 0x1001 comes back as 0xA, and the workspace takes
    // the values {3, 0, 0.0}.
    EXPECT_EQ(controller->lockMask, 0xAu);
    EXPECT_EQ(controller->workspace, (gui::WorkspaceState{3, 0, 0.0}));
    // The good state is restored again, so the refused attempts below can be compared against
    // saved.
    ASSERT_EQ(restoreControllerState({kMagic, 5, 0x12345, 14, 2, 1250000}), kResultOk);

    // Refused inputs: a zoom word of 4000001, version 6, a version-5 state one word short, a bare
    // version 3, an empty stream, and a wrong magic.
    const std::vector<std::vector<std::int32_t>> refused = {
        {kMagic, 5, 0, 3, 0, 4000001}, {kMagic, 6, 0}, {kMagic, 5, 0, 3, 0}, {kMagic, 3}, {},
        {0x56475530, 5, 0, 3, 0, 0},
    };
    for (const auto& values : refused)
        EXPECT_EQ(restoreControllerState(values), kResultFalse);
    // Each refusal leaves the whole state exactly as saved, so nothing is applied from a refused
    // stream.
    EXPECT_EQ(controllerState(), saved);
    EXPECT_EQ(controller->setState(nullptr), kInvalidArgument);

    // Version 6 is refused after its first 12 bytes, whatever follows.
    std::vector<std::uint8_t> bytes(24, 0);
    const std::int32_t head[] = {kMagic, 6, 0};
    std::memcpy(bytes.data(), head, sizeof(head));
    IPtr<testhost::ByteStream> stream = owned(new testhost::ByteStream(bytes));
    EXPECT_EQ(controller->setState(stream), kResultFalse);
    int64 position = 0;
    stream->tell(&position);
    // Reading stops after the magic, the version and one more word, without touching the rest.
    EXPECT_EQ(position, 12);
}

}  // namespace
