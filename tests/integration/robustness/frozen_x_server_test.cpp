// The built deskling-host when the X server it shares stops answering (a stopped process, a
// server stuck in a long request): input from the device must not hold up the host.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "fault_fixture.h"
#include "private_services.h"
#include "running_host.h"

namespace deskling::robustness {
namespace {

// Moves, clicks and key strokes, as a device sends them, one JSON line each.
std::string inputLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
            case 0: lines += R"({"action":"move","x":3,"y":2})"; break;
            case 1: lines += R"({"action":"move","x":-2,"y":-1})"; break;
            case 2: lines += R"({"action":"leftClick","x":0,"y":0})"; break;
            default: lines += R"({"action":"keyPress","x":0,"y":0,"keyCode":0})"; break;
        }
        lines += "\n";
    }
    return lines;
}

bool countedAtLeast(const nlohmann::json& state, int count) {
    return state.value("receivedInputCount", 0) >= count;
}

using FrozenXServerTest = FaultFixture;

TEST_F(FrozenXServerTest, InputWhileTheXServerIsStoppedLeavesTheHostAnsweringAndStoppable) {
    PrivateXServer x(96);
    ASSERT_FALSE(x.display().empty());
    RunningHost host(user, {{"DISPLAY", x.display()}, {"XAUTHORITY", std::nullopt}});
    ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
    auto device = startDevice(host, {"--input", "-", "--seconds", "90"});
    ASSERT_TRUE(device->waitFor(
        [](const nlohmann::json& e) { return e.value("event", "") == "frame"; }, 20))
        << device->standardError();
    ASSERT_TRUE(device->write(inputLines(20)));
    ASSERT_TRUE(host.process.waitFor([](const auto& s) { return countedAtLeast(s, 20); }, 20))
        << host.lastState();

    x.signal(SIGSTOP);
    ASSERT_TRUE(device->write(inputLines(400)));
    // Every message is counted on the host's main loop before it is injected: a loop held up
    // by the server stops counting at the first one that waits on it.
    const auto counted =
        host.process.waitFor([](const auto& s) { return countedAtLeast(s, 420); }, 20);
    EXPECT_TRUE(counted) << "the host stopped taking input: " << host.lastState();

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(host.process.signal(SIGTERM));
    const int exit = host.process.wait(20);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    std::cout << "stopped with the X server frozen in " << seconds << " s\n";
    EXPECT_EQ(exit, 0) << host.process.standardError();
    EXPECT_LT(seconds, 10.0) << host.process.standardError();
    x.signal(SIGCONT);
}

}  // namespace
}  // namespace deskling::robustness
