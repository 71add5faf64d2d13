// Stopping, restarting and resetting the built deskling-host with a device around.

#include <gtest/gtest.h>

#include <csignal>

#include "sharing_host_test.h"

namespace deskling::testing {
namespace {

using LifecycleTest = SharingHostTest;

// Stops a host with Ctrl+C; its exit status.
int interrupt(ChildProcess& host) {
    host.signal(SIGINT);
    return host.wait(15);
}

TEST_F(LifecycleTest, CtrlCClosesTheDeviceAndEndsWithSharingOff) {
    auto phone = device({});
    ASSERT_TRUE(phone->waitFor(isEvent("frame"), 20)) << phone->standardError();

    EXPECT_EQ(interrupt(*host), 0) << host->standardError();
    EXPECT_EQ(phone->wait(10), 0) << phone->standardError();
    const auto closed = eventsNamed(phone->objects(), "closed");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0]["by"], "host");

    const auto last = host->objects().back();
    EXPECT_EQ(last["status"], "Sharing is off.");
    EXPECT_EQ(last["sharing"], false);
    EXPECT_EQ(last["connected"], false);
}

TEST_F(LifecycleTest, ARestartKeepsTheCodeAndHostIdAndAResetRevokesTheOldCode) {
    ASSERT_EQ(interrupt(*host), 0) << host->standardError();
    host = startHost(user);
    const auto restarted = waitUntilShared(*host);
    ASSERT_FALSE(restarted.is_null()) << host->standardError();
    EXPECT_EQ(restarted["code"], code);
    EXPECT_EQ(restarted["hostID"], hostID);
    ASSERT_EQ(interrupt(*host), 0) << host->standardError();

    ChildProcess reset({DESKLING_HOST_PROGRAM, "--reset-pairing"}, user.environment());
    ASSERT_EQ(reset.wait(30), 0) << reset.standardError();

    host = startHost(user);
    const auto renewed = waitUntilShared(*host);
    ASSERT_FALSE(renewed.is_null()) << host->standardError();
    EXPECT_NE(renewed["code"], code);
    EXPECT_EQ(renewed["hostID"], hostID);
    port = std::to_string(renewed["port"].get<int>());

    auto remembered = device({"--frames", "1"});  // still the old code
    EXPECT_EQ(remembered->wait(30), 3) << remembered->standardError();
    EXPECT_TRUE(eventsNamed(remembered->objects(), "hello").empty());

    code = renewed["code"].get<std::string>();
    auto paired = startDevice({"--code", code, "--host-id", hostID, "--frames", "1"});
    EXPECT_EQ(paired->wait(30), 0) << paired->standardError();
}

}  // namespace
}  // namespace deskling::testing
