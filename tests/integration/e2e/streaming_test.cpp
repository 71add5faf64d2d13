// The built deskling-host streaming the test X server to deskling-device over TLS on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "frame_image.h"
#include "sharing_host_test.h"

namespace deskling::testing {
namespace {

using StreamingTest = SharingHostTest;

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> namesOf(const std::vector<nlohmann::json>& events) {
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(event.value("event", ""));
    return names;
}

TEST_F(StreamingTest, FoundByItsHostIdItSendsHelloStatusThenFramesOfTheScreen) {
    // Red and blue rectangles on the 1920x1080 screen land at 3/4 of their place in the frame.
    painter.fill(480, 272, 480, 272, 0xE01010);
    painter.fill(1200, 600, 400, 300, 0x1030E0);
    const std::filesystem::path saved = user.root() / "frames";
    auto phone = startDevice(
        {"--code", code, "--host-id", hostID, "--frames", "2", "--save", saved.string()});
    // The second frame comes only after the first was acknowledged and the screen changed.
    ASSERT_TRUE(phone->waitFor(isEvent("acknowledgement"), 20)) << phone->standardError();
    painter.fill(0, 0, 64, 64, 0x10E010);
    ASSERT_EQ(phone->wait(20), 0) << phone->standardError();

    const auto events = phone->objects();
    const auto names = namesOf(events);
    // Found, connected, the hello, at least one status, then the frames.
    const auto firstFrame = std::find(names.begin(), names.end(), "frame");
    ASSERT_NE(firstFrame, names.end());
    ASSERT_GE(firstFrame - names.begin(), 4);
    EXPECT_EQ(std::vector(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"discovered", "connected", "hello", "status"}));
    for (auto name = names.begin() + 4; name != firstFrame; ++name) EXPECT_EQ(*name, "status");
    EXPECT_EQ(std::count(names.begin(), names.end(), "hello"), 1);
    EXPECT_EQ(events[0]["hostID"], hostID);
    EXPECT_EQ(events[0]["port"], state["port"]);
    const auto hello = eventsNamed(events, "hello").at(0);
    EXPECT_EQ(hello["hostID"], hostID);
    EXPECT_EQ(hello["width"], 1920);
    EXPECT_EQ(hello["height"], 1080);

    const auto frames = eventsNamed(events, "frame");
    ASSERT_EQ(frames.size(), 2u);
    for (const auto& frame : frames) {
        EXPECT_EQ(frame["width"], 1440);
        EXPECT_EQ(frame["height"], 810);
    }
    const auto first = decode(readFile(frames[0]["saved"].get<std::string>()));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->width, 1440);
    ASSERT_EQ(first->height, 810);
    EXPECT_TRUE(near(first->at(540, 306), 0xE01010)) << std::hex << first->at(540, 306);
    EXPECT_TRUE(near(first->at(1050, 562), 0x1030E0)) << std::hex << first->at(1050, 562);
    EXPECT_FALSE(near(first->at(24, 24), 0x10E010));
    const auto second = decode(readFile(frames[1]["saved"].get<std::string>()));
    ASSERT_TRUE(second);
    EXPECT_TRUE(near(second->at(24, 24), 0x10E010)) << std::hex << second->at(24, 24);
    EXPECT_TRUE(near(second->at(540, 306), 0xE01010));
}

TEST_F(StreamingTest, AStillScreenSendsNothingAfterTheAcknowledgedFrame) {
    auto phone = device({});
    ASSERT_TRUE(phone->waitFor(isEvent("acknowledgement"), 20)) << phone->standardError();
    painter.fill(300, 300, 200, 100, 0xC0C000);
    ASSERT_TRUE(phone->waitFor(isEvent("frame"), 10, phone->objects().size() - 1));

    const auto settled = waitUntilQuiet(*phone, 0.5);
    ASSERT_TRUE(settled) << "the stream never went quiet";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(eventsNamed(phone->objects(), "frame").size(), *settled);

    ASSERT_TRUE(phone->signal(SIGINT));
    EXPECT_EQ(phone->wait(10), 0) << phone->standardError();
}

TEST_F(StreamingTest, EachFrameWaitsForTheAcknowledgementOfTheOneBefore) {
    // The device ends with 4 on a frame that overtakes its acknowledgement.
    auto phone = device({"--ack-delay", "250", "--seconds", "3"});
    ASSERT_TRUE(phone->waitFor(isEvent("frame"), 20)) << phone->standardError();
    // A changing screen for longer than the run: every acknowledgement finds a change waiting.
    for (int i = 0; i < 70; ++i) {
        painter.fill(100 + (i % 10) * 40, 700, 40, 40, i % 2 == 0 ? 0xFF8000 : 0x0080FF);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(phone->wait(20), 0) << phone->standardError();

    std::vector<std::string> pacing;
    for (const auto& event : phone->objects()) {
        const std::string name = event.value("event", "");
        if (name == "frame" || name == "acknowledgement") pacing.push_back(name);
    }
    ASSERT_GE(pacing.size(), 6u) << "the changing screen sent too few frames to show pacing";
    for (std::size_t i = 0; i < pacing.size(); ++i) {
        EXPECT_EQ(pacing[i], i % 2 == 0 ? "frame" : "acknowledgement") << "event " << i;
    }
    for (const auto& frame : eventsNamed(phone->objects(), "frame")) {
        if (frame["index"] == 1) continue;
        ASSERT_TRUE(frame["sinceAcknowledgement"].is_number());
        EXPECT_GE(frame["sinceAcknowledgement"].get<double>(), 0.0);
    }
}

TEST_F(StreamingTest, ADeviceThatStopsAcknowledgingIsDropped) {
    auto phone = device({"--no-ack"});
    ASSERT_TRUE(phone->waitFor(isEvent("frame"), 20)) << phone->standardError();
    painter.fill(600, 600, 100, 100, 0x808080);  // a change that must wait for an acknowledgement
    // Closed by the host after its 8 seconds without an acknowledgement.
    ASSERT_EQ(phone->wait(30), 0) << phone->standardError();
    const auto closed = eventsNamed(phone->objects(), "closed");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0]["by"], "host");  // the wire carries no reason: the host's status does
    EXPECT_EQ(eventsNamed(phone->objects(), "frame").size(), 1u);

    const std::string dropped =
        "The iPhone stopped responding. Connect again to resume. Ready for another connection.";
    EXPECT_TRUE(host->waitFor(
        [&](const nlohmann::json& s) { return s["status"] == dropped && !s["connected"]; }, 5))
        << host->objects().back().dump();
}

}  // namespace
}  // namespace deskling::testing
