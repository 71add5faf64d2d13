// A device that vanishes from the network (Wi-Fi off, out of range) while the screen is idle:
// the device runs in a network namespace of the test's own, joined to this one by a veth pair,
// and its link is then taken down. The host must free the session and take the next device.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>

#include "running_host.h"

namespace deskling::robustness {
namespace {

// Addresses on the veth pair only, in a range nothing else here uses.
constexpr const char* hostAddress = "10.231.77.1";

int run(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/sbin/ip"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess child(command);
    return child.wait(10);
}

// The namespace and its link, removed again however the test ends.
class DeviceNamespace {
public:
    DeviceNamespace()
        : name_("deskling-vanish-" + std::to_string(::getpid())),
          hostLink_("dkv" + std::to_string(::getpid() % 100000) + "h"),
          deviceLink_("dkv" + std::to_string(::getpid() % 100000) + "d") {
        made_ = run({"netns", "add", name_}) == 0;
        if (!made_) return;
        linked_ = run({"link", "add", hostLink_, "type", "veth", "peer", "name", deviceLink_,
                       "netns", name_}) == 0 &&
                  run({"addr", "add", std::string(hostAddress) + "/30", "dev", hostLink_}) == 0 &&
                  run({"link", "set", hostLink_, "up"}) == 0 &&
                  run({"-n", name_, "addr", "add", "10.231.77.2/30", "dev", deviceLink_}) == 0 &&
                  run({"-n", name_, "link", "set", deviceLink_, "up"}) == 0 &&
                  run({"-n", name_, "link", "set", "lo", "up"}) == 0;
    }
    ~DeviceNamespace() {
        if (!made_) return;
        run({"link", "delete", hostLink_});
        run({"netns", "delete", name_});
    }
    DeviceNamespace(const DeviceNamespace&) = delete;
    DeviceNamespace& operator=(const DeviceNamespace&) = delete;

    [[nodiscard]] bool made() const { return made_; }
    [[nodiscard]] bool linked() const { return linked_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    // The device's packets go nowhere from now on.
    bool cutDeviceOff() { return run({"-n", name_, "link", "set", deviceLink_, "down"}) == 0; }

private:
    std::string name_;
    std::string hostLink_;
    std::string deviceLink_;
    bool made_ = false;
    bool linked_ = false;
};

std::function<bool(const nlohmann::json&)> isEvent(const std::string& name) {
    return [name](const nlohmann::json& event) { return event.value("event", "") == name; };
}

TEST(VanishingDeviceTest, ADeviceThatDropsOffTheNetworkIsEndedAndTheNextOneWelcome) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test starts the X server";
    DeviceNamespace network;
    if (!network.made()) {
        GTEST_SKIP() << "network namespaces cannot be made here (ip netns add failed)";
    }
    ASSERT_TRUE(network.linked()) << "the veth pair could not be set up";

    ThrowawayUser user;
    RunningHost host(user);
    ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
    const std::size_t from = host.stateCount();
    ChildProcess device({"/usr/sbin/ip", "netns", "exec", network.name(), DESKLING_DEVICE_PROGRAM,
                         "--json", "--host", hostAddress, "--port", std::to_string(host.port),
                         "--code", host.code, "--seconds", "600"});
    ASSERT_TRUE(device.waitFor(isEvent("frame"), 20)) << device.standardError();
    ASSERT_TRUE(host.waitFor("connected", true, 10, from));
    // The screen stays as it is: only the host's own status messages are under way.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const std::size_t before = host.stateCount();
    ASSERT_TRUE(network.cutDeviceOff());
    const auto cut = std::chrono::steady_clock::now();
    const auto ended = host.waitFor("connected", false, 30, before);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - cut;
    ASSERT_TRUE(ended) << "the session still holds the host 30 s after the device vanished";
    const std::string status = host.process.objects().at(*ended).value("status", "");
    std::cout << "ended " << elapsed.count() << " s after the link went down: " << status << "\n";
    EXPECT_NE(status.find(" Ready for another connection."), std::string::npos) << status;

    auto next = startDevice(host, {"--frames", "1"});
    EXPECT_EQ(next->wait(30), 0) << next->standardError();
    device.signal(SIGKILL);
    device.wait(5);
    host.process.signal(SIGTERM);
    EXPECT_EQ(host.process.wait(15), 0);
}

}  // namespace
}  // namespace deskling::robustness
