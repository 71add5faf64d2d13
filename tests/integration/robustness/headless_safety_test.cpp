// The built deskling-host, headless, where the operator must be able to trust it: a device's
// name cannot write to the terminal, a run leaves no login item behind, quitting is bounded
// when the X server is frozen, and a wall-clock jump does not move the unanswered-frame limit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "fault_fixture.h"
#include "private_services.h"
#include "running_host.h"

namespace deskling::robustness {
namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file.flush());
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits until `path` holds text that `accept` takes; that text, or nothing.
std::optional<std::string> waitForText(const std::filesystem::path& path,
                                       const std::function<bool(const std::string&)>& accept,
                                       double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        std::string text = readFile(path);
        if (accept(text)) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

std::function<bool(const nlohmann::json&)> isEvent(const std::string& name) {
    return [name](const nlohmann::json& event) { return event.value("event", "") == name; };
}

using HeadlessSafetyTest = FaultFixture;

TEST_F(HeadlessSafetyTest, ADevicesNameCannotWriteControlsOrForgedLinesToTheOutput) {
    const auto output = user.root() / "output.txt";
    // The people's output, to a file: the host itself then writes no escape sequence at all.
    ChildProcess host(
        {"/bin/sh", "-c", "exec \"$0\" --headless >\"$1\"", DESKLING_HOST_PROGRAM, output.string()},
        user.environment());
    const auto shared = waitForText(
        output,
        [](const std::string& text) {
            return text.find("Pairing code: ") != std::string::npos &&
                   text.find(", port ") != std::string::npos;
        },
        20);
    ASSERT_TRUE(shared) << host.standardError();
    std::smatch code;
    std::smatch port;
    ASSERT_TRUE(std::regex_search(*shared, code, std::regex("Pairing code: ([A-Z0-9-]+)")));
    ASSERT_TRUE(std::regex_search(*shared, port, std::regex(", port ([0-9]+)")));

    const std::string name =
        "\x1b[2J\x1b[H\x1b]0;owned\x07Pad\nPairing code: AAAA-BBBB-CCCC\r\xE2\x80\xAE"
        "enohp\xE2\x80\xAC\x1b[8m";
    ChildProcess device({DESKLING_DEVICE_PROGRAM, "--json", "--host", "127.0.0.1", "--port",
                         port[1], "--code", code[1], "--name", name, "--seconds", "30"});
    const auto named = waitForText(
        output, [](const std::string& text) { return text.find("Device: ") != std::string::npos; },
        20);
    ASSERT_TRUE(named) << device.standardError() << host.standardError();
    EXPECT_TRUE(host.signal(SIGTERM));
    EXPECT_EQ(host.wait(15), 0) << host.standardError();

    const std::string text = readFile(output);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos) << "no right-to-left override";
    EXPECT_EQ(host.standardError().find('\x1b'), std::string::npos);
    std::size_t codeLines = 0;
    for (const std::string& line : linesOf(text)) {
        codeLines += line.rfind("Pairing code: ", 0) == 0;
        if (line.rfind("Device: ", 0) == 0) {
            EXPECT_EQ(line, "Device: [2J[H]0;ownedPad Pairing code: AAAA-BBBB-CCCC enohp[8m");
        }
    }
    EXPECT_EQ(codeLines, 1u) << text;
}

TEST_F(HeadlessSafetyTest, AHeadlessRunLeavesNoLoginItem) {
    RunningHost host(user);
    ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
    expectCleanStop(host);
    const auto config = user.root() / "config";
    EXPECT_FALSE(std::filesystem::exists(config / "autostart" / "deskling-host.desktop"));
    EXPECT_FALSE(std::filesystem::exists(user.root() / "home" / ".config" / "autostart"));
    const std::string defaults = readFile(config / "deskling-host" / "user-defaults.json");
    EXPECT_EQ(defaults.find("loginItemConfigured"), std::string::npos) << defaults;
}

TEST_F(HeadlessSafetyTest, QuittingWithAFrozenXServerEndsWithinTheBound) {
    PrivateXServer x(75);
    ASSERT_FALSE(x.display().empty());
    RunningHost host(user, {{"DISPLAY", x.display()}, {"XAUTHORITY", std::nullopt}});
    ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
    auto device = startDevice(host, {"--seconds", "60"});
    ASSERT_TRUE(device->waitFor(isEvent("frame"), 20)) << device->standardError();

    ASSERT_TRUE(x.signal(SIGSTOP));
    // The stream looks at its monitor every second: by then it waits on the frozen server.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto asked = Clock::now();
    EXPECT_TRUE(host.process.signal(SIGTERM));
    const int status = host.process.wait(20);
    const std::chrono::duration<double> took = Clock::now() - asked;
    x.signal(SIGCONT);
    EXPECT_EQ(status, 0) << host.process.standardError();
    EXPECT_LT(took.count(), 4.0) << "the capture's stop is given about 2 seconds";
    EXPECT_NE(host.process.standardError().find("the screen capture did not stop within 2 "
                                                "seconds"),
              std::string::npos)
        << host.process.standardError();
}

TEST_F(HeadlessSafetyTest, TheWallClockGoingBackDoesNotStretchTheUnansweredFrameLimit) {
    const std::filesystem::path faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    if (!std::filesystem::exists(faketime)) GTEST_SKIP() << "needs the faketime package";
    const auto offset = user.root() / "faketime-offset";
    ASSERT_TRUE(writeFile(offset, "+0\n"));
    // A sanitized host wants its runtime first among the libraries; the clock's comes first here.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    const std::string sanitizerOptions =
        (asanOptions != nullptr ? std::string(asanOptions) + ":" : std::string()) +
        "verify_asan_link_order=0";
    RunningHost host(user, {{"LD_PRELOAD", faketime.string()},
                            {"FAKETIME_TIMESTAMP_FILE", offset.string()},
                            {"FAKETIME_NO_CACHE", "1"},
                            {"DONT_FAKE_MONOTONIC", "1"},
                            {"ASAN_OPTIONS", sanitizerOptions}});
    ASSERT_TRUE(host.waitUntilShared()) << host.process.standardError();
    auto device = startDevice(host, {"--no-ack", "--seconds", "60"});
    ASSERT_TRUE(device->waitFor(isEvent("frame"), 20)) << device->standardError();
    const std::size_t from = host.stateCount();
    // An hour back, as a time synchronisation or the user might set it.
    ASSERT_TRUE(writeFile(offset, "-3600\n"));
    EXPECT_TRUE(host.waitForStatus(
        endedWith("The iPhone stopped responding. Connect again to resume."), 12, from))
        << host.lastState();
    expectCleanStop(host);
}

}  // namespace
}  // namespace deskling::robustness
