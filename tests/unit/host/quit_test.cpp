#include <chrono>

#include "host_fixture.h"

namespace deskling::testing {
namespace {

TEST_F(HostTest, QuittingGivesUpOnACaptureWhoseStopHangs) {
    share();
    auto device = connect();
    auto gate = std::make_shared<Gate>();
    captureService.last().stopGate = gate;
    host->stop();
    EXPECT_EQ(host->status(), "Sharing is off.");

    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(host->waitForCaptureStops(0.2));
    // Once given up, the host's destruction does not wait for the stop a second time.
    host.reset();
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - began;
    EXPECT_LT(waited.count(), CaptureStopper::destructionWaitSeconds);
    gate->open();
}

TEST_F(HostTest, QuittingWaitsForAStopThatFinishes) {
    share();
    auto device = connect();
    auto gate = std::make_shared<Gate>();
    captureService.last().stopGate = gate;
    host->stop();
    gate->open();
    EXPECT_TRUE(host->waitForCaptureStops(CaptureStopper::quitWaitSeconds));
    EXPECT_EQ(captureService.last().stops, 1);
}

}  // namespace
}  // namespace deskling::testing
