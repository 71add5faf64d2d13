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

// An X server of this test's own that the test can stop and let run on, on the first free
// display from :96.
class StoppableXServer {
public:
    StoppableXServer() {
        for (int number = 96; number < 106; ++number) {
            const std::string n = std::to_string(number);
            if (std::filesystem::exists("/tmp/.X" + n + "-lock") ||
                std::filesystem::exists("/tmp/.X11-unix/X" + n)) {
                continue;
            }
            display_ = ":" + n;
            server_ = std::make_unique<Child>(std::vector<std::string>{
                "/usr/bin/Xvfb", display_, "-screen", "0", "1280x720x24", "-noreset",
                "-nolisten", "tcp"});
            if (waitForPath("/tmp/.X11-unix/X" + n, 10)) return;
            server_.reset();
        }
        display_.clear();
    }
    ~StoppableXServer() {
        if (!server_) return;
        resume();
        server_->signal(SIGTERM);
        server_->wait(10);
    }
    void pause() { server_->signal(SIGSTOP); }
    void resume() { server_->signal(SIGCONT); }
    [[nodiscard]] const std::string& display() const { return display_; }

private:
    std::string display_;
    std::unique_ptr<Child> server_;
};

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
    StoppableXServer x;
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

    x.pause();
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
    x.resume();
}

}  // namespace
}  // namespace deskling::robustness
