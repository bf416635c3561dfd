// Test support: a controller initialised with a host, a recording component handler and the
// UI description of the source tree, and editors made from it as a host makes them.
#pragma once

#include <gtest/gtest.h>

#include "editor/ProportionalEditor.h"
#include "frame/Controller.h"
#include "testhost/componenthandler.h"
#include "testhost/hostapplication.h"
#include "ui/platform.h"

namespace morvaskelde::vudozizudiru::test_support {

using namespace Steinberg;
using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;

class ControllerEditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(controller->initialize(static_cast<Vst::IHostApplication*>(host.get())), kResultOk);
        controller->setComponentHandler(handler);
        controller->resourceFolder = TESSIVANE_RESOURCES;
        setMonitorWorkAreaSource([](void*, CRect& area) {
            area = CRect(0, 0, 3840, 2400);
            return true;
        });
    }
    void TearDown() override {
        setMonitorWorkAreaSource({});
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }
    IPtr<ProportionalEditor> editor() {
        IPlugView* view = controller->createView("editor");
        auto* e = dynamic_cast<ProportionalEditor*>(view);
        EXPECT_NE(e, nullptr);
        return Steinberg::owned(e);
    }

    IPtr<testhost::HostApplication> host = Steinberg::owned(new testhost::HostApplication());
    IPtr<testhost::ComponentHandler> handler = Steinberg::owned(new testhost::ComponentHandler());
    IPtr<Controller> controller = Steinberg::owned(new Controller());
};

}  // namespace morvaskelde::vudozizudiru::test_support
