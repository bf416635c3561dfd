// The latency-profile request from end to end: an edit in the controller, the message through
// the host's connection, the restart the host is asked for, and the new latency after it.

#include <gtest/gtest.h>

#include "ProcessorHarness.h"
#include "frame/Controller.h"
#include "frame/Processor.h"
#include "testhost/componenthandler.h"
#include "testhost/connection.h"
#include "testhost/hostapplication.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;
using Kind = testhost::ComponentHandler::Kind;

namespace {

TEST(ProfileExchange, AnEditOfTheProfileReachesTheProcessorAtItsRestart) {
    IPtr<testhost::HostApplication> host = owned(new testhost::HostApplication());
    IPtr<testhost::ComponentHandler> handler = owned(new testhost::ComponentHandler());
    IPtr<Processor> processor = owned(new Processor());
    IPtr<Controller> controller = Steinberg::owned(new Controller());
    ASSERT_EQ(processor->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    IPtr<testhost::ConnectionProxy> toProcessor = owned(new testhost::ConnectionProxy(processor));
    IPtr<testhost::ConnectionProxy> toController = owned(new testhost::ConnectionProxy(controller));
    ASSERT_EQ(controller->connect(toProcessor), kResultOk);
    ASSERT_EQ(processor->connect(toController), kResultOk);
    controller->setComponentHandler(handler);

    ASSERT_EQ(setup(*processor, 48000.0, 512), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);
    ASSERT_EQ(processor->getLatencySamples(), 256u);

    // The editor's edit gesture on "Studio".
    const double studio = plainToNormalized(kLatencyProfileId, 0);
    controller->beginEdit(kLatencyProfileId);
    controller->setParamNormalized(kLatencyProfileId, studio);
    EXPECT_EQ(controller->performEdit(kLatencyProfileId, studio), kResultOk);
    controller->endEdit(kLatencyProfileId);
    const auto delivered = toProcessor->deliveries();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].result, kResultOk) << "the processor took the request";
    const auto restarts = handler->callsOf(Kind::RestartComponent);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].flags, kIoChanged | kLatencyChanged);

    // A host saving the project before restarting stores the requested profile.
    EXPECT_EQ(valueIn(stateOf(*processor), 9), studio);
    // The host restarts the component and reads the new latency.
    ASSERT_EQ(processor->setActive(false), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);
    EXPECT_EQ(processor->getLatencySamples(), 2048u);

    processor->setActive(false);
    controller->setComponentHandler(nullptr);
    controller->terminate();
    processor->terminate();
}

}  // namespace
