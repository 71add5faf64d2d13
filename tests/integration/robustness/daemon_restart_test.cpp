// The built deskling-host while the daemons it relies on go away and come back: the Avahi daemon
// restarted under a streaming device, the keyring locked and then unlocked again.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "fault_fixture.h"
#include "private_services.h"
#include "running_host.h"

namespace deskling::robustness {
namespace {

using DaemonRestartTest = FaultFixture;

TEST_F(DaemonRestartTest, AnAvahiRestartLeavesTheStreamAloneAndTheHostIsFoundAgain) {
    ASSERT_TRUE(avahi_daemon::available()) << "run through scripts/test, which starts Avahi";
    RunningHost host(user);
    ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
    const auto registered = host.process.waitFor(
        [](const nlohmann::json& state) { return state["serviceName"].is_string(); }, 20);
    ASSERT_TRUE(registered) << host.lastState();
    const std::string hostID = host.lastState()["hostID"].get<std::string>();
    const std::string serviceName = host.lastState()["serviceName"].get<std::string>();

    auto device = startDevice(host, {"--seconds", "120"});
    ASSERT_TRUE(device->waitFor(
        [](const nlohmann::json& e) { return e.value("event", "") == "frame"; }, 20))
        << device->standardError();

    avahi_daemon::stop();
    ASSERT_TRUE(avahi_daemon::start()) << "the test daemon must run again for later tests";

    // Found again by its id once the daemon is back, by a device that browses for it; the
    // streaming device has to leave first, as a second one would be turned away.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(device->outputEnded()) << "the restart must not end the session";
    EXPECT_TRUE(host.lastState().value("connected", false)) << host.lastState();
    device->signal(SIGINT);
    EXPECT_EQ(device->wait(20), 0) << device->standardError();

    ChildProcess browsing({DESKLING_DEVICE_PROGRAM, "--json", "--code", host.code, "--host-id",
                           hostID, "--frames", "1", "--browse-timeout", "30"});
    EXPECT_EQ(browsing.wait(60), 0) << browsing.standardError();
    EXPECT_EQ(host.lastState()["serviceName"], serviceName);
    EXPECT_TRUE(host.lastState().value("sharing", false));
    expectCleanStop(host);
}

TEST_F(DaemonRestartTest, ALockedKeyringStopsTheStartWithItsReasonAndThePairingSurvives) {
    PrivateKeyring keyring(user);
    ASSERT_TRUE(keyring.ready());
    const std::map<std::string, std::optional<std::string>> bus{
        {"DBUS_SESSION_BUS_ADDRESS", keyring.address()}};
    std::string code;
    {
        RunningHost host(user, bus);
        ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
        EXPECT_NE(host.lastState()["keyring"].dump().find("Secret Service"), std::string::npos)
            << host.lastState();
        code = host.code;
        expectCleanStop(host);
    }

    ASSERT_TRUE(keyring.lock());
    {
        RunningHost host(user, bus);
        const auto refused = host.process.waitFor(
            [](const nlohmann::json& state) {
                return state.value("status", "")
                           .rfind(
                               "Couldn\u2019t access your screen: Couldn\u2019t access saved "
                               "pairing: ",
                               0) == 0;
            },
            30);
        ASSERT_TRUE(refused) << host.lastState() << host.process.standardError();
        std::cout << "host status: " << host.process.objects().at(*refused)["status"] << "\n";
        EXPECT_EQ(host.process.wait(20), 1) << "headless, a first start that cannot share ends";
        for (const auto& state : host.process.objects()) {
            EXPECT_TRUE(state["code"].is_null() || state["code"] == code)
                << "a locked pairing is never replaced by a new one: " << state;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(user.root() / "data/deskling-host/keyring.json"))
        << "nothing is written anywhere else meanwhile";

    keyring.stop();
    ASSERT_TRUE(keyring.start());  // unlocked again by its password, as at the next login
    RunningHost again(user, bus);
    ASSERT_TRUE(again.waitUntilShared()) << again.lastState() << again.process.standardError();
    EXPECT_EQ(again.code, code);
    expectCleanStop(again);
}

}  // namespace
}  // namespace deskling::robustness
